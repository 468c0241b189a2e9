#pragma once

#include "platform/foundation/Value.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace daymark {

class World;

// One running instance per home: it listens on a Unix socket in its home
// for the "daymark:" URLs that a later `daymark <url>` hands over, so that
// a link opened on the desktop reaches the window already open, and for
// pushes, which only the push channel may bring.
//
// The socket is the user's only (mode 0600 in the 0700 home, and a peer of
// another user is turned away by its credentials). Each connection carries
// one line of at most kMaxLineLength bytes without control characters,
// answered "ok" or "no":
//   - a "daymark:" URL, a link like any other the desktop opens: whoever
//     opened it (a web page, another program) chose its text, so it goes
//     to the application as a link and never becomes a push;
//   - "push <token> <JSON object>": a push, taken only with the token that
//     the listener wrote at its start into the home (kPushTokenName, 0600,
//     a new one at every launch). Reading it takes a process of the user's
//     own; a link handed to `daymark <url>` has no way to it.
//   - "show": a later plain `daymark` on the same home, which hands over
//     to this instance instead of starting a second one on the same store;
//     the window comes forward.
// Anything else is dropped.
//
// The home itself is claimed before anything of it is opened (HomeClaim,
// a lock that the kernel lets go with the process), so that two starts at
// the same moment cannot both become the running instance; the one that
// holds it listens at once, and keeps what is handed over until its window
// is up (listenForHome, deliverToApplication). A sender talks only to a
// listener of its own user (the listener's credentials are checked before
// anything is sent) and waits for it within a deadline, connection
// included.
class InstanceSocket {
public:
    static constexpr const char* kSocketName = "daymark.sock";
    static constexpr const char* kPushTokenName = "daymark.push-token";
    static constexpr const char* kHomeLockName = "daymark.lock";
    static constexpr const char* kShowLine = "show";
    static constexpr std::size_t kMaxLineLength = 4096;
    // Real seconds a peer has to send its line, and a sender to be taken
    // and hear back.
    static constexpr int kPeerTimeoutMs = 5000;
    // How long a start waits for the holder of its home to listen or to
    // let the home go: a holder listens as soon as it holds the home, but
    // a loaded machine may keep it from getting there, and a holder that is
    // closing lets go only once its store is closed.
    static constexpr int kHolderTimeoutMs = 30000;

    using LinkHandler = std::function<void(const std::string& url)>;
    using PushHandler = std::function<void(const Value& payload)>;
    using ShowHandler = std::function<void()>;

    // NoAnswer: a listener is there but did not take the line and answer
    // within the deadline (stopped, hung, or busy). NoInstance: no listener
    // of this user's is there.
    enum class SendResult { Delivered, Refused, NoAnswer, NoInstance };

    // The running instance's hold on its home: an exclusive lock on
    // "<home>/daymark.lock", kept until the claim goes or the process ends,
    // however it ends. The lock is taken only on a regular file of this
    // user's (never through a symbolic link); anything else at that path,
    // and a lock the file system cannot take, fail the claim, with the
    // reason.
    class HomeClaim {
    public:
        enum class State { Held, HeldByAnother, Failed };
        // Makes the home (0700) when it is missing; refuses a home that is
        // not this user's (makeOwnHome).
        static HomeClaim claim(const std::string& home);
        HomeClaim(HomeClaim&& other) noexcept;
        HomeClaim& operator=(HomeClaim&& other) noexcept;
        HomeClaim(const HomeClaim&) = delete;
        HomeClaim& operator=(const HomeClaim&) = delete;
        ~HomeClaim();
        State state() const { return m_state; }
        // Why a failed claim failed.
        const std::string& problem() const { return m_problem; }

    private:
        HomeClaim(State state, int fd, std::string problem = {});
        State m_state { State::Failed };
        int m_fd { -1 };
        std::string m_problem;
    };

    // How a start on a home came out: this process holds the home (claim
    // set), or it handed over to the one holding it (with what came of
    // that: Delivered, Refused or NoAnswer), or it can neither (Failed,
    // with the reason).
    struct Start {
        enum class Outcome { Holder, HandedOver, Failed };
        Outcome outcome { Outcome::Failed };
        SendResult handedOver { SendResult::NoInstance };
        std::optional<HomeClaim> claim;
        std::string problem;
    };
    // The real clock and pauses of a waiting start; tests give a clock of
    // their own.
    struct Waiting {
        std::function<std::chrono::steady_clock::time_point()> now;
        std::function<void(std::chrono::milliseconds)> pause;
    };
    // Claims the home when no process holds it, whatever listens at its
    // socket; otherwise hands over what this start brings (handOver sends
    // it within kPeerTimeoutMs) to the instance listening on the home.
    // While another process holds the home without listening (on its way
    // to listening, or closing) it tries both again, for up to
    // kHolderTimeoutMs, then gives up with NoAnswer.
    static Start start(const std::string& home, const std::function<SendResult()>& handOver, Waiting waiting = {});

