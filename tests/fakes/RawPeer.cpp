/*
 * Serves canned HTTP replies from one background thread that polls a loopback listener and handles
 * one connection at a time. For each connection it reads the head up to the blank line, splits it
 * into the request line and headers, reads the announced body, records the request and sends the
 * current reply. The test's thread and the serving thread meet in State, where a mutex covers the
 * reply and the records, and an atomic flag ends the loop. start() must precede url(), because the
 * port is 0 until the bind.
 */
#include "tests/fakes/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <thread>

namespace daymark::test {

namespace {

// Bounds each wait, so an idle peer sees the stopping flag within about 50 ms.
constexpr int kPollMilliseconds = 50;
// A request head larger than this is not a test's request.
constexpr std::size_t kMaxHead = 64 * 1024;

// The result is a view into the caller's text; a text of blanks only gives an empty view.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}

struct RawPeer::State {
    int listener { -1 };
    int port { 0 };
    std::thread thread;
    std::atomic<bool> stopping { false };

    mutable std::mutex mutex;
    std::string reply { okReply("") };
    std::vector<RawRequest> requests;

    // Reads into buffer until it holds enough, the client closes, or the
    // peer is stopped.
    bool readUntil(int fd, std::string& buffer, const std::function<bool()>& enough)
    {
        char chunk[4096];
        while (!enough()) {
            // The cap is 64 KiB times 16, 1 MiB; it is checked before each read, so the buffer can
            // pass it by at most one chunk.
            if (stopping.load() || buffer.size() > kMaxHead * 16)
                return false;
            pollfd entry { fd, POLLIN, 0 };
            int ready = poll(&entry, 1, kPollMilliseconds);
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    void serve(int fd)
    {
        std::string buffer;
        // An oversized head also ends this wait, so a client that never sends the blank line is
        // dropped by the check below.
        if (!readUntil(fd, buffer, [&] { return buffer.find("\r\n\r\n") != std::string::npos || buffer.size() > kMaxHead; }))
            return;
        std::size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        RawRequest request;
        // This view holds only until the body is read, which may reallocate the buffer; the
        // request's strings are therefore copies.
        std::string_view head(buffer.data(), headEnd);
        std::size_t lineEnd = head.find("\r\n");
        request.requestLine = std::string(head.substr(0, lineEnd));
        std::size_t contentLength = 0;
        // lineEnd is the break before the next header line. The last line has no break after it,
        // so npos there both takes the rest of the head and ends the loop.
        while (lineEnd != std::string_view::npos) {
            std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
            auto colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            std::string name(trim(line.substr(0, colon)));
            std::string value(trim(line.substr(colon + 1)));
            if (strcasecmp(name.c_str(), "Content-Length") == 0)
                contentLength = std::strtoul(value.c_str(), nullptr, 10);
            request.headers.emplace_back(std::move(name), std::move(value));
        }
        std::size_t bodyStart = headEnd + 4;
        // With the head ending at 100 and a length of 5, this waits for 109 bytes. The result is
        // ignored: a body cut short is still recorded and answered.
        readUntil(fd, buffer, [&] { return buffer.size() >= bodyStart + contentLength; });
        request.body = buffer.substr(std::min(bodyStart, buffer.size()), contentLength);
        std::string answer;
        {
            // The request is recorded before any reply byte leaves, so a client that has its
            // answer finds its request in requests(). Sending happens outside the lock.
            std::lock_guard lock(mutex);
            requests.push_back(std::move(request));
            answer = reply;
        }
        std::size_t sent = 0;
        while (sent < answer.size()) {
            // send() may take only a part, hence the loop; MSG_NOSIGNAL makes a closed connection
            // an error here instead of a signal that ends the process.
            ssize_t wrote = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    void acceptLoop()
    {
        while (!stopping.load()) {
            pollfd entry { listener, POLLIN, 0 };
            if (poll(&entry, 1, kPollMilliseconds) <= 0)
                continue;
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            serve(fd);
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
    }
};

RawPeer::RawPeer()
    : m_state(std::make_unique<State>())
{
}

RawPeer::~RawPeer()
{
    stop();
}

void RawPeer::start()
{
    if (m_state->thread.joinable())
        return;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("raw peer: cannot listen on 127.0.0.1");
    }
    m_state->listener = fd;
    m_state->port = ntohs(address.sin_port);
    m_state->thread = std::thread([this] { m_state->acceptLoop(); });
}

// The listener is closed only after the join, since the loop polls it until then. A repeated call
// finds no joinable thread and returns.
void RawPeer::stop()
{
    if (!m_state->thread.joinable())
        return;
    m_state->stopping.store(true);
    m_state->thread.join();
    close(m_state->listener);
    m_state->listener = -1;
}

std::string RawPeer::url(std::string_view pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(m_state->port) + std::string(pathAndQuery);
}

void RawPeer::setReply(std::string reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->reply = std::move(reply);
}

std::string RawPeer::okReply(std::string_view body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

std::vector<RawRequest> RawPeer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

}
