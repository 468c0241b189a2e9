/*
 * Runs an HTTP server on its own thread and sends requests of every registered method through one
 * function, State::answer. That function records the request, finds the path's handler, waits out
 * the reply's delay and writes the reply, whole, in pieces or broken off. Tests set routes and
 * read the record from their own threads, so both are guarded by the state's mutex. One condition
 * variable serves two kinds of waiter: tests waiting for requests, and delayed replies that a stop
 * must wake.
 */
#include "tests/fakes/FakePeer.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpGzip.h"
#include "platform/foundation/ServerHosts.h"
#include "tests/fakes/ServerThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <httplib.h>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <thread>

namespace daymark::test {

std::optional<std::string> FakeRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        // The sizes are compared first because strncasecmp looks at name.size() characters only:
        // without that, "Content" would match "Content-Type".
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

std::map<std::string, std::string> FakeRequest::form() const
{
    std::map<std::string, std::string> fields;
    if (auto decoded = FormEncoding::decode(body)) {
        // emplace leaves an existing entry alone, so a name given twice keeps its first value.
        for (auto& [name, value] : *decoded)
            fields.emplace(name, value);
    }
    return fields;
}

std::optional<std::string> FakeRequest::queryValue(std::string_view name) const
{
    // A query that does not decode and a name that is absent both give nullopt; of a repeated name
    // the first value is returned.
    if (auto decoded = FormEncoding::decode(query)) {
        for (auto& [key, value] : *decoded) {
            if (key == name)
                return value;
        }
    }
    return std::nullopt;
}

FakeReply FakeReply::json(std::string body, int status)
{
    FakeReply reply;
    reply.body = std::move(body);
    reply.status = status;
    return reply;
}

FakeReply FakeReply::text(std::string body, std::string contentType)
{
    FakeReply reply;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

FakeReply FakeReply::dropped()
{
    FakeReply reply;
    // The body is not sent; its size only goes into the length the headers announce.
    reply.body = R"({"state":"ok"})";
    reply.dropConnection = true;
    return reply;
}

// The mutex guards routes and requests; the flags are atomic so that handlers can read them
// without it. The handlers hold a pointer to this state, so it must outlive the server thread,
// which stop() joins.
struct FakePeer::State {
    httplib::Server server;
    std::thread thread;
    std::string address { "127.0.0.1" };
    int port { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<bool> keepRequests { true };

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::map<std::string, Handler> routes;
    std::vector<FakeRequest> requests;

    FakeRequest record(const httplib::Request& in)
    {
        FakeRequest request;
        request.method = in.method;
        request.path = in.path;
        auto question = in.target.find('?');
        if (question != std::string::npos)
            request.query = in.target.substr(question + 1);
        for (const auto& [name, value] : in.headers)
            request.headers.emplace_back(name, value);
        request.body = in.body;
        request.remotePort = in.remote_port;
        // With the record off the request still reaches its route, but nobody is notified and
        // waitForRequests does not count it.
        if (!keepRequests.load())
            return request;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        // This also wakes replies that are pausing; they test "stopping" again and sleep on for
        // the rest of their delay.
        arrived.notify_all();
        return request;
    }

    // A slow server's delay, cut short by the peer's stop.
    void pause(std::chrono::milliseconds delay) const
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, delay, [this] { return stopping.load(); });
    }

    void answer(const httplib::Request& in, httplib::Response& out)
    {
        FakeRequest request = record(in);
        // The handler is copied under the lock and called without it, so it may itself use the
        // peer (add a route, read the requests), which would otherwise deadlock on the mutex. It
        // may also be replaced meanwhile.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            if (auto it = routes.find(request.path); it != routes.end())
                handler = it->second;
        }
        FakeReply reply = handler ? handler(request) : FakeReply::text("no route", "text/plain");
        if (!handler)
            reply.status = 404;
        pause(reply.delay);
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name, value);
        std::string body = std::move(reply.body);
        if (reply.gzip) {
            // Compressed before the length is worked out below, so the length, and the pieces of a
            // trickle, are counted in packed bytes.
            Bytes packed = gzipCompress(body);
            body.assign(packed.begin(), packed.end());
            out.set_header("Content-Encoding", "gzip");
        }
        // The server sends a provider of length 0 with no length at all, so
        // the client would wait for a body until its time-out.
        if (body.empty() && !reply.dropConnection) {
            out.set_content("", reply.contentType);
            return;
        }
        // A sized provider is sent as it stands (the server would otherwise
        // compress bodies on its own), and one that fails after the headers
        // went out closes the connection mid-reply.
        std::size_t length = reply.dropConnection ? body.size() + 16 : body.size();
        bool drop = reply.dropConnection;
        const std::size_t piece = reply.trickleBytes;
        const auto every = reply.trickleEvery;
        // The lambda owns the body because the server calls it after this function has returned,
        // with a growing offset, until the announced length has been written.
        out.set_content_provider(length, reply.contentType,
            [this, body = std::move(body), drop, piece, every](
                std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // Nothing has been written yet when this ends the reply: the 14 bytes of dropped()
                // were announced as 30, and the client gets none of them.
                if (drop)
                    return false;
                if (piece == 0) {
                    sink.write(body.data() + offset, body.size() - offset);
                    return true;
                }
                // No wait before the first piece. A body of 10 bytes with trickleBytes 4 goes out
                // as 4, 4 and 2, with two waits between them.
                if (offset > 0)
                    pause(every);
                // A client that gave up ends the trickle.
                return !stopping.load() && sink.write(body.data() + offset, std::min(piece, body.size() - offset));
            });
    }
};

