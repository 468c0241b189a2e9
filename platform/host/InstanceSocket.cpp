#include "platform/host/InstanceSocket.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/host/UIApplication.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace daymark {

namespace {

// The Unix socket address of a path, whatever its length: a path too long
// for an address (a home deep in the file system) is reached through a
// descriptor of its folder, "/proc/self/fd/<n>/<name>", which the kernel
// resolves like the path itself. The folder stays open while the address
// is used.
class SocketAddress {
public:
    explicit SocketAddress(const std::string& path)
    {
        m_address.sun_family = AF_UNIX;
        if (fits(path)) {
            std::memcpy(m_address.sun_path, path.data(), path.size());
            m_valid = true;
            return;
        }
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size())
            return;
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return;
        const std::string shorter = "/proc/self/fd/" + std::to_string(m_folder) + path.substr(slash);
        if (!fits(shorter))
            return;
        std::memcpy(m_address.sun_path, shorter.data(), shorter.size());
        m_valid = true;
    }
    ~SocketAddress()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool valid() const { return m_valid; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t size() const { return sizeof(m_address); }

private:
    bool fits(const std::string& path) const { return !path.empty() && path.size() < sizeof(m_address.sun_path); }

    sockaddr_un m_address {};
    int m_folder { -1 };
    bool m_valid { false };
};

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point peerDeadline()
{
    return SteadyClock::now() + std::chrono::milliseconds(InstanceSocket::kPeerTimeoutMs);
}

int remainingMs(SteadyClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool peerIsThisUser(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

// A connection, within the deadline, to a listener of this user's at path
// (its credentials are those it had when it began to listen); -1 with
// NoInstance when nothing of this user's listens there, or with NoAnswer
// when a listener did not take the connection in time (its queue stays
// full while it is stopped or hung).
int connectTo(const std::string& path, SteadyClock::time_point deadline, InstanceSocket::SendResult& failure)
{
    failure = InstanceSocket::SendResult::NoInstance;
    const SocketAddress address(path);
    if (!address.valid())
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    while (true) {
        // A blocking connect to a full queue waits for room for as long as
        // the send time-out, then fails with EAGAIN.
        const int left = remainingMs(deadline);
        timeval timeout { left / 1000, (left % 1000) * 1000 };
        if (left == 0 || ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0) {
            failure = InstanceSocket::SendResult::NoAnswer;
            break;
        }
        if (::connect(fd, address.get(), address.size()) == 0) {
            if (peerIsThisUser(fd))
                return fd;
            break;
        }
        if (errno == EAGAIN) {
            failure = InstanceSocket::SendResult::NoAnswer;
            break;
        }
        if (errno != EINTR)
            break;
    }
    ::close(fd);
    return -1;
}

// Reads up to a line feed within the deadline; false when the peer sent
// more than `limit` bytes before it, closed early or took too long.
bool readLine(int fd, std::size_t limit, std::string& line, SteadyClock::time_point deadline = peerDeadline())
{
    char buffer[512];
    while (true) {
        pollfd waiting { fd, POLLIN, 0 };
        int ready = ::poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        line.append(buffer, static_cast<std::size_t>(got));
        auto end = line.find('\n');
        if (end != std::string::npos) {
            line.resize(end);
            return line.size() <= limit;
        }
        if (line.size() > limit)
            return false;
    }
}

// The whole text to a socket (a peer gone is no signal) or a file.
bool sendAll(int fd, const std::string& text, bool toSocket = true)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = toSocket ? ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL)
                             : ::write(fd, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

constexpr std::string_view kPushWord = "push ";
constexpr std::size_t kPushTokenBytes = 32;

bool hasNoControlBytes(std::string_view line)
{
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// Compares every byte whatever the first difference, so that the time an
// answer takes tells nothing about the token.
bool sameToken(std::string_view given, std::string_view token)
{
    if (given.size() != token.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

// 32 bytes from the kernel's generator, as lower-case hexadecimal.
std::string newPushToken()
{
    return randomHex(kPushTokenBytes);
}

// The token file written whole and the user's only before it takes its
// name: a reader finds the old token or the new one, never a part.
// Writes the token (0600) at path; 0, or the error number of the step
// that failed (ENOSPC on a full disk).
int writePushToken(const std::string& path, const std::string& token)
{
    const std::string temporary = path + ".new";
    int fd = openPrivateFile(temporary, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    errno = 0;
    if (!sendAll(fd, token, false) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error)
        ::unlink(temporary.c_str());
    return error;
}

// The token only from a regular file of this user's: one that another
// user put there would be a token of theirs.
std::string readPushToken(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status { };
    std::string token(2 * kPushTokenBytes + 1, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
        do
            got = ::read(fd, token.data(), token.size());
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    if (got < 0)
        return {};
    token.resize(static_cast<std::size_t>(got));
    token = token.substr(0, token.find('\n'));
    return token.size() == 2 * kPushTokenBytes ? token : std::string();
}

}

std::string InstanceSocket::socketPath(const std::string& home)
{
    return home + "/" + kSocketName;
}

std::string InstanceSocket::pushTokenPath(const std::string& home)
{
    return home + "/" + kPushTokenName;
}

bool InstanceSocket::isAcceptableURL(const std::string& line)
{
    return line.size() <= kMaxLineLength && line.rfind("daymark:", 0) == 0 && hasNoControlBytes(line);
}

std::optional<InstanceSocket::Message> InstanceSocket::readMessage(std::string_view line, std::string_view pushToken)
{
    if (line.size() > kMaxLineLength || !hasNoControlBytes(line))
        return std::nullopt;
    if (line.starts_with("daymark:"))
        return Message { Message::Kind::Link, std::string(line), Value() };
    if (line == kShowLine)
        return Message { Message::Kind::Show, {}, Value() };
    if (pushToken.empty() || !line.starts_with(kPushWord))
        return std::nullopt;
    const std::string_view rest = line.substr(kPushWord.size());
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || !sameToken(rest.substr(0, space), pushToken))
        return std::nullopt;
    auto payload = Value::fromJson(rest.substr(space + 1));
    if (!payload || !payload->isDictionary())
        return std::nullopt;
    return Message { Message::Kind::Push, {}, std::move(*payload) };
}

namespace {

// One line and its answer within the deadline; "no" is a refusal, no
// answer at all (or a garbled one) is none.
InstanceSocket::SendResult sendLine(
    const std::string& path, const std::string& line, SteadyClock::time_point deadline = peerDeadline())
{
    InstanceSocket::SendResult failure;
    int fd = connectTo(path, deadline, failure);
    if (fd < 0)
        return failure;
    // The answer is read even when the line did not all go: an instance
    // that refuses a line past its limit says "no" and closes before the
    // rest is written, and that refusal waits in this socket.
    std::string reply;
    sendAll(fd, line + "\n");
    bool answered = readLine(fd, 16, reply, deadline);
    ::close(fd);
    if (answered && reply == "ok")
        return InstanceSocket::SendResult::Delivered;
    return answered && reply == "no" ? InstanceSocket::SendResult::Refused : InstanceSocket::SendResult::NoAnswer;
}

}

InstanceSocket::SendResult InstanceSocket::sendURL(
    const std::string& path, const std::string& url, std::chrono::milliseconds within)
{
    return sendLine(path, url, SteadyClock::now() + within);
}

InstanceSocket::SendResult InstanceSocket::sendShow(const std::string& home)
{
    return sendLine(socketPath(home), kShowLine);
}

InstanceSocket::Start InstanceSocket::start(
    const std::string& home, const std::function<SendResult()>& handOver, Waiting waiting)
{
    if (!waiting.now)
        waiting.now = [] { return SteadyClock::now(); };
    if (!waiting.pause)
        waiting.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    const auto deadline = waiting.now() + std::chrono::milliseconds(kHolderTimeoutMs);
    while (true) {
        // The lock first: only its holder is the running instance, and
        // whatever listens while no one holds it (a stray listener, one
        // that takes connections and never reads) is no instance to wait
        // for.
        auto claim = HomeClaim::claim(home);
        if (claim.state() == HomeClaim::State::Held)
            return Start { Start::Outcome::Holder, SendResult::NoInstance, std::move(claim), {} };
        if (claim.state() == HomeClaim::State::Failed)
            return Start { Start::Outcome::Failed, SendResult::NoInstance, std::nullopt, claim.problem() };
        if (SendResult result = handOver(); result != SendResult::NoInstance)
            return Start { Start::Outcome::HandedOver, result, std::nullopt, {} };
        if (waiting.now() >= deadline)
            return Start { Start::Outcome::HandedOver, SendResult::NoAnswer, std::nullopt, {} };
        waiting.pause(std::chrono::milliseconds(50));
    }
}

InstanceSocket::HomeClaim::HomeClaim(State state, int fd, std::string problem)
    : m_state(state)
    , m_fd(fd)
    , m_problem(std::move(problem))
{
}

InstanceSocket::HomeClaim::HomeClaim(HomeClaim&& other) noexcept
    : m_state(other.m_state)
    , m_fd(std::exchange(other.m_fd, -1))
    , m_problem(std::move(other.m_problem))
{
}

InstanceSocket::HomeClaim& InstanceSocket::HomeClaim::operator=(HomeClaim&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_state = other.m_state;
        m_fd = std::exchange(other.m_fd, -1);
        m_problem = std::move(other.m_problem);
    }
    return *this;
}

InstanceSocket::HomeClaim::~HomeClaim()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

InstanceSocket::HomeClaim InstanceSocket::HomeClaim::claim(const std::string& home)
{
    std::string problem;
    if (!makeOwnHome(home, problem))
        return HomeClaim(State::Failed, -1, problem);
    const std::string path = home + "/" + kHomeLockName;
    // Never through a link, so that the lock cannot be made to change, or
    // make, a file elsewhere; without waiting, should it be a pipe.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return HomeClaim(State::Failed, -1, path + " is a symbolic link");
        if (error == EISDIR)
            return HomeClaim(State::Failed, -1, path + " is a folder");
        return HomeClaim(State::Failed, -1, "cannot open " + path + ": " + std::strerror(error));
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        problem = path + " is not a regular file";
    else if (status.st_uid != ::geteuid())
        problem = path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    else if ((status.st_mode & 07777) != kPrivateFileMode)
        ::fchmod(fd, kPrivateFileMode);
    if (!problem.empty()) {
        ::close(fd);
        return HomeClaim(State::Failed, -1, problem);
    }
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return HomeClaim(State::HeldByAnother, -1);
        return HomeClaim(State::Failed, -1, "cannot lock " + path + ": " + std::strerror(error));
    }
    return HomeClaim(State::Held, fd);
}

InstanceSocket::SendResult InstanceSocket::sendPush(const std::string& home, const Value& payload)
{
    const std::string token = readPushToken(pushTokenPath(home));
    if (token.empty()) {
        // An instance that wrote no token takes no pushes.
        SendResult failure;
        int live = connectTo(socketPath(home), peerDeadline(), failure);
        if (live < 0)
            return failure;
        ::close(live);
        return SendResult::Refused;
    }
    return sendLine(socketPath(home), std::string(kPushWord) + token + " " + payload.toJson());
}

std::unique_ptr<InstanceSocket> InstanceSocket::listen(const std::string& path, const std::string& pushTokenPath,
    LinkHandler onLink, PushHandler onPush, ShowHandler onShow)
{
    // A socket file that no one of this user's answers on is left from an
    // instance that ended without cleaning up (or was put there by another
    // user); one that answers belongs to a live one.
    SendResult failure;
    if (int live = connectTo(path, peerDeadline(), failure); live >= 0 || failure == SendResult::NoAnswer) {
        if (live >= 0)
            ::close(live);
        return nullptr;
    }
    std::string problem;
    int error = 0;
    auto listener
        = listenInPlace(path, pushTokenPath, std::move(onLink), std::move(onPush), std::move(onShow), problem, error);
    if (!listener)
        NSLog("Instance socket: %@", problem);
    return listener;
}

std::unique_ptr<InstanceSocket> InstanceSocket::listenInPlace(const std::string& path, const std::string& pushTokenPath,
    LinkHandler onLink, PushHandler onPush, ShowHandler onShow, std::string& problem, int& error)
{
    error = 0;
    // Whatever socket is at the path goes; anything else there is not the
    // program's to remove.
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            problem = path + (S_ISDIR(status.st_mode) ? " is a folder" : " is not a socket");
            return nullptr;
        }
        ::unlink(path.c_str());
    }
    const SocketAddress address(path);
    if (!address.valid()) {
        problem = "no socket address reaches " + path;
        return nullptr;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        problem = std::string("cannot make a socket: ") + std::strerror(error);
        return nullptr;
    }
    // Made with the user's bits only, so that no other user ever sees it
    // writable, not even between bind and chmod.
    mode_t previous = ::umask(0177);
    int bound = ::bind(fd, address.get(), address.size());
    ::umask(previous);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        error = errno;
        problem = "cannot listen at " + path + ": " + std::strerror(error);
        ::close(fd);
        if (bound == 0)
            ::unlink(path.c_str());
        return nullptr;
    }
    // The token is in place before the first connection is answered.
    std::string token;
    if (!pushTokenPath.empty()) {
        token = newPushToken();
        error = token.empty() ? EIO : writePushToken(pushTokenPath, token);
        if (error) {
            problem = "cannot write the push token at " + pushTokenPath + ": " + std::strerror(error);
            ::close(fd);
            ::unlink(path.c_str());
            return nullptr;
        }
    }
    return std::unique_ptr<InstanceSocket>(
        new InstanceSocket(path, fd, pushTokenPath.empty() ? std::string() : pushTokenPath, token, std::move(onLink),
            std::move(onPush), std::move(onShow)));
}

// What the listener took, kept in order until there is somewhere to take
// it to; then taken there, in order, as it comes.
struct InstanceSocket::Kept {
    std::mutex mutex;
    std::vector<Message> messages;
    std::function<void(const Message&)> target;

