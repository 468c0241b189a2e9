#include "platform/foundation/PrivateFiles.h"

#include "platform/foundation/Log.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace daymark {

namespace fs = std::filesystem;

bool createPrivateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code error;
    fs::path target(path);
    if (fs::is_directory(target, error))
        return true;
    // Every missing folder from the top down is made 0700.
    fs::path built;
    for (const auto& part : target) {
        built /= part;
        if (built.empty() || fs::is_directory(built, error))
            continue;
        if (::mkdir(built.c_str(), kPrivateFolderMode) != 0) {
            // Something else at that name is left as it is.
            if (errno != EEXIST)
                return false;
            continue;
        }
        // mkdir's mode is filtered by the umask, which never widens it; the
        // chmod makes it exact.
        ::chmod(built.c_str(), kPrivateFolderMode);
    }
    return fs::is_directory(target, error);
}

bool makeOwnHome(const std::string& path, std::string& problem)
{
    if (!createPrivateFolder(path)) {
        problem = path + " is not a folder and cannot be made one";
        return false;
    }
    // Checked and narrowed through one descriptor, so that what is checked
    // is what is narrowed.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status { };
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        problem = "cannot open " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool own = status.st_uid == ::geteuid();
    if (!own) {
        problem = path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) && ::fchmod(fd, kPrivateFolderMode) != 0) {
        problem = "cannot keep others from writing in " + path + ": " + std::strerror(errno);
        own = false;
    }
    ::close(fd);
    return own;
}

namespace {

// Why the entry at path is not a folder of this user's; empty when it is,
// or when nothing is there.
std::string notOwnFolder(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? std::string() : "cannot look at " + path + ": " + std::strerror(errno);
    if (S_ISLNK(status.st_mode))
        return path + " is a symbolic link";
    if (!S_ISDIR(status.st_mode))
        return path + " is not a folder";
    if (status.st_uid != ::geteuid())
        return path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    return {};
}

}

bool homeFoldersAreOwn(const std::string& home, std::string& problem)
{
    const std::string library = home + "/Library";
    for (const char* name : { "/Documents", "/Library", "/Library/Caches", "/Library/Preferences", "/tmp" }) {
        problem = notOwnFolder(home + name);
        if (!problem.empty())
            return false;
    }
    // The other folders the program keeps in Library.
    std::error_code error;
    for (fs::directory_iterator it(library, error), end; !error && it != end; it.increment(error)) {
        const auto type = it->symlink_status(error).type();
        if (type != fs::file_type::directory && type != fs::file_type::symlink)
            continue;
        problem = notOwnFolder(it->path().string());
        if (!problem.empty())
            return false;
    }
    return true;
}

namespace {

// What a file that is not a regular file of this user's is, for the word.
const char* kindOfOther(const struct stat& status)
{
    if (S_ISFIFO(status.st_mode))
        return "a FIFO";
    if (S_ISSOCK(status.st_mode))
        return "a socket";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return "a device";
    if (S_ISDIR(status.st_mode))
        return "a folder";
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    return "another user's file";
}

std::string refusal(const std::string& path, const struct stat& status)
{
    return path + " is " + kindOfOther(status) + ", not a regular file of this user's";
}

void refuse(const std::string& path, const struct stat& status)
{
    NSLog("%@: left alone", refusal(path, status));
}

}

std::optional<std::string> notOwnRegularFileAmong(
    const std::string& path, std::initializer_list<std::string_view> suffixes, bool followLinks)
{
    for (std::string_view suffix : suffixes) {
        const std::string candidate = path + std::string(suffix);
        struct stat status { };
        if ((followLinks ? ::stat(candidate.c_str(), &status) : ::lstat(candidate.c_str(), &status)) != 0)
            continue;
        if (S_ISLNK(status.st_mode))
            return candidate + " is a symbolic link";
        if (!S_ISREG(status.st_mode) || (!followLinks && status.st_uid != ::geteuid()))
            return refusal(candidate, status);
    }
    return std::nullopt;
}

