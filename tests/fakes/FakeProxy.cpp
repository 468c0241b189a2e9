/*
 * A proxy on the loopback that speaks SOCKS4, SOCKS5 and HTTP on one port and tells them apart by
 * a connection's first byte. An accept thread starts one thread per connection; that thread reads
 * the client's request, records it, looks the host up in a table filled by reach(), and then
 * copies bytes between the client and the loopback port found there. No name is ever resolved: a
 * host that is not in the table is refused. Waits for incoming bytes and connections are short
 * polls that check a stop flag, which lets stop() join all the threads.
 */
#include "tests/fakes/FakeProxy.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace daymark::test {

namespace {

// The longest a polling thread sleeps before it looks at the stop flag again.
constexpr int kProxyPollMilliseconds = 50;
// Checked before each read, so a buffer can pass it by up to one chunk before the connection is
// given up.
constexpr std::size_t kProxyMaxHead = 64 * 1024;

bool sendAllToSocket(int fd, std::string_view data)
{
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error; without it SIGPIPE could end the whole test process.
        const ssize_t wrote = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (wrote <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connectToLoopbackPort(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

}

// The mutex guards network, asked and connections. The listener and port are set before the accept
// thread starts and the listener is closed after it has ended, so that thread reads it without the
// lock.
struct FakeProxy::State {
    int listener { -1 };
    int port { 0 };
    std::thread thread;
    std::atomic<bool> stopping { false };

    mutable std::mutex mutex;
    std::map<std::string, int> network;
    std::vector<std::string> asked;
    std::vector<std::thread> connections;

    // One client's connection: what it sent and was not yet taken.
    struct Client {
        State& state;
        int fd;
        // A read may bring more than the handshake, so what is left here when the handshake ends
        // belongs to the upstream and must be handed to relay.
        std::string buffer;

        // Waits until the buffer holds `size` bytes (or `until` appears).
        bool fill(std::size_t size, std::string_view until = {})
        {
            char chunk[4096];
            // With "until" given, the size is ignored. The condition is tested before reading, so
            // bytes that are already buffered need no wait, and a size of 0 succeeds at once.
            while (until.empty() ? buffer.size() < size : buffer.find(until) == std::string::npos) {
                if (state.stopping.load() || buffer.size() > kProxyMaxHead)
                    return false;
                pollfd entry { fd, POLLIN, 0 };
                const int ready = poll(&entry, 1, kProxyPollMilliseconds);
                if (ready < 0)
                    return false;
                // Nothing came in this slice: go round again to look at the stop flag.
                if (ready == 0)
                    continue;
                const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
                // 0 means that the client closed, which is as final here as an error.
                if (got <= 0)
                    return false;
                buffer.append(chunk, static_cast<std::size_t>(got));
            }
            return true;
        }
        // Removes exactly "size" bytes from the front, or gives nullopt and leaves the buffer to
        // hold what came.
        std::optional<std::string> take(std::size_t size)
        {
            if (!fill(size))
                return std::nullopt;
            std::string taken = buffer.substr(0, size);
            buffer.erase(0, size);
            return taken;
        }
        std::optional<std::string> takeThrough(char end)
        {
            // The end is passed as a view of length 1 because it may be '\0', which a C string
            // could not carry. Of "bob\0x", "bob" is returned and "x" stays; the end itself is
            // dropped.
            if (!fill(0, std::string_view(&end, 1)))
                return std::nullopt;
            const std::size_t at = buffer.find(end);
            std::string taken = buffer.substr(0, at);
            buffer.erase(0, at + 1);
            return taken;
        }
    };

    // Records what was asked; the loopback port the host leads to, if any.
    std::optional<int> route(const std::string& record, const std::string& host)
    {
        std::lock_guard lock(mutex);
        // Recorded before the lookup, so asked() also shows the requests that were refused.
        asked.push_back(record);
        // The name must match the one given to reach() exactly. The port asked for plays no part:
        // all ports of a host lead to the same loopback port.
        auto found = network.find(host);
        if (found == network.end())
            return std::nullopt;
        return found->second;
    }

    // Carries bytes both ways until either side closes.
    void relay(int client, int upstream, const std::string& pending)
    {
        // What the client sent ahead goes first, before anything read from its socket, so that the
        // upstream sees the bytes in order.
        if (!pending.empty() && !sendAllToSocket(upstream, pending))
            return;
        char chunk[16384];
        while (!stopping.load()) {
            pollfd entries[2] = { { client, POLLIN, 0 }, { upstream, POLLIN, 0 } };
            const int ready = poll(entries, 2, kProxyPollMilliseconds);
            if (ready < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                // Hang-ups and errors are let through to recv as well, which then returns 0 or
                // less and ends the relay; skipping them would make the loop spin.
                if (!(entries[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // What one side sent goes to the other, entries[1 - i]. When either side closes,
                // the relay ends for both directions, and the callers close the sockets.
                const ssize_t got = recv(entries[i].fd, chunk, sizeof chunk, 0);
                if (got <= 0
                    || !sendAllToSocket(entries[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(got))))
                    return;
            }
        }
    }

    static std::string hostPort(const std::string& host, int port)
    {
        return (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(port);
    }

    // "host:port" or "[v6]:port" into its parts.
    static std::pair<std::string, int> splitHostPort(std::string_view text, int defaultPort)
    {
        std::string host;
        int port = defaultPort;
        if (text.starts_with('[')) {
            // In "[::1]:8443" the bracket closes at 4, the colon is at 5 and the port starts at 6,
            // close + 2. Without a colon after the bracket the default port stays.
            const std::size_t close = text.find(']');
            host = std::string(text.substr(1, close - 1));
            if (close + 1 < text.size() && text[close + 1] == ':')
                port = std::atoi(std::string(text.substr(close + 2)).c_str());
        } else {
            const std::size_t colon = text.find(':');
            // Without a colon this takes the whole text, as substr accepts npos for its length.
            host = std::string(text.substr(0, colon));
            if (colon != std::string_view::npos)
                port = std::atoi(std::string(text.substr(colon + 1)).c_str());
        }
        return { host, port };
    }

    void serveHttp(Client& client)
    {
        // The whole head is awaited, not just the first line, since CONNECT has to cut it off at
        // its end.
        if (!client.fill(0, "\r\n\r\n"))
            return;
        const std::size_t lineEnd = client.buffer.find("\r\n");
        const std::string line = client.buffer.substr(0, lineEnd);
        const std::size_t space = line.find(' ');
        const std::size_t lastSpace = line.rfind(' ');
        // The method and the target stand before and after the first space, the version after the
        // last. A line with fewer than two spaces is no request, and the connection is closed
        // without an answer.
        if (space == std::string::npos || lastSpace == space)
            return;
        const std::string method = line.substr(0, space);
        const std::string target = line.substr(space + 1, lastSpace - space - 1);
        if (method == "CONNECT") {
            const auto [host, port] = splitHostPort(target, 443);
            // Drops the head, which was meant for the proxy; bytes that follow it are the tunnel's
            // first and go to relay.
            client.buffer.erase(0, client.buffer.find("\r\n\r\n") + 4);
            const auto upstreamPort = route("CONNECT " + hostPort(host, port), host);
            const int upstream = upstreamPort ? connectToLoopbackPort(*upstreamPort) : -1;
            // An unknown host and a loopback port that nobody listens on look the same to the
            // client.
            if (upstream < 0) {
                sendAllToSocket(client.fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            if (sendAllToSocket(client.fd, "HTTP/1.1 200 Connection established\r\n\r\n"))
                relay(client.fd, upstream, client.buffer);
            close(upstream);
            return;
        }
        // An absolute URL: "http://host[:port]/path".
        const std::size_t authority = target.find("://");
        // A bare path such as "/a" names no host to lead to, so the connection is closed without
        // an answer.
        if (authority == std::string::npos)
            return;
        const std::size_t pathStart = target.find('/', authority + 3);
        const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
        const auto [host, port]
            = splitHostPort(std::string_view(target).substr(authority + 3,
                                pathStart == std::string::npos ? std::string::npos : pathStart - authority - 3),
                80);
        // The record always carries the port: "GET mail.test:80/a" when the URL named none.
        const auto upstreamPort = route(method + " " + hostPort(host, port) + path, host);
        const int upstream = upstreamPort ? connectToLoopbackPort(*upstreamPort) : -1;
        if (upstream < 0) {
            sendAllToSocket(client.fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        relay(client.fd, upstream, method + " " + path + client.buffer.substr(lastSpace));
        close(upstream);
    }

    void serveSocks4(Client& client)
    {
        // The fixed part is version, command, two bytes of port and four of address; a user id
        // ended by a zero byte follows. The id is read only to get past it.
        auto head = client.take(8);
        auto user = client.takeThrough('\0');
        if (!head || !user)
            return;
        // High byte first: 0x01 0xBB gives 443. The casts matter, as a plain char may be signed
        // and 0xBB would then turn negative.
        const int port = (static_cast<unsigned char>((*head)[2]) << 8) | static_cast<unsigned char>((*head)[3]);
        const auto* ip = reinterpret_cast<const unsigned char*>(head->data() + 4);
        std::string host;
        // An address of the form 0.0.0.x with x not 0 marks a request by name (SOCKS4a): the name
        // follows the user id, again ended by a zero byte.
        if (ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] != 0) {
            auto name = client.takeThrough('\0');
            if (!name)
                return;
            host = *name;
        } else {
            host = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "."
                + std::to_string(ip[3]);
        }
        // The replies contain zero bytes, so they are passed on with their sizes rather than as C
        // strings.
        static constexpr char granted[8] = { 0, 0x5a, 0, 0, 0, 0, 0, 0 };
        static constexpr char refused[8] = { 0, 0x5b, 0, 0, 0, 0, 0, 0 };
        answerAndRelay(client, route("SOCKS4 " + hostPort(host, port), host), { granted, sizeof granted },
            { refused, sizeof refused });
    }

    // Connects to the route's port, if any, tells the client with the
    // protocol's granted or refused reply, and relays once granted.
    void answerAndRelay(
        Client& client, std::optional<int> upstreamPort, std::string_view granted, std::string_view refused)
    {
        // The connection is tried before the client is told anything, so that "granted" is said
        // only with an upstream in hand.
        const int upstream = upstreamPort ? connectToLoopbackPort(*upstreamPort) : -1;
        if (upstream < 0) {
            sendAllToSocket(client.fd, refused);
            return;
        }
        if (sendAllToSocket(client.fd, granted))
            relay(client.fd, upstream, client.buffer);
        close(upstream);
    }

    void serveSocks5(Client& client)
    {
        // Version and the number of methods offered, then one byte for each method; these are
        // taken so that the request comes next in the buffer.
        auto greeting = client.take(2);
        if (!greeting || !client.take(static_cast<unsigned char>((*greeting)[1])))
            return;
        // No authentication, whatever the client offers.
        if (!sendAllToSocket(client.fd, std::string_view("\x05\x00", 2)))
            return;
        auto request = client.take(4);
        if (!request)
            return;
        std::string host;
        const int kind = static_cast<unsigned char>((*request)[3]);
        // Kind 1 is four bytes of IPv4, 4 is sixteen of IPv6, 3 a name with its length in front.
        if (kind == 1 || kind == 4) {
            auto bytes = client.take(kind == 1 ? 4 : 16);
            if (!bytes)
                return;
            char text[INET6_ADDRSTRLEN] = {};
            // The address is turned into text because reach() and the record go by text: fifteen
            // zero bytes and a 1 become "::1".
            inet_ntop(kind == 1 ? AF_INET : AF_INET6, bytes->data(), text, sizeof text);
            host = text;
        } else if (kind == 3) {
            auto length = client.take(1);
            auto name = length ? client.take(static_cast<unsigned char>((*length)[0])) : std::nullopt;
            if (!name)
                return;
            host = *name;
        } else {
            // The length of any other kind is not known, so the port behind it could not be found
            // either.
            return;
        }
        auto portBytes = client.take(2);
        if (!portBytes)
            return;
        const int port
            = (static_cast<unsigned char>((*portBytes)[0]) << 8) | static_cast<unsigned char>((*portBytes)[1]);
        // The address and port in the replies are left as zeros of kind 1; the second byte tells
        // the outcome.
        static constexpr char granted[10] = { 5, 0, 0, 1, 0, 0, 0, 0, 0, 0 };
        static constexpr char refused[10] = { 5, 4, 0, 1, 0, 0, 0, 0, 0, 0 };
        answerAndRelay(client, route("SOCKS5 " + hostPort(host, port), host), { granted, sizeof granted },
            { refused, sizeof refused });
    }

    void serve(int fd)
    {
        Client client { *this, fd, {} };
        // fill leaves the byte in the buffer, so the chosen function reads its header from the
        // start. No HTTP method begins with byte 4 or 5.
        if (client.fill(1)) {
            if (client.buffer[0] == 4)
                serveSocks4(client);
            else if (client.buffer[0] == 5)
                serveSocks5(client);
            else
                serveHttp(client);
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }

    void acceptLoop()
    {
        while (!stopping.load()) {
            // A blocking accept would not notice the stop flag, so the listener is polled first.
            pollfd entry { listener, POLLIN, 0 };
            if (poll(&entry, 1, kProxyPollMilliseconds) <= 0)
                continue;
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex);
            // The thread owns fd and closes it in serve. Its handle stays in the list, even when
            // it has finished, until stop() joins it.
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

FakeProxy::FakeProxy()
    : m_state(std::make_unique<State>())
{
}

FakeProxy::~FakeProxy()
{
    stop();
}

void FakeProxy::start()
{
    if (m_state->thread.joinable())
        return;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one, and getsockname writes the choice
    // back into address.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("fake proxy: cannot listen on 127.0.0.1");
    }
    m_state->listener = fd;
    m_state->port = ntohs(address.sin_port);
    // Started last, since the loop reads the listener at once. It holds the bare state pointer,
    // which is why the destructor has to stop it before the state goes.
    m_state->thread = std::thread([state = m_state.get()] { state->acceptLoop(); });
}

void FakeProxy::stop()
{
    if (!m_state->thread.joinable())
        return;
    m_state->stopping.store(true);
    // The accept thread ends first, so no connection can be added after the list is taken below.
    m_state->thread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_state->mutex);
        // The list is moved out and the lock released before the joins: a connection may still
        // need the mutex in route() and would never end if it were held here.
        connections.swap(m_state->connections);
    }
    for (auto& connection : connections)
        connection.join();
    // Closed only now that nobody polls it; sooner, its number could be given to another file
    // while the loop still used it.
    close(m_state->listener);
    m_state->listener = -1;
}

int FakeProxy::port() const
{
    return m_state->port;
}

std::string FakeProxy::address() const
{
    return "127.0.0.1:" + std::to_string(m_state->port);
}

void FakeProxy::reach(const std::string& host, int loopbackPort)
{
    std::lock_guard lock(m_state->mutex);
    // May be called while the proxy runs; a host given again leads to the new port from its next
    // request on.
    m_state->network[host] = loopbackPort;
}

std::vector<std::string> FakeProxy::asked() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->asked;
}

void FakeProxy::clearAsked()
{
    std::lock_guard lock(m_state->mutex);
    m_state->asked.clear();
}

}
