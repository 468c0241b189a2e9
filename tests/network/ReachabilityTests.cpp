/*
 * Checks how routing tables become a network status, and when monitors post that status as
 * notifications. The route test feeds hand-built table text to a static parser and needs neither a
 * run loop nor a network. The fixture tests set a simulated status that the monitors share, run
 * the main loop until it is idle, then compare what the observer recorded. Nothing is recorded
 * until the loop runs, so an expectation placed before that step sees only older entries.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/Reachability.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace daymark {
namespace {

constexpr const char* kRouteHeader
    = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Builds one tab-separated row in the column order of kRouteHeader. The mask stays zero for any
// destination, so a local network row differs from a default route only in its destination and
// flags.
std::string ipv4Route(const std::string& interface, const std::string& destination, const std::string& flags)
{
    return interface + "\t" + destination + "\t0101A8C0\t" + flags + "\t0\t0\t100\t00000000\t0\t0\t0\n";
}

// The IPv6 table has no header and another order: fields are parted by blanks, the prefix length
// follows the destination, and the flags and interface come last. Numbers are hexadecimal, so the
// prefix "40" means 64 bits.
std::string ipv6Route(const std::string& interface, const std::string& destination, const std::string& prefix,
    const std::string& flags)
{
    return destination + " " + prefix + " 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
        + "00000400 00000000 00000000 " + flags + " " + interface + "\n";
}

// A status needs both an up interface and a usable default route. Flags 0003 and 0002 differ in
// the lowest bit, which marks the route as up, so the second gives NotReachable even though eth0
// is up. The IPv6 reject route has that bit set as well and still must not count.
TEST(ReachabilityRoutes, StatusFollowsAnInterfaceThatIsUpWithADefaultRoute)
{
    // An IPv6 address is written as 32 hex digits without colons; all zeros with prefix 00 is the
    // default route.
    const std::string zero(32, '0');
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        // Interfaces that the isUp callback reports as up. This is independent of the route flags,
        // so a case can have a good route on an interface that is down.
        std::vector<std::string> up;
        NetworkStatus status;
    };
    // With both a mobile and a wired route the result is Wi-Fi, although the mobile row comes
    // first, so the order of rows must not decide. Malformed rows are skipped rather than taken
    // for a route.
    const std::vector<Case> cases = {
        { "nothing", kRouteHeader, "", {}, NotReachable },
        { "wired default route", kRouteHeader + ipv4Route("eth0", "00000000", "0003"), "", { "eth0" },
            ReachableViaWiFi },
        { "wireless default route", kRouteHeader + ipv4Route("wlp2s0", "00000000", "0003"), "", { "wlp2s0" },
            ReachableViaWiFi },
        { "interface down", kRouteHeader + ipv4Route("eth0", "00000000", "0003"), "", {}, NotReachable },
        { "route not up", kRouteHeader + ipv4Route("eth0", "00000000", "0002"), "", { "eth0" }, NotReachable },
        { "only a local network", kRouteHeader + ipv4Route("eth0", "0000A8C0", "0001"), "", { "eth0" },
            NotReachable },
        { "loopback", kRouteHeader + ipv4Route("lo", "00000000", "0003"), "", { "lo" }, NotReachable },
        { "mobile broadband", kRouteHeader + ipv4Route("wwan0", "00000000", "0003"), "", { "wwan0" },
            ReachableViaWWAN },
        { "mobile and wired", kRouteHeader + ipv4Route("wwan0", "00000000", "0003") + ipv4Route("eth0", "00000000", "0003"),
            "", { "wwan0", "eth0" }, ReachableViaWiFi },
        { "IPv6 default route", kRouteHeader, ipv6Route("eth0", zero, "00", "00000003"), { "eth0" },
            ReachableViaWiFi },
        { "IPv6 reject route", kRouteHeader, ipv6Route("eth0", zero, "00", "00200201"), { "eth0" }, NotReachable },
        { "IPv6 prefix route", kRouteHeader, ipv6Route("eth0", "fd000000000000000000000000000000", "40", "00000001"),
            { "eth0" }, NotReachable },
        { "IPv6 mobile", kRouteHeader, ipv6Route("rmnet0", zero, "00", "00000003"), { "rmnet0" }, ReachableViaWWAN },
        { "garbled lines", std::string(kRouteHeader) + "eth0\n\n\t\t\n", "xyz\n", { "eth0" }, NotReachable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto isUp = [&](const std::string& name) { return std::find(c.up.begin(), c.up.end(), name) != c.up.end(); };
        EXPECT_EQ(Reachability::statusFromRoutes(c.ipv4, c.ipv6, isUp), c.status);
    }
}

class ReachabilityTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        // The tests pump the main loop from their own thread, so that thread has to be the main
        // one before any monitor is started.
        RunLoop::main().becomeMainThread();
        NSNotificationCenter::defaultCenter().addObserver(
            this, kReachabilityChangedNotification, [this](const NSNotification& notification) {
                // The notification carries no status here; the monitor is asked at delivery time,
                // so the recorded status is the one current when the loop ran.
                auto* monitor = static_cast<const Reachability*>(notification.object);
                heard.push_back({ monitor, monitor->currentReachabilityStatus() });
            });
    }
    // The callback captures the fixture, which is destroyed after each test, while the default
    // center lives on. Without the removal a later notification would write into a dead object.
    void TearDown() override { NSNotificationCenter::defaultCenter().removeObserver(this); }

    // The pointer only identifies the sender and owns nothing. Equality lets whole vectors be
    // compared, and PrintTo makes GoogleTest show readable entries when they differ.
    struct Heard {
        const Reachability* monitor;
        NetworkStatus status;
        bool operator==(const Heard&) const = default;
        friend void PrintTo(const Heard& heard, std::ostream* out)
        {
            *out << "{" << heard.monitor << ", " << heard.status << "}";
        }
    };
    // Entries stay in order of arrival, so a comparison checks sender, status, count and order at
    // once. Tests clear it to look at one step alone.
    std::vector<Heard> heard;
};

TEST_F(ReachabilityTest, MonitorsAnnounceTheFirstAnswerAndEveryChange)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    auto first = Reachability::reachabilityWithHostName("www.daymark.invalid");
    EXPECT_EQ(first->hostName(), "www.daymark.invalid");
    EXPECT_EQ(first->currentReachabilityStatus(), ReachableViaWiFi);
    EXPECT_TRUE(first->startNotifier());
    // Starting twice succeeds but must not register twice: the loop below yields a single entry.
    EXPECT_TRUE(first->startNotifier());
    EXPECT_TRUE(heard.empty()) << "the first answer comes on the main loop";
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, (std::vector<Heard> { { first.get(), ReachableViaWiFi } }));

    struct Step {
        const char* name;
        NetworkStatus status;
        bool announced;
    };
    // Each step is judged against the status left by the one before, the first against Wi-Fi.
    // Setting the mobile network a second time is therefore silent; reordering the rows changes
    // which ones are announced.
    const Step steps[] = {
        { "to the mobile network", ReachableViaWWAN, true },
        { "no change", ReachableViaWWAN, false },
        { "lost", NotReachable, true },
        { "back on Wi-Fi", ReachableViaWiFi, true },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        heard.clear();
        Reachability::setSimulatedStatus(step.status);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(first->currentReachabilityStatus(), step.status);
        if (step.announced)
            EXPECT_EQ(heard, (std::vector<Heard> { { first.get(), step.status } }));
        else
            EXPECT_TRUE(heard.empty());
    }
}

TEST_F(ReachabilityTest, EveryStartedMonitorIsTheObjectOfItsOwnNotification)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    auto web = Reachability::reachabilityWithHostName("www.daymark.invalid");
    auto sync = Reachability::reachabilityWithHostName("sync.daymark.invalid");
    // Never started, so it must be absent from every recorded list.
    auto idle = Reachability::reachabilityWithHostName("api.daymark.invalid");
    web->startNotifier();
    sync->startNotifier();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, (std::vector<Heard> { { web.get(), ReachableViaWiFi }, { sync.get(), ReachableViaWiFi } }));

    heard.clear();
    Reachability::setSimulatedStatus(NotReachable);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, (std::vector<Heard> { { web.get(), NotReachable }, { sync.get(), NotReachable } }));
    EXPECT_EQ(idle->currentReachabilityStatus(), NotReachable) << "an unstarted monitor still answers";

    // A stopped monitor and a released one hear nothing more.
    heard.clear();
    web->stopNotifier();
    // This monitor is released without being stopped, so its destruction alone has to end its
    // notifications.
    sync.reset();
    Reachability::setSimulatedStatus(ReachableViaWWAN);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(heard.empty());

    // A restart counts as a new first answer: it announces the mobile status that was set while
    // the monitor was stopped.
    web->startNotifier();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, (std::vector<Heard> { { web.get(), ReachableViaWWAN } }));
}

TEST_F(ReachabilityTest, ChangesBeforeAMonitorStartsAreNotAnnouncedTwice)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    auto early = Reachability::reachabilityWithHostName("www.daymark.invalid");
    early->startNotifier();
    RunLoop::main().runUntilIdle();
    early->stopNotifier();
    // The status changes while no monitor is running. It must still be remembered: if Wi-Fi were
    // kept as the last known status, setting NotReachable again below would look like a change and
    // the late monitor would announce twice.
    Reachability::setSimulatedStatus(NotReachable);
    RunLoop::main().runUntilIdle();

    heard.clear();
    auto late = Reachability::reachabilityWithHostName("www.daymark.invalid");
    late->startNotifier();
    RunLoop::main().runUntilIdle();
    Reachability::setSimulatedStatus(NotReachable);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard, (std::vector<Heard> { { late.get(), NotReachable } }));
}

TEST_F(ReachabilityTest, WithoutSimulationTheMachineDecides)
{
    Reachability::setSimulatedStatus(NotReachable);
    // An empty optional ends the simulation, so the earlier NotReachable must not linger. The
    // expected value is read from the machine, since it differs from one to the next.
    Reachability::setSimulatedStatus(std::nullopt);
    auto monitor = Reachability::reachabilityWithHostName("www.daymark.invalid");
    NetworkStatus machine = Reachability::machineStatus();
    EXPECT_EQ(monitor->currentReachabilityStatus(), machine);
}

}
}
