#include "platform/foundation/NSData.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PrivateFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

namespace daymark {

namespace {

bool writeDirectly(std::string_view data, const std::string& path)
{
    int fd = openPrivateFile(path, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    bool ok = writeAllBytes(fd, data);
    return ::close(fd) == 0 && ok;
}

}

std::optional<Bytes> dataWithContentsOfFile(const std::string& path)
{
    auto text = stringWithContentsOfFile(path);
    if (!text)
        return std::nullopt;
    return Bytes(text->begin(), text->end());
}

namespace {

// Everything the descriptor, a regular file's, holds; closes it.
std::optional<std::string> readWhole(int fd, const struct stat& status)
{
    std::string contents;
    // Read in one allocation where the size is known (a calendar of
    // megabytes is read on each of its queries).
    if (status.st_size > 0)
        contents.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return contents;
}

}

std::optional<std::string> stringWithContentsOfFile(const std::string& path)
{
    // Non-blocking until it is known to be a regular file: a FIFO or a
    // device at the path would keep the open, or the read, waiting for
    // good. What is not a regular file has no contents to read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (!S_ISDIR(status.st_mode))
            NSLog("%@ is not a regular file: not read", path);
        ::close(fd);
        errno = EINVAL;
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return readWhole(fd, status);
}

std::optional<std::string> stringWithContentsOfOwnFile(const std::string& path)
{
    int fd = openOwnRegularFile(path, O_RDONLY | O_NOFOLLOW);
    struct stat status {};
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return readWhole(fd, status);
}

bool writeToFile(const Bytes& data, const std::string& path, bool atomically)
{
    std::string_view view(reinterpret_cast<const char*>(data.data()), data.size());
    return writeToFile(view, path, atomically);
}

bool writeToFile(std::string_view data, const std::string& path, bool atomically)
{
    if (path.empty())
        return false;
    return atomically ? writeFileAtomically(path, data) : writeDirectly(data, path);
}

}