FakePeer::FakePeer()
    : m_state(std::make_unique<State>())
{
}

FakePeer::~FakePeer()
{
    stop();
}

void FakePeer::startOnIPv6Loopback()
{
    // Set before start(), which passes the address on to be listened on; host() builds its text
    // from it too.
    m_state->address = "::1";
    start();
}

void FakePeer::start()
{
    if (m_state->thread.joinable())
        return;
    auto handler = [this](const httplib::Request& in, httplib::Response& out) { m_state->answer(in, out); };
    // The patterns match any path, so the choice of route is left to State::answer, and one route
    // answers all these methods alike.
    m_state->server.Get(".*", handler);
    m_state->server.Post(".*", handler);
    m_state->server.Put(".*", handler);
    m_state->server.Delete(".*", handler);
    m_state->server.Patch(".*", handler);
    // In seconds: an idle connection gives its worker thread back soon.
    m_state->server.set_keep_alive_timeout(1);
    // A client's exchanges stay on one connection, as with a real server:
    // the library's own limit (five requests) would make a sync of many
    // messages connect again and again, a cost that is the fake's alone.
    m_state->server.set_keep_alive_max_count(1000);
    // The port is known only from here on, so host() and url() are of use after the start.
    m_state->port = startOnLoopback(m_state->server, m_state->thread, "fake peer", m_state->address);
}

void FakePeer::stop()
{
    if (!m_state->thread.joinable())
        return;
    {
        // The flag is set under the mutex although it is atomic: otherwise a pause that had just
        // tested it, but was not yet waiting, would miss the notification and sleep out its whole
        // delay, and the join below with it.
        std::lock_guard lock(m_state->mutex);
        m_state->stopping.store(true);
    }
    m_state->arrived.notify_all();
    m_state->server.stop();
    m_state->thread.join();
}

int FakePeer::port() const
{
    return m_state->port;
}

std::string FakePeer::host() const
{
    const std::string& address = m_state->address;
    // An IPv6 address holds colons itself, so it needs brackets to set the port apart:
    // "[::1]:8080".
    return (address.find(':') == std::string::npos ? address : "[" + address + "]") + ":"
        + std::to_string(m_state->port);
}

std::string FakePeer::url(std::string_view pathAndQuery) const
{
    return "http://" + host() + std::string(pathAndQuery);
}

void FakePeer::route(std::string path, FakeReply reply)
{
    route(std::move(path), [reply](const FakeRequest&) { return reply; });
}

void FakePeer::route(std::string path, std::vector<FakeReply> replies)
{
    // The counter is shared because State::answer copies the handler for each request, and each
    // copy must advance the same count. It is atomic since handlers run without the lock.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    route(std::move(path), [replies = std::move(replies), next](const FakeRequest&) {
        std::size_t index = next->fetch_add(1);
        // With two replies the indexes 0, 1, 2 give the first, the second and the second again. An
        // empty list gives an empty JSON reply.
        return replies.empty() ? FakeReply::json("") : replies[std::min(index, replies.size() - 1)];
    });
}

void FakePeer::route(std::string path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    // Replaces any earlier route for the path, also while the peer runs.
    m_state->routes[std::move(path)] = std::move(handler);
}

void FakePeer::keepRequests(bool keep)
{
    m_state->keepRequests.store(keep);
}

std::vector<FakeRequest> FakePeer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<FakeRequest> FakePeer::requestsTo(std::string_view path) const
{
    std::vector<FakeRequest> matching;
    std::lock_guard lock(m_state->mutex);
    for (const auto& request : m_state->requests) {
        if (request.path == path)
            matching.push_back(request);
    }
    return matching;
}

bool FakePeer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    // Counts what the record holds now, so requests that came before the call count and cleared
    // ones do not. False means the time ran out first.
    return m_state->arrived.wait_for(lock, timeout, [&] { return m_state->requests.size() >= count; });
}

void FakePeer::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

// m_name is declared before m_previous and so is set first; reading the old value relies on that.
// A variable that was not set is remembered as empty.
ScopedServerHost::ScopedServerHost(std::string_view name, const std::string& host)
    : m_name(ServerHosts::environmentVariable(name))
    , m_previous(Environment::value(m_name).value_or(""))
{
    Environment::set(m_name, host.empty() || host.find("://") != std::string::npos ? host : "http://" + host);
}

// Puts back what the constructor found, so nested scopes for one name must end in reverse order,
// as scopes do.
ScopedServerHost::~ScopedServerHost() { Environment::set(m_name, m_previous); }
}
