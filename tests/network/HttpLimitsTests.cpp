/*
 * Checks the limits an HTTP transfer keeps: the size of a body before and after inflating, no step
 * down from https to http, the time-out, and giving up when the process world ends. Most tests put
 * a value in the user defaults, call fetch against a fake, TLS or silent peer, and look at the
 * failure code and at the bytes that reached the sink. Two go below the transfer, calling
 * gzipDecompress and transportFailureKey directly. Settings must be in place before the fetch they
 * are meant for.
 */
#include "platform/foundation/HttpGzip.h"
#include "platform/foundation/HttpLimits.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/WorldEnding.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/SilentPeer.h"
#include "tests/fakes/TlsPeer.h"
#include "tests/support/TestWorld.h"

#include <optional>
#include <string>
#include <thread>

namespace daymark {
namespace {

// failure is empty on success. body holds whatever reached the sink, so it can be partly filled
// even when failure is set.
struct Outcome {
    std::optional<NSError> failure;
    int status { 0 };
    std::string body;
};

Outcome fetch(const std::string& url)
{
    Outcome outcome;
    HttpTransfer::Sink sink;
    // Both callbacks write into the local outcome by reference, which holds because perform has
    // returned before outcome does.
    sink.response = [&](const NSHTTPURLResponse& response) { outcome.status = response.statusCode(); };
    sink.data = [&](const char* data, std::size_t size) { outcome.body.append(data, size); };
    outcome.failure = HttpTransfer::perform(NSURLRequest::requestWithURL(NSURL::URLWithString(url)), sink);
    return outcome;
}

class HttpLimitsTest : public test::WorldTest {
protected:
    void SetUp() override { m_peer.start(); }
    test::FakePeer m_peer;
};

TEST_F(HttpLimitsTest, ARepliesBodyBeyondTheLimitIsRefusedCompressedOrNot)
{
    // The limit is inclusive: 65536 bytes pass and 65537 are refused.
    NSUserDefaults::standardUserDefaults().setInteger(64 * 1024, kHttpMaxBodyBytesKey);
    const std::string small(64 * 1024, 'a');
    const std::string large(64 * 1024 + 1, 'a');
    // A few kilobytes on the wire that inflate to 8 MB.
    test::FakeReply bomb = test::FakeReply::text(std::string(std::size_t(8) << 20, '\0'));
    // The limit has to count inflated bytes, since the compressed reply is far below 64 KB and
    // would pass a check of the bytes on the wire.
    bomb.gzip = true;
    test::FakeReply fits = test::FakeReply::text(small);
    fits.gzip = true;
    m_peer.route("/small", test::FakeReply::text(small));
    m_peer.route("/large", test::FakeReply::text(large));
    m_peer.route("/bomb", bomb);
    m_peer.route("/small-gzip", fits);

    struct Case {
        const char* name;
        const char* path;
        bool refused;
    };
    const Case cases[] = {
        { "at the limit", "/small", false },
        { "one byte over", "/large", true },
        { "compressed, within the limit", "/small-gzip", false },
        { "compressed, inflating far over it", "/bomb", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = fetch(m_peer.url(c.path));
        if (c.refused) {
            ASSERT_TRUE(outcome.failure);
            EXPECT_EQ(outcome.failure->code(), NSURLErrorDataLengthExceedsMaximum);
            // A refused body may have been delivered in part, but the sink must not have received
            // more than the limit before the failure.
            EXPECT_LE(outcome.body.size(), small.size());
        } else {
            EXPECT_FALSE(outcome.failure);
            EXPECT_EQ(outcome.body, small);
        }
    }
}

TEST_F(HttpLimitsTest, GzipInflatesOnlyUpToItsLimit)
{
    const Bytes bomb = gzipCompress(std::string(std::size_t(16) << 20, '\0'));
    // Makes sure the input is what the test needs, a small body that inflates to 16 MB; otherwise
    // the cases below would prove little.
    ASSERT_LT(bomb.size(), 100u * 1024);
    struct Case {
        const char* name;
        std::size_t limit;
        bool inflates;
    };
    // The limit equals the largest size allowed: 16777216 bytes inflate under a limit of 16777216
    // and fail under 16777215.
    const Case cases[] = {
        { "the whole body fits", std::size_t(16) << 20, true },
        { "one byte short", (std::size_t(16) << 20) - 1, false },
        { "a tenth", (std::size_t(16) << 20) / 10, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // tooLarge tells the two reasons for an empty result apart: text over the limit, or data
        // that is not gzip.
        bool tooLarge = false;
        auto plain = gzipDecompress(bomb, c.limit, &tooLarge);
        EXPECT_EQ(plain.has_value(), c.inflates);
        EXPECT_EQ(tooLarge, !c.inflates);
        if (plain) {
            EXPECT_EQ(plain->size(), std::size_t(16) << 20);
        }
    }
    // The default limit is the setting's.
    NSUserDefaults::standardUserDefaults().setInteger(1 << 20, kHttpMaxBodyBytesKey);
    // A limit of 0 stands for the setting, here 1 MB, so the 16 MB text is refused as too large.
    bool tooLarge = false;
    EXPECT_FALSE(gzipDecompress(bomb, 0, &tooLarge));
    EXPECT_TRUE(tooLarge);
    // tooLarge is still true from the call before. Finding it false afterwards shows that
    // gzipDecompress resets it and does not just set it on overflow.
    EXPECT_FALSE(gzipDecompress(Bytes { 1, 2, 3 }, 0, &tooLarge)) << "not gzip";
    EXPECT_FALSE(tooLarge);
}

TEST_F(HttpLimitsTest, ARedirectFromHttpsToHttpIsRefused)
{
    test::TlsPeer secure;
    const std::string authority = world().temporaryPath() + "/loopback-ca.pem";
    // The peer's certificate goes to a file that the setting names as the authority. Without this
    // the https fetches would fail at the handshake and say nothing about redirects.
    secure.writeCertificate(authority);
    NSUserDefaults::standardUserDefaults().setObject(Value(authority), kHttpCaFileKey);
    m_peer.route("/plain", test::FakeReply::text("in the clear"));
    secure.route("/secret", "kept secure");
    secure.redirect("/to-https", secure.url("/secret"));
    secure.redirect("/to-http", m_peer.url("/plain"));

    // Within https a redirect is followed.
    Outcome followed = fetch(secure.url("/to-https"));
    // This has to succeed first: it proves that the certificate is accepted, so the failure below
    // comes from the change of scheme.
    ASSERT_FALSE(followed.failure) << followed.failure->localizedFailureReason();
    EXPECT_EQ(followed.body, "kept secure");

    Outcome refused = fetch(secure.url("/to-http"));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->code(), NSURLErrorSecureConnectionFailed);
    EXPECT_TRUE(m_peer.requests().empty()) << "nothing went out in clear";
    // The one hit shows that the request reached the secure peer and was stopped at the redirect,
    // not before it.
    EXPECT_EQ(secure.hits("/to-http"), 1);
}

TEST_F(HttpLimitsTest, ASilentServerIsGivenUpAtTheSettingsTimeOutAndSaidSo)
{
    test::SilentPeer silent;
    const std::string url = "http://" + silent.host() + "/q.do";
    NSUserDefaults::standardUserDefaults().setObject(Value(0.2), kHttpTimeoutSecondsKey);
    // The setting only ever shortens what a request asks for.
    EXPECT_EQ(httpTimeoutFor(60), 0.2);
    // The smaller of the two wins: with the setting at 0.2, a request for 60 gets 0.2 and one for
    // 0.1 keeps 0.1.
    EXPECT_EQ(httpTimeoutFor(0.1), 0.1);
    Outcome outcome = fetch(url);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code(), NSURLErrorTimedOut);
    EXPECT_STREQ(transportFailureKey(*outcome.failure), "Server did not answer");
    NSUserDefaults::standardUserDefaults().removeObjectForKey(kHttpTimeoutSecondsKey);
    // With the setting removed, the request's own value applies unchanged.
    EXPECT_EQ(httpTimeoutFor(60), 60);
}

// A quit signal's thread marks the world as ending before its shutdown: a
// request waiting on a server that never answers gives up then, whichever
// thread (the main one included) waits on it, so that no quit waits for
// the request's own time-out.
TEST_F(HttpLimitsTest, ARequestGivesUpWhenAnotherThreadMarksTheWorldEnding)
{
    // Declared before the thread that refers to it, and the thread is joined before the peer goes
    // away.
    test::SilentPeer silent;
    // Waiting for the client first puts the mark at a moment when the request is already connected
    // and waiting, which is the situation under test.
    std::thread quit([&silent] {
        if (silent.waitForClient())
            markCurrentWorldEnding();
    });
    Outcome outcome = fetch("http://" + silent.host() + "/q.do");
    // The join comes before the ASSERT, which returns on failure: destroying a thread that is
    // still joinable would terminate the whole test program.
    quit.join();
    ASSERT_TRUE(outcome.failure);
    // The code tells the two ways out apart: a request that had ignored the mark would end as
    // timed out.
    EXPECT_EQ(outcome.failure->code(), NSURLErrorCancelled) << "given up on its own time-out instead";
}

TEST_F(HttpLimitsTest, EachTransportFailureIsSaidByWhatAPersonCanDo)
{
    struct Case {
        const char* name;
        NSError error;
        const char* key;
    };
    // A null key means that transportFailureKey has no text for the failure. That holds for a
    // faulty or oversized answer, for a cancelled request and for an error of another domain, even
    // though the request did fail.
    const Case cases[] = {
        { "refused", NSError(NSURLErrorDomain, NSURLErrorCannotConnectToHost, ""), "Can not connect to server" },
        { "unknown host", NSError(NSURLErrorDomain, NSURLErrorCannotFindHost, ""), "Can not connect to server" },
        { "connection lost", NSError(NSURLErrorDomain, NSURLErrorNetworkConnectionLost, ""), "Can not connect to server" },
        { "timed out", NSError(NSURLErrorDomain, NSURLErrorTimedOut, ""), "Server did not answer" },
        { "a broken answer", NSError(NSURLErrorDomain, NSURLErrorBadServerResponse, ""), nullptr },
        { "too long an answer", NSError(NSURLErrorDomain, NSURLErrorDataLengthExceedsMaximum, ""), nullptr },
        { "cancelled", NSError(NSURLErrorDomain, NSURLErrorCancelled, ""), nullptr },
        { "another domain", NSError("DaymarkServerReply", 1, ""), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* key = transportFailureKey(c.error);
        // Null is turned into "(none)" on both sides, because a std::string must not be built from
        // a null pointer and a mismatch should print readably.
        EXPECT_EQ(key ? std::string(key) : "(none)", c.key ? std::string(c.key) : "(none)");
    }
    // A refusing port, for real.
    Outcome outcome = fetch("http://" + test::refusingHost() + "/q.do");
    // The table uses errors made by hand; this one comes from an actual transfer, so it also
    // covers the code that perform gives a refused connection.
    ASSERT_TRUE(outcome.failure);
    EXPECT_STREQ(transportFailureKey(*outcome.failure), "Can not connect to server");
}

}
}