    void take(Message message)
    {
        std::lock_guard lock(mutex);
        if (target)
            target(message);
        else
            messages.push_back(std::move(message));
    }
};

std::unique_ptr<InstanceSocket> InstanceSocket::listenForHome(
    const std::string& home, const HomeClaim* claim, std::string* problem, int* failure)
{
    if (failure)
        *failure = 0;
    auto kept = std::make_shared<Kept>();
    LinkHandler onLink = [kept](const std::string& url) { kept->take(Message { Message::Kind::Link, url, Value() }); };
    PushHandler onPush = [kept](const Value& payload) { kept->take(Message { Message::Kind::Push, {}, payload }); };
    ShowHandler onShow = [kept] { kept->take(Message { Message::Kind::Show, {}, Value() }); };
    std::unique_ptr<InstanceSocket> listener;
    if (claim && claim->state() == HomeClaim::State::Held) {
        // The holder of the home is the one instance: a listener found at
        // its socket is none, whatever it answers.
        std::string why;
        int error = 0;
        listener = listenInPlace(
            socketPath(home), pushTokenPath(home), std::move(onLink), std::move(onPush), std::move(onShow), why, error);
        if (!listener && problem)
            *problem = why;
        if (!listener && failure)
            *failure = error;
    } else {
        listener
            = listen(socketPath(home), pushTokenPath(home), std::move(onLink), std::move(onPush), std::move(onShow));
        if (!listener && problem)
            *problem = "another instance listens at " + socketPath(home);
    }
    if (listener)
        listener->m_kept = std::move(kept);
    return listener;
}

void InstanceSocket::deliverToApplication(World& world)
{
    if (!m_kept)
        return;
    World* target = &world;
    std::lock_guard lock(m_kept->mutex);
    m_kept->target = [target](const Message& message) {
        target->service<RunLoop>().post([target, message] {
            UIApplication& application = target->service<UIApplication>();
            switch (message.kind) {
            case Message::Kind::Link:
                application.openURL(message.url);
                break;
            case Message::Kind::Push:
                application.deliverPush(message.payload);
                break;
            case Message::Kind::Show:
                application.bringToFront();
                break;
            }
        });
    };
    for (const auto& message : m_kept->messages)
        m_kept->target(message);
    m_kept->messages.clear();
}

std::unique_ptr<InstanceSocket> InstanceSocket::listenForApplication(World& world)
{
    auto listener = listenForHome(world.home());
    if (listener)
        listener->deliverToApplication(world);
    return listener;
}

InstanceSocket::InstanceSocket(std::string path, int listenFd, std::string pushTokenPath, std::string pushToken,
    LinkHandler onLink, PushHandler onPush, ShowHandler onShow)
    : m_path(std::move(path))
    , m_pushTokenPath(std::move(pushTokenPath))
    , m_pushToken(std::move(pushToken))
    , m_listenFd(listenFd)
    , m_onLink(std::move(onLink))
    , m_onPush(std::move(onPush))
    , m_onShow(std::move(onShow))
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        m_wakeRead = wake[0];
        m_wakeWrite = wake[1];
    }
    m_thread = std::thread([this] { serve(); });
}