int openOwnRegularFile(const std::string& path, int flags)
{
    // Non-blocking until it is known to be a regular file: the open of a
    // FIFO (or of some devices) waits for good for the other end.
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) {
        // A FIFO opened for writing with no reader answers ENXIO.
        struct stat status { };
        const int error = errno;
        if (error == ENXIO && ::lstat(path.c_str(), &status) == 0) {
            refuse(path, status);
            errno = EINVAL;
        } else {
            errno = error;
        }
        return -1;
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        refuse(path, status);
        ::close(fd);
        errno = S_ISREG(status.st_mode) ? EPERM : EINVAL;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int openPrivateFile(const std::string& path, int flags)
{
    // A link planted where the file goes is refused, never written through.
    int fd = openOwnRegularFile(path, flags | O_CREAT | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat status { };
    if (::fstat(fd, &status) == 0 && (status.st_mode & 07777) != kPrivateFileMode)
        ::fchmod(fd, kPrivateFileMode);
    return fd;
}

std::FILE* fopenPrivate(const std::string& path, const char* mode)
{
    std::string m(mode ? mode : "");
    bool plus = m.find('+') != std::string::npos;
    int flags;
    if (!m.empty() && m[0] == 'w')
        flags = (plus ? O_RDWR : O_WRONLY) | O_TRUNC;
    else if (!m.empty() && m[0] == 'a')
        flags = (plus ? O_RDWR : O_WRONLY) | O_APPEND;
    else
        return std::fopen(path.c_str(), mode);
    int fd = openPrivateFile(path, flags);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
}

bool ensurePrivateFile(const std::string& path)
{
    int fd = openPrivateFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int narrowToPrivateModes(const std::string& root)
{
    int narrowed = 0;
    auto narrow = [&](const fs::path& path, mode_t wanted, bool folder) {
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
            return;
        if (folder != S_ISDIR(status.st_mode))
            return;
        mode_t current = status.st_mode & 07777;
        // A file keeps only its owner's read and write bits; a folder is
        // exactly 0700 so that its owner can still enter it.
        mode_t target = folder ? wanted : (current & wanted);
        if (current != target && ::chmod(path.c_str(), target) == 0)
            ++narrowed;
    };
    std::error_code error;
    auto rootType = fs::symlink_status(root, error).type();
    if (rootType == fs::file_type::regular) {
        narrow(root, kPrivateFileMode, false);
        return narrowed;
    }
    if (rootType != fs::file_type::directory)
        return 0;
    narrow(root, kPrivateFolderMode, true);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        auto type = it->symlink_status(error).type();
        if (type == fs::file_type::directory)
            narrow(it->path(), kPrivateFolderMode, true);
        else if (type == fs::file_type::regular)
            narrow(it->path(), kPrivateFileMode, false);
    }
    return narrowed;
}

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";
// mkostemp's six random characters.
constexpr std::size_t kTemporarySuffixLength = 6;

// The test seam.
struct AtomicWrites {
    std::mutex mutex;
    std::function<void(AtomicWriteStep, const std::string&)> hook;
};

AtomicWrites& atomicWrites()
{
    // Process-wide, like the files: never destroyed, so that a writer on a
    // thread that outlives static destruction still finds it.
    static auto* writes = new AtomicWrites;
    return *writes;
}

void atomicWriteStep(AtomicWriteStep step, const std::string& path)
{
    std::function<void(AtomicWriteStep, const std::string&)> hook;
    {
        std::lock_guard lock(atomicWrites().mutex);
        hook = atomicWrites().hook;
    }
    if (hook)
        hook(step, path);
}

// Whether name still names the file open at fd.
bool stillNamed(int fd, const std::string& name)
{
    struct stat held { };
    struct stat named { };
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

bool locksUnsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// A writer holds an exclusive lock on its temporary from just after making
// it until after its rename, in whatever process it runs (the window and
// `--screenshot` can share a home), and the kernel lets the lock go when
// the writer dies. So a temporary whose lock can be taken was left by a
// writer that is gone; one whose lock is held is another writer's, live.
// Whether the lock is held, or cannot be had on this file system at all.
bool lockTemporary(int fd)
{
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) { }
    return locked == 0 || locksUnsupported(errno);
}

// Where the file system has no locks, a temporary is taken for stale only
// once no writer could still be filling it: whole files under the home are
// written in well under a second.
constexpr double kUnlockableTemporaryAge = 15 * 60;

// Removes the temporary at path when it is provably stale.
void removeIfStale(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status { };
    bool stale = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            stale = true;
        else if (locksUnsupported(errno))
            stale = ::difftime(::time(nullptr), status.st_mtime) > kUnlockableTemporaryAge;
    }
    // The name must still be the file the lock was taken on.
    if (stale && stillNamed(fd, path.string()))
        ::unlink(path.c_str());
    ::close(fd);
}

}

