#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace daymark {

class World;

// One running instance per home: it listens on a Unix socket in its home
// for the "daymark:" URLs that a later `daymark <url>` hands over, so that
// a link opened on the desktop reaches the window already open.
//
// The socket is the user's only (mode 0600 in the 0700 home, and a peer of
// another user is turned away by its credentials). Each connection carries
// one line: a "daymark:" URL of at most kMaxLineLength bytes without
// control characters, answered "ok" or "no"; anything else is dropped.
class InstanceSocket {
public:
    static constexpr const char* kSocketName = "daymark.sock";
    static constexpr std::size_t kMaxLineLength = 4096;
    // Real seconds a peer has to send its line, and a sender to hear back.
    static constexpr int kPeerTimeoutMs = 5000;

    using Handler = std::function<void(const std::string& url)>;

    enum class SendResult { Delivered, Refused, NoInstance };

    // "<home>/daymark.sock".
    static std::string socketPath(const std::string& home);
    // Whether a line would be taken: "daymark:", short, no control bytes.
    static bool isAcceptableURL(const std::string& line);

    // Hands the URL to the instance listening at path.
    static SendResult sendURL(const std::string& path, const std::string& url);

    // Listens at path, calling handler on the listening thread for every
    // URL taken. False (and nothing listens) when the path is too long,
    // another instance listens there already, or the socket cannot be made.
    static std::unique_ptr<InstanceSocket> listen(const std::string& path, Handler handler);
    // The application's listener: each URL goes to the world's application
    // (UIApplication::openURL) on its main run loop.
    static std::unique_ptr<InstanceSocket> listenForApplication(World& world);

    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    const std::string& path() const { return m_path; }

private:
    InstanceSocket(std::string path, int listenFd, Handler handler);
    void serve();
    void answer(int connection);

    std::string m_path;
    int m_listenFd { -1 };
    int m_wakeRead { -1 };
    int m_wakeWrite { -1 };
    Handler m_handler;
    std::thread m_thread;
};

}
