#include "platform/foundation/NSData.h"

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

std::optional<std::string> stringWithContentsOfFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string contents;
    // Read in one allocation where the size is known (a calendar of
    // megabytes is read on each of its queries).
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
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
