#pragma once

#include <string>

namespace daymark::test {

// A host on 127.0.0.1 that takes connections and never says a word: the
// kernel completes them on the listening socket, nobody accepts or reads,
// so a client waits until its own time-out. Closed with the object.
class SilentPeer {
public:
    SilentPeer();
    ~SilentPeer();
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    // "127.0.0.1:port": the value a server host setting takes.
    std::string host() const;
    // Waits until a client has connected (its connection waits, never
    // taken); false when none did within the bound, which only ends a
    // broken case.
    bool waitForClient(int boundSeconds = 120) const;

private:
    int m_listener { -1 };
    int m_port { 0 };
};

// "127.0.0.1:port" of a port that was just free and that nobody listens on:
// a connection there is refused.
std::string refusingHost();

}
