/*
 * Runs HTTP exchanges against a fake peer and checks two layers: NSURLConnection, which reports to
 * a delegate through the main run loop, and HttpTransfer::perform, which feeds a sink and returns
 * the failure, if there was one, to its caller. In the NSURLConnection tests the test thread acts
 * as the main thread and turns the loop by hand, so a test can hold callbacks back, cancel in
 * between, and then see which ones still run. Recorder is the delegate there; its event list and
 * flags are compared once the loop has run.
 */
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/RunLoop.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

// Real time allowed for a local exchange to reach its end; only a broken
// transport gets near it.
constexpr double kPatience = test::kHangGuard;

// Writes down every callback, in order, and where it ran.
class Recorder : public NSURLConnectionDelegate {
public:
    void connection(NSURLConnection& connection, const NSHTTPURLResponse& response) override
    {
        note("response", connection);
        statusCode = response.statusCode();
        expectedLength = response.expectedContentLength();
        suggestedFilename = response.suggestedFilename();
        // Cancels from inside the callback, after the event is noted, so "response" stays in the
        // list while the callbacks queued behind it must not run.
        if (cancelOnResponse)
            connection.cancel();
    }
    // May run several times for one response, so the pieces are appended; the body is complete
    // only at "finished".
    void connection(NSURLConnection& connection, const Bytes& data) override
    {
        note("data", connection);
        body.append(data.begin(), data.end());
    }
    void connectionDidFinishLoading(NSURLConnection& connection) override { note("finished", connection); }
    void connection(NSURLConnection& connection, const NSError& error) override
    {
        note("failed", connection);
        errorCode = error.code();
    }

    // Looks at the last event alone. A cancelled connection may never make this true, so the
    // cancelling tests use runUntilIdle() instead of waiting on it.
    bool ended() const
    {
        return !events.empty() && (events.back() == "finished" || events.back() == "failed");
    }
    // The events with runs of "data" folded into one.
    std::vector<std::string> shape() const
    {
        std::vector<std::string> folded;
        for (const auto& event : events) {
            // Only neighbouring "data" events merge: response, data, data, finished becomes
            // response, data, finished. A repeated "response" or "finished" is kept, so a callback
            // delivered twice still fails the comparison.
            if (folded.empty() || folded.back() != event || event != "data")
                folded.push_back(event);
        }
        return folded;
    }

    std::vector<std::string> events;
    // This flag and the next can only go from true to false, so one wrong callback is remembered
    // to the end.
    bool allOnMainThread { true };
    bool rightConnection { true };
    // Null turns the connection check off. Tests set it after the connection is created, which is
    // early enough because the callbacks wait for the loop to run.
    NSURLConnection* expected { nullptr };
    bool cancelOnResponse { false };
    int statusCode { 0 };
    // Starts at a value that cannot be a byte count, so a response that never came is not mistaken
    // for an empty one.
    std::int64_t expectedLength { -2 };
    std::optional<std::string> suggestedFilename;
    std::string body;
    int errorCode { 0 };
    // A copy of the events that outlives the recorder.
    std::vector<std::string>* log { nullptr };

private:
    void note(const char* event, NSURLConnection& connection)
    {
        events.push_back(event);
        if (log)
            log->push_back(event);
        allOnMainThread = allOnMainThread && isMainThread();
        rightConnection = rightConnection && (!expected || expected == &connection);
    }
};

// Waits, without running the main loop, until the worker has handed it at
// least count blocks.
bool waitForPostedBlocks(std::size_t count)
{
    return RunLoop::main().waitForPendingBlocks(count,
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kPatience)));
}

// The result of URLWithString is passed on without being dereferenced, so a bad URL shows up as a
// failure callback of the connection and not here.
NSURLRequest requestFor(const std::string& url, double timeout = 60)
{
    return NSURLRequest::requestWithURL(NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData, timeout);
}

class ConnectionTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        // The thread that runs the test has to be the loop's main thread, since it turns the loop
        // itself and Recorder checks isMainThread() in each callback.
        RunLoop::main().becomeMainThread();
        m_peer.start();
    }

    // Each test gets a fixture of its own, so routes and recorded requests do not carry over.
    // Routes are added after the peer has started.
    test::FakePeer m_peer;
};

