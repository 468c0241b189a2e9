#pragma once

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// A proxy on 127.0.0.1 at an ephemeral port that speaks what a user's proxy
// may: HTTP (a request for an absolute URL, or CONNECT for a tunnel), SOCKS4
// (4a too) and SOCKS5, told apart by the first byte a client sends. It
// resolves the names it is asked for itself, in a network of its own:
// reach() says which loopback port a host (a name or an address) leads to,
// whatever port was asked; other hosts are refused. Each target it is asked
// for is recorded as "GET host:port/path", "CONNECT host:port",
// "SOCKS4 host:port" or "SOCKS5 host:port", the host as the client named it.
class FakeProxy {
public:
    FakeProxy();
    ~FakeProxy();
    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;

    void start();
    void stop();

    int port() const;
    // "127.0.0.1:port".
    std::string address() const;

    void reach(const std::string& host, int loopbackPort);

    std::vector<std::string> asked() const;
    void clearAsked();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
