/*
 * Lists, reads and replaces device calendars, kept either as .ics files in one folder or as texts
 * in memory, and queues slow reads on a worker. entries() gives names and stamps; a name then goes
 * to top(), read() or open(), and the stamp that read() returned can go back to write(), which
 * refuses when the calendar has changed since. The folder source keeps only its path, so each call
 * asks the file system anew, while the memory source guards its map with a mutex. Once the
 * worker's shutdown() has taken its queue, async() refuses blocks.
 */
#include "platform/kits/CalendarSource.h"
#include "platform/kits/KitFiles.h"
#include "platform/kits/ReaderProcess.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace daymark {

CalendarSource::CalendarSource(World& world)
    : m_folder(stringByAppendingPathComponent(world.home(), folderName))
{
}

namespace {

// Works on the result of stat or fstat alike, so stamps from entries(), read() and open() can be
// compared with the one write() takes.
CalendarStamp stampOf(const struct stat& status)
{
    CalendarStamp stamp;
    stamp.size = std::uint64_t(status.st_size);
    stamp.identity = fileIdentityOf(status);
    return stamp;
}

// A name of the folder's own listing, joined to a path: only a bare file
// name is taken.
bool isBareName(const std::string& name)
{
    // "work.ics" passes and "../work.ics" fails on its slash; ".." has no slash, so it is refused
    // by name.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// An open file of the folder, closed with this.
struct OpenFile {
    // Stays -1 when the open failed; callers check it before readInto().
    int fd { -1 };
    explicit OpenFile(const std::string& path)
        // Not blocking: a pipe put there by mistake is not waited on.
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
    }
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Up to `bytes` from the start; false on an error.
    bool readInto(std::string& out, std::size_t bytes) const
    {
        char buffer[1 << 16];
        while (out.size() < bytes) {
            // What `out` already holds counts towards the limit. For 100000 bytes the first read
            // asks for 65536, and if that is filled the next asks for 34464.
            const ssize_t count = ::read(fd, buffer, std::min(sizeof buffer, bytes - out.size()));
            // The end of the file before `bytes` is a success: the text is just shorter.
            if (count == 0)
                return true;
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            out.append(buffer, std::size_t(count));
        }
        return true;
    }
};

}

std::vector<CalendarSource::Entry> CalendarSource::entries() const
{
    std::vector<Entry> result;
    auto names = NSFileManager().contentsOfDirectoryAtPath(m_folder);
    if (!names)
        return result;
    for (const auto& name : *names) {
        // The extension is compared in lower case, so "Work.ICS" is a calendar too.
        if (lowercaseString(pathExtension(name)) != "ics" || !isBareName(name))
            continue;
        std::string path = stringByAppendingPathComponent(m_folder, name);
        struct stat status {};
        // stat follows links: a link to a regular file is listed, while a dangling one, or a
        // folder named like a calendar, is passed over.
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(path.c_str(), R_OK) != 0)
            continue;
        result.push_back({ name, stampOf(status), ::access(path.c_str(), W_OK) == 0 });
    }
    return result;
}

std::string CalendarSource::top(const std::string& name, std::size_t bytes) const
{
    std::string text;
    if (!isBareName(name))
        return text;
    OpenFile file(stringByAppendingPathComponent(m_folder, name));
    // An error partway drops what was already read, so a caller gets no piece of a failed read.
    if (file.fd < 0 || !file.readInto(text, bytes))
        return {};
    return text;
}

