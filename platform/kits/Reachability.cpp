#include "platform/kits/Reachability.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace daymark {

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool interfaceIsUp(const std::string& name)
{
    std::string state = readFile("/sys/class/net/" + name + "/operstate");
    // Tunnels and some virtual devices report "unknown" while they work.
    return state.starts_with("up") || state.starts_with("unknown");
}

unsigned long hexValue(const std::string& text)
{
    unsigned long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

bool isMobileInterface(const std::string& name)
{
    return name.starts_with("ww") || name.starts_with("rmnet") || name.starts_with("ppp");
}

// How often the state is read again where routing events cannot be heard.
constexpr auto kRecheckInterval = std::chrono::seconds(5);
// The longest wait of the watcher when it cannot be woken (no event fd).
constexpr int kWatchPollMilliseconds = 200;

// The world's view of the network: the machine's state or the simulated
// one, the started monitors, and a thread that hears routing changes.
class NetworkState {
public:
    explicit NetworkState(World& world)
        : m_world(world)
    {
        world.addShutdownHook([this] { stopWatching(); });
    }
    ~NetworkState() { stopWatching(); }

    NetworkStatus status() const
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_simulated)
                return *m_simulated;
        }
        return Reachability::machineStatus();
    }

    void simulate(std::optional<NetworkStatus> status)
    {
        {
            std::lock_guard lock(m_mutex);
            m_simulated = status;
        }
        checkForChange();
    }

    void add(const std::shared_ptr<Reachability>& monitor)
    {
        {
            std::lock_guard lock(m_mutex);
            m_monitors.push_back(monitor);
            // The new monitor's first notification tells the status as it is
            // now; a change seen while nobody listened is no later change.
            m_last = m_simulated ? *m_simulated : Reachability::machineStatus();
        }
        startWatching();
        std::weak_ptr<Reachability> weak = monitor;
        m_world.service<RunLoop>().post([this, weak] {
            if (auto alive = weak.lock())
                notify({ alive });
        });
    }

    void remove(const Reachability* monitor)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_monitors, [&](const auto& weak) {
            auto alive = weak.lock();
            return !alive || alive.get() == monitor;
        });
    }

    void checkForChange()
    {
        NetworkStatus now = status();
        {
            std::lock_guard lock(m_mutex);
            if (m_last == now || m_monitors.empty())
                return;
            m_last = now;
        }
        m_world.service<RunLoop>().post([this] {
            std::vector<std::shared_ptr<Reachability>> monitors;
            {
                std::lock_guard lock(m_mutex);
                for (const auto& weak : m_monitors) {
                    if (auto alive = weak.lock())
                        monitors.push_back(alive);
                }
            }
            notify(monitors);
        });
    }

