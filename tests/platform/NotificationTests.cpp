/*
 * Pins down how the notification center delivers, registers and removes. A post runs its observers
 * on the posting thread before it returns, in the order they registered, and a removal counts from
 * that moment, even in the middle of a post. Observers are keyed by the address of an owner, so
 * the tests use plain local or static integers whose values do not matter. The last tests cross
 * threads: a removal waits for a delivery running elsewhere, and posts may mix with registrations.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestWorld.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

class NotificationTest : public test::WorldTest {
protected:
    NSNotificationCenter& center() { return NSNotificationCenter::defaultCenter(); }
};

TEST_F(NotificationTest, DeliveryIsSynchronousOnThePostingThreadInRegistrationOrder)
{
    int owner = 0;
    std::vector<std::pair<std::string, std::thread::id>> calls;
    // The second half of the test delivers on a worker thread, so the observers append under a
    // lock.
    std::mutex callsMutex;
    for (const char* observer : { "first", "second", "third" }) {
        center().addObserver(&owner, "refreshListView", [&, observer](const NSNotification& notification) {
            EXPECT_EQ(notification.name, "refreshListView");
            std::lock_guard lock(callsMutex);
            calls.emplace_back(observer, std::this_thread::get_id());
        });
    }
    center().postNotificationName("refreshListView");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, "first");
    EXPECT_EQ(calls[2].first, "third");
    for (const auto& call : calls)
        EXPECT_EQ(call.second, std::this_thread::get_id());

    calls.clear();
    // Written by the worker and read after the join, which orders the two without a lock.
    std::thread::id poster;
    std::thread worker([&] {
        poster = std::this_thread::get_id();
        center().postNotificationName("refreshListView");
        // Delivered before the post returned.
        std::lock_guard lock(callsMutex);
        // Checked inside the worker, right after its post: a center that handed delivery to
        // another thread or to a run loop could still show fewer than 3 calls here.
        EXPECT_EQ(calls.size(), 3u);
    });
    worker.join();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls)
        EXPECT_EQ(call.second, poster);
}

TEST_F(NotificationTest, RemovalTakesEffectAtOnceEvenDuringDelivery)
{
    // One row of the table: setUp registers the observers, then "n" is posted twice, and the log
    // of each post is compared with its own list. The second list shows what a removal or addition
    // made during the first post left behind.
    struct Case {
        std::string name;
        // Registers observers that append to the log; returns nothing.
        std::function<void(NSNotificationCenter&, std::vector<std::string>&)> setUp;
        std::vector<std::string> firstPost;
        std::vector<std::string> secondPost;
    };
    // Static, so that the setUp lambdas can take these addresses without capturing anything. Just
    // the addresses serve, as owner keys.
    static int a, b, c;
    const std::vector<Case> cases {
        { "an observer removes itself",
            [](NSNotificationCenter& center, std::vector<std::string>& log) {
                center.addObserver(&a, "n", [&center, &log](const NSNotification&) {
                    log.push_back("a");
                    // This removal runs inside the very callback it removes, so it must return
                    // without waiting for that callback to end, unlike a removal from another
                    // thread. The rest of the round must go on as well: "b" is still logged in the
                    // first post.
                    center.removeObserver(&a);
                });
                center.addObserver(&b, "n", [&log](const NSNotification&) { log.push_back("b"); });
            },
            { "a", "b" }, { "b" } },
        { "an observer removes a later one",
            [](NSNotificationCenter& center, std::vector<std::string>& log) {
                center.addObserver(&a, "n", [&center, &log](const NSNotification&) {
                    log.push_back("a");
                    // By now the post is under way and b comes next in line. The first post must
                    // log "a", "c", so the center has to check that an observer is still
                    // registered just before calling it, not once when the post begins.
                    center.removeObserver(&b, "n");
                });
                center.addObserver(&b, "n", [&log](const NSNotification&) { log.push_back("b"); });
                center.addObserver(&c, "n", [&log](const NSNotification&) { log.push_back("c"); });
            },
            { "a", "c" }, { "a", "c" } },
        { "removal by name keeps the owner's other names",
            [](NSNotificationCenter& center, std::vector<std::string>& log) {
                center.addObserver(&a, "n", [&log](const NSNotification&) { log.push_back("a:n"); });
                center.addObserver(&a, "m", [&log](const NSNotification&) { log.push_back("a:m"); });
                center.removeObserver(&a, "m");
            },
            { "a:n" }, { "a:n" } },
        { "an observer added during delivery waits for the next post",
            [](NSNotificationCenter& center, std::vector<std::string>& log) {
                center.addObserver(&a, "n", [&center, &log](const NSNotification&) {
                    log.push_back("a");
                    // The callback goes on using its captured center and log after removing
                    // itself, so the center has to keep the closure alive until it returns. The
                    // first post logs "a" alone; the second finds a gone and b registered, and
                    // logs "b".
                    center.removeObserver(&a);
                    center.addObserver(&b, "n", [&log](const NSNotification&) { log.push_back("b"); });
                });
            },
            { "a" }, { "b" } },
        { "an empty name observes every notification",
            [](NSNotificationCenter& center, std::vector<std::string>& log) {
                center.addObserver(&a, "", [&log](const NSNotification& n) { log.push_back("all:" + n.name); });
            },
            { "all:n" }, { "all:n" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The observers hold references to this round's log, which dies with the round. None may
        // live on into the next case, so each case runs in a world of its own.
        test::TestWorld world;
        NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
        std::vector<std::string> log;
        c.setUp(center, log);
        center.postNotificationName("n");
        EXPECT_EQ(log, c.firstPost);
        log.clear();
        center.postNotificationName("n");
        EXPECT_EQ(log, c.secondPost);
    }
}

TEST_F(NotificationTest, TokensRemoveOneRegistration)
{
    int owner = 0;
    int calls = 0;
    // Both registrations share owner and name, so the token alone tells them apart. The different
    // steps show which one ran: 10 means the second alone, 11 would mean both, 1 the first, and 0
    // that the whole owner was removed.
    auto token = center().addObserver(&owner, "init_finished", [&](const NSNotification&) { ++calls; });
    center().addObserver(&owner, "init_finished", [&](const NSNotification&) { calls += 10; });
    center().removeObserver(token);
    center().postNotificationName("init_finished");
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(center().observerCount(), 1u);
}

TEST_F(NotificationTest, AbsentAndEmptyUserInfoAreDifferent)
{
    int owner = 0;
    int poster = 0;
    // Copies are kept, so the notifications can be examined after their posts have returned.
    std::vector<NSNotification> received;
    center().addObserver(&owner, "refreshPartListView", [&](const NSNotification& n) { received.push_back(n); });
    center().postNotificationName("refreshPartListView", &poster);
    center().postNotificationName("refreshPartListView", nullptr, Value(ValueDictionary {}));
    center().postNotificationName("refreshPartListView", nullptr, Value(ValueDictionary { { "action", "add" } }));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].object, &poster);
    // No user info was passed, so the optional has no value. The second post passes a dictionary
    // without entries, which must arrive as a dictionary and not be folded into "absent".
    EXPECT_FALSE(received[0].userInfo.has_value());
    ASSERT_TRUE(received[1].userInfo.has_value());
    EXPECT_TRUE(received[1].userInfo->isDictionary());
    EXPECT_TRUE(received[1].userInfo->dictionary()->empty());
    EXPECT_EQ(received[2].userInfo->dictionary()->at("action"), Value("add"));
}

TEST_F(NotificationTest, RemovalWaitsForADeliveryOnAnotherThread)
{
    // Atomic, because the posting thread sets the flags while the test thread reads them.
    struct Owner {
        std::atomic<bool> entered { false };
        std::atomic<bool> left { false };
    };
    auto owner = std::make_unique<Owner>();
    Owner* raw = owner.get();
    center().addObserver(raw, "refreshDayView", [raw](const NSNotification&) {
        raw->entered.store(true);
        // Keeps the delivery running for 20 ms after "entered" is set, so that the removal below
        // meets it halfway.
        NSThread::sleepForTimeInterval(0.02);
        raw->left.store(true);
    });
    NSThread::detachNewThread([this] { center().postNotificationName("refreshDayView"); });
    // Removing before the callback has begun would prove nothing: the center could simply drop the
    // observer and never run it.
    while (!raw->entered.load())
        std::this_thread::yield();
    // Has to block until the running callback has returned. If it came back at once, "left" would
    // still be false, and the callback would write into an Owner that is freed two lines further
    // down.
    center().removeObserver(raw);
    // The owner can go now: its observer is not running anywhere.
    EXPECT_TRUE(raw->left.load());
    owner.reset();
}

TEST_F(NotificationTest, ConcurrentPostsAndRegistrationsAreSafe)
{
    std::atomic<int> delivered { 0 };
    int keeper = 0;
    // Registered before the threads start and never removed, so it must receive each post made by
    // them.
    center().addObserver(&keeper, "FunambolSync_StatusNotification", [&](const NSNotification&) { delivered.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // The address of this local is the thread's own key, so removeObserver(&owner) takes
            // away this thread's registration and leaves those of the other threads and the
            // keeper.
            int owner = t;
            for (int i = 0; i < 200; ++i) {
                center().addObserver(&owner, "FunambolSync_StatusNotification", [](const NSNotification&) { });
                center().postNotificationName("FunambolSync_StatusNotification");
                center().removeObserver(&owner);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads with 200 posts each make 800 calls of the keeper; the observers that come and go
    // count nothing. Afterwards the keeper is the one registration left.
    EXPECT_EQ(delivered.load(), 800);
    EXPECT_EQ(center().observerCount(), 1u);
}

}
}
