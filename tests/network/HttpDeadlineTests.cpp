/*
 * Downloads replies that a fake peer sends in small pieces with pauses, and checks that a minimum
 * rate or an overall deadline ends the slow ones with a time-out. The limits are read from the
 * user defaults, so each case first clears the three keys and then sets its own. A sink counts the
 * bytes that arrive, which shows whether a transfer was cut off or ran to its end.
 */
#include "platform/foundation/HttpLimits.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace daymark {
namespace {

using namespace std::chrono_literals;

class HttpDeadlineTest : public test::WorldTest {
protected:
    void SetUp() override { m_peer.start(); }
    test::FakePeer m_peer;
};

// A peer that trickles its reply: without a deadline or a minimum rate the
// exchange would last as long as the peer wants (here, many minutes).
TEST_F(HttpDeadlineTest, ATricklingReplyEndsInAnErrorWithinTheDeadline)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // A reply takes about bytes / piece * every: 12000000 bytes in pieces of 1000 are 12000
    // pieces, and at 200 ms each that makes 2400 s, or 40 minutes.
    auto trickle = [](std::size_t bytes, std::size_t piece, std::chrono::milliseconds every) {
        test::FakeReply reply = test::FakeReply::text(std::string(bytes, 'x'));
        reply.trickleBytes = piece;
        reply.trickleEvery = every;
        return reply;
    };
    struct Case {
        const char* name;
        test::FakeReply reply;
        // A function rather than values, because it must run in the loop after the keys are
        // cleared; run while the table is built, the settings of all cases would mix.
        std::function<void()> settings;
        bool completes;
    };
    // The first reply brings 1 byte a second against a minimum of 64. The second brings about 5000
    // a second, so it is the deadline of 1 s that has to stop it. The third is over after ten
    // pieces, roughly 100 ms.
    const Case cases[] = {
        { "a byte at a time, below the minimum rate (100 minutes)", trickle(6000, 1, 1000ms),
            [&] {
                defaults.setInteger(64, kHttpMinBytesPerSecondKey);
                defaults.setInteger(1, kHttpMinRateSecondsKey);
            },
            false },
        { "fast enough for the rate, too long for the deadline (40 minutes)", trickle(12000000, 1000, 200ms),
            [&] { defaults.setDouble(1, kHttpDeadlineSecondsKey); }, false },
        { "a slow reply that ends in time", trickle(40, 4, 10ms), [] { }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto key : { kHttpMinBytesPerSecondKey, kHttpMinRateSecondsKey, kHttpDeadlineSecondsKey })
            defaults.removeObjectForKey(key);
        c.settings();
        m_peer.route("/slow", c.reply);
        std::size_t received = 0;
        HttpTransfer::Sink sink;
        sink.data = [&](const char*, std::size_t size) { received += size; };
        auto failure = HttpTransfer::perform(NSURLRequest::requestWithURL(NSURL::URLWithString(m_peer.url("/slow"))), sink);
        if (c.completes) {
            EXPECT_FALSE(failure);
            EXPECT_EQ(received, c.reply.body.size());
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code(), NSURLErrorTimedOut);
            // Fewer bytes than the whole reply: the transfer was broken off midway and not just
            // reported late.
            EXPECT_LT(received, c.reply.body.size());
        }
    }
}

}
}