private:
    void notify(const std::vector<std::shared_ptr<Reachability>>& monitors)
    {
        auto& center = m_world.service<NSNotificationCenter>();
        for (const auto& monitor : monitors)
            center.postNotificationName(kReachabilityChangedNotification, monitor.get());
    }

    void startWatching()
    {
        std::lock_guard lock(m_threadMutex);
        if (m_thread.joinable() || m_stopping.load())
            return;
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_thread = std::thread([this] { watch(); });
    }

    // Wakes the watcher at once through its event fd, so that a stop (the
    // end of the program above all) never waits out a poll.
    void stopWatching()
    {
        std::lock_guard lock(m_threadMutex);
        m_stopping.store(true);
        if (m_wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = write(m_wake, &one, sizeof one);
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_wake >= 0) {
            close(m_wake);
            m_wake = -1;
        }
    }

    static int openRoutingEvents()
    {
        int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0)
            return -1;
        sockaddr_nl address {};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    void watch()
    {
        int fd = openRoutingEvents();
        auto lastCheck = std::chrono::steady_clock::now();
        while (!m_stopping.load()) {
            // Routing events tell of every change, so a watcher that hears
            // them sleeps until one comes: an idle program makes no
            // wake-ups. Without them, until the next recheck; never longer
            // than a short poll when nothing can wake the watcher.
            const auto untilRecheck = std::chrono::duration_cast<std::chrono::milliseconds>(
                kRecheckInterval - (std::chrono::steady_clock::now() - lastCheck));
            int timeout = fd >= 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, untilRecheck.count()));
            if (m_wake < 0)
                timeout = timeout < 0 ? kWatchPollMilliseconds : std::min(timeout, kWatchPollMilliseconds);
            pollfd entries[2] = { { m_wake, POLLIN, 0 }, { fd, POLLIN, 0 } };
            // A negative fd is left out by poll.
            const int ready = poll(entries, 2, timeout);
            if (m_stopping.load())
                break;
            bool event = false;
            if (ready > 0 && fd >= 0 && (entries[1].revents & POLLIN)) {
                char buffer[8192];
                while (recv(fd, buffer, sizeof buffer, 0) > 0)
                    event = true;
            }
            if (event || (fd < 0 && std::chrono::steady_clock::now() - lastCheck >= kRecheckInterval)) {
                lastCheck = std::chrono::steady_clock::now();
                checkForChange();
            }
        }
        if (fd >= 0)
            close(fd);
    }

    World& m_world;
    mutable std::mutex m_mutex;
    std::optional<NetworkStatus> m_simulated;
    std::optional<NetworkStatus> m_last;
    std::vector<std::weak_ptr<Reachability>> m_monitors;
    std::mutex m_threadMutex;
    std::thread m_thread;
    std::atomic<bool> m_stopping { false };
    // Written by stopWatching to end the watcher's poll.
    int m_wake { -1 };
};

}

struct Reachability::Private { };

Reachability::Reachability(const Private&, std::string hostName)
    : m_hostName(std::move(hostName))
{
}

Reachability::~Reachability()
{
    // The world keeps only weak references, which expire with the monitor.
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(std::string hostName)
{
    return std::make_shared<Reachability>(Private {}, std::move(hostName));
}

bool Reachability::startNotifier()
{
    if (m_started)
        return true;
    m_started = true;
    World::current().service<NetworkState>().add(shared_from_this());
    return true;
}

void Reachability::stopNotifier()
{
    if (!m_started)
        return;
    m_started = false;
    World::current().service<NetworkState>().remove(this);
}

NetworkStatus Reachability::currentReachabilityStatus() const
{
    return World::current().service<NetworkState>().status();
}

NetworkStatus Reachability::statusFromRoutes(
    std::string_view ipv4Routes, std::string_view ipv6Routes, const std::function<bool(const std::string&)>& isUp)
{
    bool wifi = false;
    bool mobile = false;
    auto consider = [&](const std::string& interface) {
        if (interface.empty() || interface == "lo" || !isUp(interface))
            return;
        (isMobileInterface(interface) ? mobile : wifi) = true;
    };
    // Iface Destination Gateway Flags ...; the default route has destination
    // 00000000 and the up flag (1) set.
    std::istringstream v4 { std::string(ipv4Routes) };
    std::string line;
    std::getline(v4, line);
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags;
        if (fields >> interface >> destination >> gateway >> flags && destination == "00000000"
            && (hexValue(flags) & 0x1))
            consider(interface);
    }
    // destination, prefix length, source, source prefix, next hop, metric,
    // use, reference count, flags, interface; ::/0 is the default route.
    std::istringstream v6 { std::string(ipv6Routes) };
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, use, references, flags, interface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> use >> references
                >> flags >> interface))
            continue;
        unsigned long flagBits = hexValue(flags);
        // Up (0x1) and not a reject route (0x200).
        if (destination == std::string(32, '0') && prefix == "00" && (flagBits & 0x1) && !(flagBits & 0x200))
            consider(interface);
    }
    if (wifi)
        return ReachableViaWiFi;
    return mobile ? ReachableViaWWAN : NotReachable;
}

NetworkStatus Reachability::machineStatus()
{
    return statusFromRoutes(readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"), interfaceIsUp);
}

void Reachability::setSimulatedStatus(std::optional<NetworkStatus> status)
{
    World::current().service<NetworkState>().simulate(status);
}

}