TEST_F(ConnectionTest, CallbacksArriveOnTheMainLoopInOrder)
{
    std::string download;
    // Numbered lines make each stretch of the body different, so a lost, repeated or swapped piece
    // changes the result. The size also forces delivery in more than one "data" callback.
    for (int i = 0; download.size() < 400000; ++i)
        download += "第" + std::to_string(i) + "行\n";
    test::FakeReply reply = test::FakeReply::text(download, "text/csv");
    // The encoded filename* must win over the plain filename. It decodes to "../节日.csv", and the
    // directory part must be dropped, leaving "节日.csv".
    reply.headers = { { "Content-Disposition", "attachment; filename=\"x.csv\"; filename*=UTF-8''..%2F%E8%8A%82%E6%97%A5.csv" } };
    m_peer.route("/dl/festival.csv", reply);

    Recorder recorder;
    auto connection = NSURLConnection::initWithRequest(requestFor(m_peer.url("/dl/festival.csv")), &recorder);
    recorder.expected = connection.get();
    // Waits until something is really queued; otherwise the empty event list checked next would
    // prove nothing.
    ASSERT_TRUE(waitForPostedBlocks(1));
    // Nothing reaches the delegate off the main loop.
    EXPECT_TRUE(recorder.events.empty());

    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder.ended(); }, kPatience));

    EXPECT_EQ(recorder.shape(), (std::vector<std::string> { "response", "data", "finished" }));
    EXPECT_GT(recorder.events.size(), 3u) << "a large body comes in pieces";
    EXPECT_TRUE(recorder.allOnMainThread);
    EXPECT_TRUE(recorder.rightConnection);
    EXPECT_EQ(recorder.statusCode, 200);
    EXPECT_EQ(recorder.expectedLength, static_cast<std::int64_t>(download.size()));
    EXPECT_EQ(recorder.suggestedFilename, "节日.csv");
    EXPECT_EQ(recorder.body, download);
    // Nothing follows the end.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder.events.back(), "finished");
}

TEST_F(ConnectionTest, FailuresEndWithTheFailureCallback)
{
    test::FakeReply slow = test::FakeReply::json(R"({"state":"ok"})");
    slow.delay = std::chrono::seconds(20);
    m_peer.route("/slow", slow);
    m_peer.route("/dropped", test::FakeReply::dropped());
    m_peer.route("/missing", test::FakeReply::text("no such page", "text/plain"));
    struct Case {
        const char* name;
        std::string url;
        double timeout;
        std::vector<std::string> shape;
        int errorCode;
    };
    // The expected shapes hold "failed" alone, so no response may be reported first. The time-out
    // case allows 0.2 seconds against a reply held back for 20.
    const std::vector<Case> cases = {
        { "invalid URL", m_peer.url("/a b"), 60, { "failed" }, NSURLErrorBadURL },
        { "time-out", m_peer.url("/slow"), 0.2, { "failed" }, NSURLErrorTimedOut },
        { "dropped before the body", m_peer.url("/dropped"), 60, { "failed" }, NSURLErrorNetworkConnectionLost },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto connection = NSURLConnection::initWithRequest(requestFor(c.url, c.timeout), &recorder);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder.ended(); }, kPatience));
        // Gives a callback that wrongly follows the failure the chance to run before the events
        // are compared.
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(recorder.shape(), c.shape);
        EXPECT_EQ(recorder.errorCode, c.errorCode);
        EXPECT_TRUE(recorder.allOnMainThread);
    }
}

