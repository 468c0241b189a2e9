#pragma once

#include "tests/fakes/FakePeer.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace daymark::test {

// One request as it came off the socket: the request line and the header
// lines in the order and spelling in which they arrived.
struct RawRequest {
    std::string requestLine;
    FakeHeaders headers;
    std::string body;
};

// A peer on 127.0.0.1 at an ephemeral port that reads requests off the
// socket itself, for what a parsing server hides: the order of the header
// lines, and a connection closed before a single byte of reply. Every
// connection carries one request and gets the same reply, then is closed.
class RawPeer {
public:
    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void start();
    void stop();

    std::string url(std::string_view pathAndQuery) const;

    // The whole reply, status line to body; empty closes the connection
    // without answering.
    void setReply(std::string reply);
    // "HTTP/1.1 200 OK" with the body as text/plain and its length.
    static std::string okReply(std::string_view body);

    std::vector<RawRequest> requests() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
