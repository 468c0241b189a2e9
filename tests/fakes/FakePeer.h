#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark::test {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the fake peer received it. Header names keep the case the
// client sent; their order is by name, not by arrival.
struct FakeRequest {
    std::string method;
    std::string path; // percent-decoded, without the query
    std::string query; // as sent, without "?"
    FakeHeaders headers;
    std::string body; // after any gzip content encoding is undone
    // The client's end of the connection: requests over one kept-alive
    // connection share it.
    int remotePort { 0 };

    std::optional<std::string> header(std::string_view name) const;
    // The body read as a form; empty when it is not one.
    std::map<std::string, std::string> form() const;
    std::optional<std::string> queryValue(std::string_view name) const;
};

// What the fake peer answers: a status and body, after a delay, or a
// connection closed mid-reply (the headers go out, the body never
// completes), or a body that trickles. With gzip the body is sent gzip-encoded with
// "Content-Encoding: gzip".
struct FakeReply {
    int status { 200 };
    std::string body;
    std::string contentType { "application/json" };
    FakeHeaders headers;
    std::chrono::milliseconds delay { 0 };
    bool dropConnection { false };
    bool gzip { false };
    // A slow peer: the body goes out trickleBytes at a time, trickleEvery
    // apart (0: all at once).
    std::size_t trickleBytes { 0 };
    std::chrono::milliseconds trickleEvery { 0 };

    static FakeReply json(std::string body, int status = 200);
    static FakeReply text(std::string body, std::string contentType = "text/plain");
    static FakeReply dropped();
};

// A fake server for tests on 127.0.0.1 at an ephemeral port: replies per
// path (fixed, in a sequence whose last entry repeats, or computed), 404
// for other paths, and a record of every request. Requests are recorded
// before the reply's delay starts.
class FakePeer {
public:
    using Handler = std::function<FakeReply(const FakeRequest&)>;

    FakePeer();
    ~FakePeer();
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    void start();
    // Listens on the IPv6 loopback, ::1, instead.
    void startOnIPv6Loopback();
    // Stops listening and waits for the handlers; delayed replies are cut
    // short.
    void stop();

    int port() const;
    // "127.0.0.1:port" ("[::1]:port" on the IPv6 loopback), which
    // ScopedServerHost sets as a plain-HTTP host.
    std::string host() const;
    std::string url(std::string_view pathAndQuery) const;

    void route(std::string path, FakeReply reply);
    void route(std::string path, std::vector<FakeReply> replies);
    void route(std::string path, Handler handler);

    // Whether requests are recorded (they are unless told otherwise): a
    // peer whose record nobody reads, taking many large messages, would
    // only copy and keep them all.
    void keepRequests(bool keep);

    std::vector<FakeRequest> requests() const;
    std::vector<FakeRequest> requestsTo(std::string_view path) const;
    // Waits (real time) until at least count requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Points a server host setting at a fake peer for the life of the scope
// (through its DAYMARK_HOST_<NAME> variable). A host given without a
// scheme (a fake peer's "127.0.0.1:port") is set as "http://…": the fakes
// speak plain HTTP, which a setting must name, since a host without a
// scheme is reached over https. The app's threads read the variable
// while a test runs, and may still be reading it when the scope ends: it
// is set and read under the environment's lock (Environment), and set
// empty at the end (an empty host is no host) rather than removed, so that
// a library reading the environment by itself meets no array moved by a
// removal.
class ScopedServerHost {
public:
    ScopedServerHost(std::string_view name, const std::string& host);
    ~ScopedServerHost();
    ScopedServerHost(const ScopedServerHost&) = delete;
    ScopedServerHost& operator=(const ScopedServerHost&) = delete;

private:
    std::string m_name;
    std::string m_previous;
};

}