TEST_F(ConnectionTest, NoCallbackRunsAfterCancel)
{
    m_peer.route("/schedule/share.do", test::FakeReply::json(R"({"state":"ok"})"));
    struct Case {
        const char* name;
        bool cancelOnResponse;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        { "cancelled before the loop ran", false, {} },
        { "cancelled by the delegate on the response", true, { "response" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.cancelOnResponse = c.cancelOnResponse;
        auto connection = NSURLConnection::initWithRequest(requestFor(m_peer.url("/schedule/share.do")), &recorder);
        // Response, body and end are all waiting on the loop.
        ASSERT_TRUE(waitForPostedBlocks(3));
        // Here all three blocks are already queued, so cancelling must silence blocks that were
        // posted earlier, not just prevent new ones. In the other case the first block runs and
        // cancels, and the remaining two must do nothing.
        if (!c.cancelOnResponse)
            connection->cancel();
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(recorder.events, c.events);
    }
}

TEST_F(ConnectionTest, ARefusedRequestFailsOnTheNextTurnOfTheLoopWithoutBeingSent)
{
    m_peer.route("/refused", test::FakeReply::json(R"({"state":"ok"})"));
    struct Case {
        const char* name;
        bool cancel;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        { "left to run", false, { "failed" } },
        { "cancelled before the loop ran", true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // The error is supplied up front; its code, 7, must come back through the failure
        // callback.
        auto connection = NSURLConnection::initWithFailure(
            requestFor(m_peer.url("/refused")), &recorder, NSError("test", 7, "refused"));
        recorder.expected = connection.get();
        // The delegate must not be called from within the initializer, before the caller even
        // holds the connection.
        EXPECT_TRUE(recorder.events.empty());
        if (c.cancel)
            connection->cancel();
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(recorder.events, c.events);
        // Zero is the recorder's initial value, so it shows that the cancelled case delivered no
        // error.
        EXPECT_EQ(recorder.errorCode, c.cancel ? 0 : 7);
        EXPECT_TRUE(recorder.rightConnection);
    }
    EXPECT_TRUE(m_peer.requests().empty());
}

TEST_F(ConnectionTest, CancelStopsATransferInFlight)
{
    test::FakeReply slow = test::FakeReply::json(R"({"state":"ok"})");
    slow.delay = std::chrono::seconds(30);
    m_peer.route("/slow", slow);

    // Atomic because the second thread sets it while perform() is reading it on this one.
    std::atomic<bool> cancelled { false };
    // perform() holds up the test thread, so another thread has to cancel. It waits until the peer
    // has the request, which puts the transfer in flight; its 20-second limit ends before the
    // 30-second reply delay. It must be joined before the locals it captures go away.
    std::thread canceller([&] {
        m_peer.waitForRequests(1, std::chrono::seconds(20));
        cancelled.store(true);
    });
    bool sawResponse = false;
    HttpTransfer::Sink sink;
    sink.response = [&](const NSHTTPURLResponse&) { sawResponse = true; };
    auto failure = HttpTransfer::perform(requestFor(m_peer.url("/slow")), sink, &cancelled);
    canceller.join();

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), NSURLErrorCancelled);
    EXPECT_FALSE(sawResponse);
}

TEST_F(ConnectionTest, ASharedDelegateLivesUntilTheEnd)
{
    m_peer.route("/about/update.do", test::FakeReply::json(R"({"state":"ok","version":"2.0"})"));
    // Lives outside the recorder, because the events are read after the recorder has been
    // destroyed.
    std::vector<std::string> log;
    auto recorder = std::make_shared<Recorder>();
    recorder->log = &log;
    std::weak_ptr<Recorder> watch = recorder;
    auto connection = NSURLConnection::initWithRequest(
        requestFor(m_peer.url("/about/update.do")), std::static_pointer_cast<NSURLConnectionDelegate>(recorder));
    // Drops the test's own reference, so from here on only the connection's side keeps the
    // delegate alive.
    recorder.reset();
    ASSERT_FALSE(watch.expired());

    // The connection lets go of it once the last callback has run.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watch.expired(); }, kPatience));
    EXPECT_EQ(log, (std::vector<std::string> { "response", "data", "finished" }));
    EXPECT_EQ(m_peer.requestsTo("/about/update.do").size(), 1u);
}

TEST(HttpTransferNames, TheReservedInvalidDomainFailsAsAnUnknownHostWithoutAResolver)
{
    struct Case {
        const char* host;
        bool reserved;
    };
    // Only the last label counts, in any letter case and with an optional trailing dot.
    // "notinvalid" merely ends in the same letters, and "invalid.example" has the label in the
    // wrong place.
    const Case cases[] = {
        { "plugin_data.daymark.invalid", true },
        { "invalid", true },
        { "WEB.Daymark.INVALID", true },
        { "sync.daymark.invalid.", true },
        { "notinvalid", false },
        { "invalid.example", false },
        { "127.0.0.1", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(HttpTransfer::isReservedInvalidName(c.host), c.reserved);
    }
    test::TestWorld world;
    HttpTransfer::Sink sink;
    sink.data = [](const char*, std::size_t) {};
    auto failure = HttpTransfer::perform(requestFor("http://plugin_data.daymark.invalid:8080/data/carlimitcase"), sink);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), NSURLErrorCannotFindHost);
}

TEST(HttpTransferConnections, AKeptConnectionCarriesTheNextExchangesWhileTheServerKeepsItOpen)
{
    test::TestWorld world;
    test::FakePeer peer;
    peer.route("/ds", test::FakeReply::text("ok"));
    peer.start();
    struct Case {
        const char* name;
        bool kept;
    };
    const Case cases[] = { { "a connection of its own each", false }, { "one kept connection", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer serves both cases, so earlier requests are cleared to keep the count at three.
        peer.clearRequests();
        // Declared per case but outside the request loop, so the three exchanges can share it and
        // nothing is left over from the previous case.
        HttpTransfer::Connection connection;
        std::vector<std::string> bodies;
        for (int i = 0; i < 3; ++i) {
            NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(*NSURL::URLWithString(peer.url("/ds")));
            request.setHTTPMethod("POST");
            request.setValue("text/plain", "Content-Type");
            request.setHTTPBody(std::string("message ") + std::to_string(i));
            std::string body;
            HttpTransfer::Sink sink;
            sink.data = [&](const char* data, std::size_t size) { body.append(data, size); };
            // A returned value is a failure, so an empty one means success. With a null connection
            // the exchange gets one of its own.
            ASSERT_FALSE(HttpTransfer::perform(request, sink, nullptr, c.kept ? &connection : nullptr));
            bodies.push_back(body);
        }
        // Every exchange still gets its own answer.
        EXPECT_EQ(bodies, (std::vector<std::string> { "ok", "ok", "ok" }));
        auto requests = peer.requestsTo("/ds");
        ASSERT_EQ(requests.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(requests[static_cast<std::size_t>(i)].body, "message " + std::to_string(i));
        // The peer sees the client's port, which stays the same while one connection is reused.
        // Three equal ports mean one connection; a single differing port makes this false.
        const bool oneConnection = requests[0].remotePort == requests[1].remotePort
            && requests[1].remotePort == requests[2].remotePort;
        EXPECT_EQ(oneConnection, c.kept);
    }
}

}
}
