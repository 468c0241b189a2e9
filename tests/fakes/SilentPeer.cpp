/*
 * Provides loopback addresses for two kinds of dead host: one that accepts connections at the
 * kernel's level and stays mute, and one that refuses them. Both start from a socket bound to a
 * port the kernel picks; the difference is whether listen() is called and the socket kept open.
 */
#include "tests/fakes/SilentPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace daymark::test {

namespace {

// A TCP socket bound to an ephemeral port of the loopback address, and
// that port.
std::pair<int, int> boundLoopbackSocket()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("silent peer: no socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("silent peer: no port");
    }
    return { fd, ntohs(address.sin_port) };
}

}

SilentPeer::SilentPeer()
{
    auto [fd, port] = boundLoopbackSocket();
    m_listener = fd;
    m_port = port;
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (listen(m_listener, 64) != 0) {
        close(m_listener);
        throw std::runtime_error("silent peer: cannot listen");
    }
}

bool SilentPeer::waitForClient(int boundSeconds) const
{
    // A listening socket turns readable once a completed connection waits in its queue, so no
    // accept is needed.
    pollfd waiting { m_listener, POLLIN, 0 };
    int ready;
    // A signal restarts the wait with the full bound.
    while ((ready = poll(&waiting, 1, boundSeconds * 1000)) < 0 && errno == EINTR) { }
    return ready > 0 && (waiting.revents & POLLIN);
}

SilentPeer::~SilentPeer()
{
    if (m_listener >= 0)
        close(m_listener);
}

std::string SilentPeer::host() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string refusingHost()
{
    // Bound but never listening, then closed: the port stays free.
    auto [fd, port] = boundLoopbackSocket();
    close(fd);
    return "127.0.0.1:" + std::to_string(port);
}

}