bool syncFolderOf(const std::string& path)
{
    std::string folder = fs::path(path).parent_path().string();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool writeAllBytes(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

AtomicFileWriter::AtomicFileWriter(std::string path)
    : m_path(std::move(path))
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

int AtomicFileWriter::open()
{
    if (m_fd >= 0 || m_path.empty())
        return -1;
    // A sweep in another process may take the new temporary in the instant
    // before it is locked, so the name is checked again under the lock; a
    // fresh name then does.
    constexpr int kAttempts = 8;
    int fd = -1;
    std::string temporary;
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        temporary = m_path + std::string(kTemporaryInfix) + "XXXXXX";
        // mkostemp makes the file 0600 whatever the umask.
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (lockTemporary(fd) && stillNamed(fd, temporary))
            break;
        if (stillNamed(fd, temporary))
            ::unlink(temporary.c_str());
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
        return -1;
    m_fd = fd;
    m_temporary = std::move(temporary);
    atomicWriteStep(AtomicWriteStep::TemporaryMade, m_path);
    return m_fd;
}

bool AtomicFileWriter::writeAll(std::string_view data)
{
    return m_fd >= 0 && writeAllBytes(m_fd, data);
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0)
        return false;
    atomicWriteStep(AtomicWriteStep::TemporaryFilled, m_path);
    if (::fsync(m_fd) != 0) {
        abandon();
        return false;
    }
    atomicWriteStep(AtomicWriteStep::TemporarySynced, m_path);
    // The descriptor, and with it the lock that keeps other processes'
    // sweeps off the temporary, is held until the rename is done.
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        abandon();
        return false;
    }
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    m_temporary.clear();
    atomicWriteStep(AtomicWriteStep::Renamed, m_path);
    const bool durable = syncFolderOf(m_path) && closed;
    // What an earlier writer stopped in the middle left goes with it.
    removeStaleTemporaries(m_path);
    return durable;
}

void AtomicFileWriter::abandon()
{
    // Unlinked before the descriptor (and the lock) goes, so that no sweep
    // sees it unlocked.
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool writeFileAtomically(const std::string& path, std::string_view data)
{
    AtomicFileWriter writer(path);
    return writer.open() >= 0 && writer.writeAll(data) && writer.commit();
}

void removeStaleTemporaries(const std::string& path)
{
    const fs::path target(path);
    const std::string prefix = target.filename().string() + std::string(kTemporaryInfix);
    std::error_code error;
    fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + kTemporarySuffixLength || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        removeIfStale(it->path());
    }
}

void setAtomicWriteHook(std::function<void(AtomicWriteStep, const std::string&)> hook)
{
    std::lock_guard lock(atomicWrites().mutex);
    atomicWrites().hook = std::move(hook);
}

std::string damagedFileAsideName(const std::string& path, double now)
{
    const std::string base = path + ".corrupt-" + std::to_string(static_cast<long long>(std::floor(now)));
    std::string target = base;
    std::error_code error;
    for (int n = 2; fs::exists(fs::symlink_status(target, error)); ++n)
        target = base + "-" + std::to_string(n);
    return target;
}

std::optional<std::string> moveDamagedFileAside(
    const std::string& path, double now, std::initializer_list<std::string_view> companionSuffixes)
{
    const std::string target = damagedFileAsideName(path, now);
    std::error_code error;
    fs::rename(path, target, error);
    if (error)
        return std::nullopt;
    for (std::string_view suffix : companionSuffixes) {
        std::string companion = path + std::string(suffix);
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(companion, ignored)))
            fs::rename(companion, target + std::string(suffix), ignored);
    }
    return target;
}

}
