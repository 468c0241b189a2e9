#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

enum NetworkStatus {
    NotReachable = 0,
    ReachableViaWiFi = 1,
    ReachableViaWWAN = 2,
};

// Posted on the main run loop with the monitor that saw the change as its
// object.
inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// A network reachability monitor. The status comes from the machine's
// network state: reachable when an interface other than loopback is up and
// carries a default route; over the mobile network (WWAN) when every such
// interface is a mobile-broadband one, else as over Wi-Fi. All monitors of
// a world share that state, whatever their host; tests set it by hand.
class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static std::shared_ptr<Reachability> reachabilityWithHostName(std::string hostName);
    ~Reachability();

    // Posts the notification once on the next turn of the main loop (the
    // first answer about the host), then on every change of the status.
    bool startNotifier();
    void stopNotifier();
    NetworkStatus currentReachabilityStatus() const;
    const std::string& hostName() const { return m_hostName; }

    // The status that the routing tables give; isUp tells whether an
    // interface is up. ipv4Routes is /proc/net/route, ipv6Routes
    // /proc/net/ipv6_route.
    static NetworkStatus statusFromRoutes(std::string_view ipv4Routes, std::string_view ipv6Routes,
        const std::function<bool(const std::string&)>& isUp);
    static NetworkStatus machineStatus();

    // Tests: the status until cleared with std::nullopt, instead of the
    // machine's; started monitors of the current world hear the change.
    static void setSimulatedStatus(std::optional<NetworkStatus> status);

    struct Private;
    Reachability(const Private&, std::string hostName);

private:
    std::string m_hostName;
    bool m_started { false };
};

}
