#include "platform/host/InstanceSocket.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/host/UIApplication.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace daymark {

namespace {

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

int connectTo(const std::string& path)
{
    sockaddr_un address;
    if (!fillAddress(path, address))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads up to a line feed within the deadline; false when the peer sent
// more than `limit` bytes before it, closed early or took too long.
bool readLine(int fd, std::size_t limit, std::string& line)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(InstanceSocket::kPeerTimeoutMs);
    char buffer[512];
    while (true) {
        pollfd waiting { fd, POLLIN, 0 };
        int ready = ::poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        line.append(buffer, static_cast<std::size_t>(got));
        auto end = line.find('\n');
        if (end != std::string::npos) {
            line.resize(end);
            return line.size() <= limit;
        }
        if (line.size() > limit)
            return false;
    }
}

bool sendAll(int fd, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool peerIsThisUser(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

}

std::string InstanceSocket::socketPath(const std::string& home) { return home + "/" + kSocketName; }

bool InstanceSocket::isAcceptableURL(const std::string& line)
{
    if (line.size() > kMaxLineLength || line.rfind("daymark:", 0) != 0)
        return false;
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

InstanceSocket::SendResult InstanceSocket::sendURL(const std::string& path, const std::string& url)
{
    int fd = connectTo(path);
    if (fd < 0)
        return SendResult::NoInstance;
    std::string reply;
    bool answered = sendAll(fd, url + "\n") && readLine(fd, 16, reply);
    ::close(fd);
    return answered && reply == "ok" ? SendResult::Delivered : SendResult::Refused;
}

std::unique_ptr<InstanceSocket> InstanceSocket::listen(const std::string& path, Handler handler)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        NSLog("Instance socket: the path %@ is too long for a socket", path);
        return nullptr;
    }
    // A socket file that no one answers on is left from an instance that
    // ended without cleaning up; one that answers belongs to a live one.
    if (int live = connectTo(path); live >= 0) {
        ::close(live);
        return nullptr;
    }
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Made with the user's bits only, so that no other user ever sees it
    // writable, not even between bind and chmod.
    mode_t previous = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::umask(previous);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        NSLog("Instance socket: cannot listen at %@: %@", path, std::string(std::strerror(errno)));
        ::close(fd);
        if (bound == 0)
            ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<InstanceSocket>(new InstanceSocket(path, fd, std::move(handler)));
}

std::unique_ptr<InstanceSocket> InstanceSocket::listenForApplication(World& world)
{
    World* target = &world;
    return listen(socketPath(world.home()), [target](const std::string& url) {
        target->service<RunLoop>().post([target, url] { target->service<UIApplication>().openURL(url); });
    });
}

InstanceSocket::InstanceSocket(std::string path, int listenFd, Handler handler)
    : m_path(std::move(path))
    , m_listenFd(listenFd)
    , m_handler(std::move(handler))
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        m_wakeRead = wake[0];
        m_wakeWrite = wake[1];
    }
    m_thread = std::thread([this] { serve(); });
}

InstanceSocket::~InstanceSocket()
{
    if (m_wakeWrite >= 0) {
        char stop = 's';
        [[maybe_unused]] ssize_t n = ::write(m_wakeWrite, &stop, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
    for (int fd : { m_wakeRead, m_wakeWrite }) {
        if (fd >= 0)
            ::close(fd);
    }
}

void InstanceSocket::serve()
{
    while (true) {
        pollfd waiting[2] = { { m_listenFd, POLLIN, 0 }, { m_wakeRead, POLLIN, 0 } };
        int ready = ::poll(waiting, m_wakeRead >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (waiting[1].revents & POLLIN))
            return;
        if (!(waiting[0].revents & POLLIN))
            continue;
        int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void InstanceSocket::answer(int connection)
{
    if (!peerIsThisUser(connection))
        return;
    std::string line;
    if (!readLine(connection, kMaxLineLength, line) || !isAcceptableURL(line)) {
        sendAll(connection, "no\n");
        return;
    }
    m_handler(line);
    sendAll(connection, "ok\n");
}

}