OpenCalendarFile::~OpenCalendarFile()
{
    // An object that was moved from holds -1, so only the last owner closes the descriptor.
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// A regular file of the folder, open, and what the file system says of it.
std::optional<std::pair<std::unique_ptr<OpenFile>, struct stat>> openRegular(
    const std::string& folder, const std::string& name)
{
    if (!isBareName(name))
        return std::nullopt;
    // Opened first and then examined through the descriptor: type and size are those of the file
    // that will be read, even if the path is replaced in between.
    auto file = std::make_unique<OpenFile>(stringByAppendingPathComponent(folder, name));
    struct stat status {};
    if (file->fd < 0 || ::fstat(file->fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return std::pair { std::move(file), status };
}

}

std::optional<CalendarSource::Text> CalendarSource::read(const std::string& name) const
{
    auto opened = openRegular(m_folder, name);
    // What no reader may read is not read here either.
    if (!opened || std::uint64_t(opened->second.st_size) > largestReadableFile(defaultReaderBounds()))
        return std::nullopt;
    Text result;
    // Taken before the text is read, so that a change made during the read shows as a different
    // stamp when write() compares.
    result.stamp = stampOf(opened->second);
    result.text.reserve(std::size_t(opened->second.st_size));
    if (!opened->first->readInto(result.text, std::numeric_limits<std::size_t>::max()))
        return std::nullopt;
    return result;
}

std::optional<OpenCalendarFile> CalendarSource::open(const std::string& name) const
{
    auto opened = openRegular(m_folder, name);
    if (!opened)
        return std::nullopt;
    // Ownership passes to the OpenCalendarFile; left in place, the descriptor would be closed when
    // `opened` goes.
    const int fd = std::exchange(opened->first->fd, -1);
    // Blocking again for the reader: a regular file is never waited on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return OpenCalendarFile(fd, stampOf(opened->second));
}

bool CalendarSource::write(const std::string& name, const std::string& text, const CalendarStamp* unchangedSince)
{
    if (!isBareName(name))
        return false;
    std::string path = stringByAppendingPathComponent(m_folder, name);
    // An atomic write replaces the file, which needs permission on the folder rather than on the
    // file, so a read-only calendar has to be refused here. A missing file passes and is created.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return false;
    if (unchangedSince) {
        // What was read is what is written over, or nothing is written:
        // a calendar that another program changed meanwhile keeps its
        // change.
        struct stat status {};
        // A calendar deleted since it was read counts as changed and is not created again.
        if (::stat(path.c_str(), &status) != 0 || !(stampOf(status) == *unchangedSince))
            return false;
    }
    // Comes after the checks, so a refused write creates no folder. A failure here shows in the
    // result of writeToFile.
    NSFileManager().createDirectoryAtPath(m_folder, true);
    return writeToFile(std::string_view(text), path, true);
}

std::string textIdentity(const std::string& text)
{
    return std::to_string(text.size()) + ":" + std::to_string(std::hash<std::string>()(text));
}

void MemoryCalendarSource::set(std::string name, std::string text, bool writable)
{
    std::lock_guard lock(m_mutex);
    // Worked out before the text is moved into the map on the next line.
    CalendarStamp stamp { text.size(), textIdentity(text) };
    m_files[name] = { std::move(text), std::move(stamp), writable };
}

std::string MemoryCalendarSource::text(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(name);
    return it == m_files.end() ? std::string() : it->second.text;
}

std::vector<CalendarSource::Entry> MemoryCalendarSource::entries() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Entry> result;
    for (const auto& [name, file] : m_files)
        result.push_back({ name, file.stamp, file.writable });
    return result;
}

std::string MemoryCalendarSource::top(const std::string& name, std::size_t bytes) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(name);
    return it == m_files.end() ? std::string() : it->second.text.substr(0, bytes);
}

std::optional<CalendarSource::Text> MemoryCalendarSource::read(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(name);
    // The same limit as for files, so a text too large is refused in memory as well.
    if (it == m_files.end() || it->second.stamp.size > largestReadableFile(defaultReaderBounds()))
        return std::nullopt;
    return Text { it->second.text, it->second.stamp };
}

std::optional<OpenCalendarFile> MemoryCalendarSource::open(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(name);
    if (it == m_files.end())
        return std::nullopt;
    const int fd = ::memfd_create("calendar", MFD_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Owns the descriptor from here on, so the early return below closes it.
    OpenCalendarFile file(fd, it->second.stamp);
    const std::string& text = it->second.text;
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + written, text.size() - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure too; otherwise the loop could run without end.
        if (wrote <= 0)
            return std::nullopt;
        written += std::size_t(wrote);
    }
    return file;
}

bool MemoryCalendarSource::write(const std::string& name, const std::string& text, const CalendarStamp* unchangedSince)
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(name);
    if (it != m_files.end() && !it->second.writable)
        return false;
    // With a stamp given, an unknown name is refused; without one, it becomes a new writable
    // calendar.
    if (unchangedSince && (it == m_files.end() || !(it->second.stamp == *unchangedSince)))
        return false;
    m_files[name] = { text, { text.size(), textIdentity(text) }, true };
    return true;
}

CalendarFileReader::CalendarFileReader(World& world)
    : m_queue(std::make_unique<SerialQueue>("device calendar reader"))
{
    // The hook holds a bare `this`, so this object must still exist when the world runs its hooks.
    world.addShutdownHook([this] { shutdown(); });
}

bool CalendarFileReader::async(std::function<void()> block)
{
    // Held until the block is queued, so shutdown() cannot take the queue between the check and
    // its use.
    std::lock_guard lock(m_mutex);
    if (!m_queue)
        return false;
    m_queue->async(std::move(block));
    return true;
}

void CalendarFileReader::shutdown()
{
    // The reader a block waits for is ended, so that the quit waits for
    // no file; the blocks still queued find the world ending and read
    // nothing.
    endAllReaders();
    // The queue is moved out under the lock but destroyed after it is released: a block still
    // running may call async(), which needs the same mutex. A second shutdown() finds no queue to
    // destroy.
    std::unique_ptr<SerialQueue> queue;
    {
        std::lock_guard lock(m_mutex);
        queue = std::move(m_queue);
    }
    queue.reset();
}

}