InstanceSocket::~InstanceSocket()
{
    if (m_wakeWrite >= 0) {
        char stop = 's';
        [[maybe_unused]] ssize_t n = ::write(m_wakeWrite, &stop, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
    // A token left behind would outlive the listener that knew it; the next
    // launch writes a new one anyway.
    if (!m_pushTokenPath.empty() && readPushToken(m_pushTokenPath) == m_pushToken)
        ::unlink(m_pushTokenPath.c_str());
    for (int fd : { m_wakeRead, m_wakeWrite }) {
        if (fd >= 0)
            ::close(fd);
    }
}

void InstanceSocket::serve()
{
    while (true) {
        pollfd waiting[2] = { { m_listenFd, POLLIN, 0 }, { m_wakeRead, POLLIN, 0 } };
        int ready = ::poll(waiting, m_wakeRead >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (waiting[1].revents & POLLIN))
            return;
        if (!(waiting[0].revents & POLLIN))
            continue;
        int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void InstanceSocket::answer(int connection)
{
    if (!peerIsThisUser(connection))
        return;
    std::string line;
    std::optional<Message> message;
    if (readLine(connection, kMaxLineLength, line))
        message = readMessage(line, m_onPush ? std::string_view(m_pushToken) : std::string_view());
    if (!message || (message->kind == Message::Kind::Show && !m_onShow)) {
        sendAll(connection, "no\n");
        return;
    }
    if (message->kind == Message::Kind::Push)
        m_onPush(message->payload);
    else if (message->kind == Message::Kind::Show)
        m_onShow();
    else if (m_onLink)
        m_onLink(message->url);
    sendAll(connection, "ok\n");
}

}
