#pragma once

#include <chrono>
#include <httplib.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace daymark::test {

// Binds a fake's server to 127.0.0.1 (or another loopback address) at an
// ephemeral port, sending without
// delay, and runs its
// accept loop on a thread of its own; answers the port. Returns once the
// loop runs: the socket listens from the bind on, so clients may connect
// at once, but a stop() that came before the loop would find nothing to
// stop, and the loop would then wait for a connection for ever.
inline int startOnLoopback(
    httplib::Server& server, std::thread& thread, const std::string& who, const std::string& address = "127.0.0.1")
{
    // A reply goes out as its header and then its body; with Nagle's
    // algorithm the body's last part would wait for the client to
    // acknowledge the header, which a kept connection does late.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port(address);
    if (port <= 0)
        throw std::runtime_error(who + ": cannot listen on " + address);
    thread = std::thread([&server] { server.listen_after_bind(); });
    // The library offers no signal for the loop's start; its flag is polled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(who + ": the server did not start");
        std::this_thread::yield();
    }
    return port;
}

}
