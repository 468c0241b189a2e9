#include "platform/foundation/PrivateFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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
        if (::mkdir(built.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
            return false;
        // mkdir's mode is filtered by the umask, which never widens it; the
        // chmod makes it exact.
        ::chmod(built.c_str(), kPrivateFolderMode);
    }
    return fs::is_directory(target, error);
}

int openPrivateFile(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 07777) != kPrivateFileMode)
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
        struct stat status {};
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

}