    // What one line asks for.
    struct Message {
        enum class Kind { Link, Push, Show };
        Kind kind { Kind::Link };
        std::string url;
        Value payload;
    };

    // "<home>/daymark.sock" and "<home>/daymark.push-token".
    static std::string socketPath(const std::string& home);
    static std::string pushTokenPath(const std::string& home);
    // Whether a line would be taken as a link: "daymark:", short, no
    // control bytes.
    static bool isAcceptableURL(const std::string& line);
    // The line read against the listener's push token (empty: the listener
    // takes no pushes); none for a line that is neither a link nor a push
    // with that token and a JSON object.
    static std::optional<Message> readMessage(std::string_view line, std::string_view pushToken);

    // Each within a deadline from its call, connection included.
    // Hands the URL to the instance listening at path.
    static SendResult sendURL(const std::string& path, const std::string& url,
        std::chrono::milliseconds within = std::chrono::milliseconds(kPeerTimeoutMs));
    // Asks the instance of the home to bring its window forward.
    static SendResult sendShow(const std::string& home);
    // Hands a push payload (a dictionary) to the instance of the home, with
    // the token it wrote there (read only from a regular file of this
    // user's); NoInstance when none listens, Refused when one listens but
    // no token of it can be read.
    static SendResult sendPush(const std::string& home, const Value& payload);

    // Listens at path, calling the handlers on the listening thread for
    // every link and push taken. With a token path, a new token is written
    // there (0600) for pushes and removed when the listener goes; without
    // one, no push is taken. A path too long for a socket address is
    // reached through a descriptor of its folder, for listeners and
    // senders alike. Null (and nothing listens) when another instance
    // listens there already, something other than a socket is at the path,
    // or the socket or the token cannot be made.
    // Without a show handler, "show" is refused.
    static std::unique_ptr<InstanceSocket> listen(const std::string& path, const std::string& pushTokenPath,
        LinkHandler onLink, PushHandler onPush = nullptr, ShowHandler onShow = nullptr);
    // The running instance's listener on its home, made as soon as the
    // home is held: what it takes is kept, in order, until
    // deliverToApplication. With the held claim of the home, a socket found
    // at the path is replaced whatever listens there (the holder is the one
    // instance); without it, a live listener there keeps its place. Null,
    // with the reason in problem, when it cannot listen; `failure` then
    // holds the error number of the step that failed (ENOSPC when the disk
    // is full), 0 when none names one.
    static std::unique_ptr<InstanceSocket> listenForHome(const std::string& home, const HomeClaim* claim = nullptr,
        std::string* problem = nullptr, int* failure = nullptr);
    // From now on, and first for what was kept: each link goes to the
    // world's application (UIApplication::openURL), each push to its push
    // kit (UIApplication::deliverPush), each show to its window
    // (UIApplication::bringToFront), on its main run loop. Only for a
    // listener of listenForHome.
    void deliverToApplication(World& world);
    // listenForHome on the world's home, delivering at once.
    static std::unique_ptr<InstanceSocket> listenForApplication(World& world);

    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    const std::string& path() const { return m_path; }

private:
    // listen without looking for a live listener: the socket at path, if
    // any, is replaced.
    static std::unique_ptr<InstanceSocket> listenInPlace(const std::string& path, const std::string& pushTokenPath,
        LinkHandler onLink, PushHandler onPush, ShowHandler onShow, std::string& problem, int& error);
    InstanceSocket(std::string path, int listenFd, std::string pushTokenPath, std::string pushToken, LinkHandler onLink,
        PushHandler onPush, ShowHandler onShow);
    void serve();
    void answer(int connection);

    struct Kept;

    std::string m_path;
    std::shared_ptr<Kept> m_kept;
    std::string m_pushTokenPath;
    std::string m_pushToken;
    int m_listenFd { -1 };
    int m_wakeRead { -1 };
    int m_wakeWrite { -1 };
    LinkHandler m_onLink;
    PushHandler m_onPush;
    ShowHandler m_onShow;
    std::thread m_thread;
};

}
