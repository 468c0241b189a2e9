/*
 * Runs the image cache and its downloader against a local HTTP peer with fixed replies. Most tests
 * start a load, run the main loop until the callback has come, then compare the outcome, the file
 * on disk and the requests the peer counted. The count tells a download from an answer out of
 * memory or disk. Cache, clock and peer keep their state within a test, so the order of steps
 * matters.
 */
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageDecoding.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/ImageCache.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/PublicOnlyPeers.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"

#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Only the eight signature bytes are real PNG; no picture follows. The cache stores it all the
// same, so tests that need pixels build their own.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

struct Outcome {
    std::shared_ptr<const CachedImage> image;
    std::optional<NSError> error;
    bool done { false };
};

// Members are destroyed in reverse order of declaration, so m_contentHost goes while m_peer still
// exists.
class ImageCacheTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        m_peer.route("/a.png", test::FakeReply::text(kPng, "image/png"));
        m_peer.route("/page.html", test::FakeReply::text("<html>oops</html>", "text/html"));
        // Only the status differs from the good picture, so nothing else can make this route fail.
        auto missing = test::FakeReply::text(kPng, "image/png");
        missing.status = 404;
        m_peer.route("/missing.png", missing);
        m_peer.start();
        // The pictures' server is one the package names, which stays
        // reachable on this machine.
        m_contentHost.emplace(ServerHosts::content, m_peer.host());
    }

    Outcome load(const std::string& path) { return loadURL(m_peer.url(path)); }
    // Turns the callback into a return value by running the main loop until done is set or the
    // guard time ends. The check before the loop holds for pictures already in memory too: no
    // answer comes from inside the call.
    Outcome loadURL(const std::string& url)
    {
        Outcome outcome;
        ImageCache::shared().loadImageWithURL(url, [&](auto image, auto error) { outcome = { image, error, true }; });
        EXPECT_FALSE(outcome.done) << "answers come on the main loop";
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.done; }, test::kHangGuard));
        return outcome;
    }

    test::FakePeer m_peer;
    std::optional<test::ScopedServerHost> m_contentHost;
};

TEST_F(ImageCacheTest, LoadsFromThePeerOnceThenFromMemoryAndDisk)
{
    auto& cache = ImageCache::shared();
    struct Step {
        std::string name;
        std::function<void()> before;
        std::size_t requestsAfter;
    };
    // Each step starts from what the last one left, and requestsAfter is the total so far. Memory
    // is cleared before the clock moves so that the load has to look at the file; defaultMaxAge +
    // 1 is just past its limit, and the count goes from 1 to 2.
    const std::vector<Step> steps {
        { "first load downloads", [] {}, 1 },
        { "second load comes from memory", [] {}, 1 },
        { "after clearing memory it comes from disk", [&] { cache.clearMemory(); }, 1 },
        { "an expired file is downloaded again", [&] { cache.clearMemory(); clock().advance(ImageCache::defaultMaxAge + 1); }, 2 },
        { "after clearing the disk it is downloaded again", [&] { cache.clearMemory(); cache.clearDisk(); }, 3 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        auto outcome = load("/a.png");
        ASSERT_TRUE(outcome.image);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(std::string(outcome.image->data.begin(), outcome.image->data.end()), kPng);
        EXPECT_EQ(outcome.image->path, cache.diskPathForURL(m_peer.url("/a.png")));
        EXPECT_EQ(stringWithContentsOfFile(outcome.image->path), kPng);
        EXPECT_EQ(m_peer.requestsTo("/a.png").size(), step.requestsAfter);
    }

    // The last step wrote the file afresh. At half the maximum age it is kept; the second advance
    // brings it to one and a half times the limit, and cleaning removes it.
    clock().advance(ImageCache::defaultMaxAge / 2);
    cache.cleanDisk();
    EXPECT_TRUE(NSFileManager().fileExistsAtPath(cache.diskPathForURL(m_peer.url("/a.png"))));
    clock().advance(ImageCache::defaultMaxAge);
    cache.cleanDisk();
    EXPECT_FALSE(NSFileManager().fileExistsAtPath(cache.diskPathForURL(m_peer.url("/a.png"))));
}

TEST_F(ImageCacheTest, RepliesThatAreNoImageFailAndAreNotKept)
{
    struct Case {
        std::string name;
        std::string path;
        int code;
    };
    const std::vector<Case> cases {
        { "an error page", "/page.html", NSURLErrorCannotDecodeContentData },
        { "a status other than 200", "/missing.png", NSURLErrorBadServerResponse },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = load(c.path);
        EXPECT_FALSE(outcome.image);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), c.code);
        EXPECT_FALSE(NSFileManager().fileExistsAtPath(ImageCache::shared().diskPathForURL(m_peer.url(c.path))));
    }
}

TEST_F(ImageCacheTest, ADownloaderTellsItsDelegateUnlessCancelled)
{
    struct Delegate : ImageDownloaderDelegate {
        std::vector<std::string> finished;
        int failed { 0 };
        void imageDownloader(ImageDownloader& d, const CachedImage&) override { finished.push_back(d.url()); }
        void imageDownloader(ImageDownloader&, const NSError&) override { ++failed; }
    } delegate;
    ImageDownloader good(m_peer.url("/a.png"), &delegate);
    ImageDownloader cancelled(m_peer.url("/a.png"), &delegate);
    ImageDownloader bad(m_peer.url("/page.html"), &delegate);
    // All three start before the main loop runs. The first two share one URL, so cancelling the
    // second must leave the download running for the first.
    good.start();
    cancelled.start();
    cancelled.cancel();
    bad.start();
    // Two answers are due, one success and one failure. Draining the loop afterwards gives a wrong
    // third call, for the cancelled downloader, the chance to show up.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return delegate.finished.size() + delegate.failed >= 2; }, test::kHangGuard));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate.finished, std::vector { m_peer.url("/a.png") });
    EXPECT_EQ(delegate.failed, 1);
    EXPECT_EQ(m_peer.requestsTo("/a.png").size(), 1u) << "one download serves both requests";
}

TEST_F(ImageCacheTest, PicturesAreDecodedOffTheMainThreadAndBoundedInPixels)
{
    // A picture three times as wide as the window, and one that declares
    // far more pixels than it brings.
    UIGraphicsBeginImageContextWithOptions(CGSize { 3 * 640, 10 }, false, 1);
    Bytes wide = UIImagePNGRepresentation(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
    Bytes huge = wide;
    // In a PNG the width starts at byte 16 and the height at byte 20, after the signature (8),
    // chunk length (4) and chunk type (4), high byte first. Width 1920 is 00 00 07 80 and becomes
    // 7f 00 07 80, over two billion, while the pixel data stays as it was.
    huge[16] = huge[20] = 0x7f;
    m_peer.route("/wide.png", test::FakeReply::text(std::string(wide.begin(), wide.end()), "image/png"));
    m_peer.route("/huge.png", test::FakeReply::text(std::string(huge.begin(), huge.end()), "image/png"));
    struct Case {
        const char* name;
        const char* path;
        bool decoded;
    };
    const Case cases[] = {
        { "a wide picture", "/wide.png", true },
        { "a picture declaring too many pixels", "/huge.png", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t decodesBefore = imageDecodeCount();
        auto outcome = load(c.path);
        ASSERT_TRUE(outcome.image) << "the bytes are kept either way";
        EXPECT_EQ(outcome.image->image != nullptr, c.decoded);
        EXPECT_EQ(imageDecodeCount(), decodesBefore) << "no decode on the main thread";
        if (outcome.image->image) {
            // The bitmap is shrunk to the limit, but size() still reports the original 1920, so
            // layout by size does not change.
            EXPECT_EQ(outcome.image->image->pixelWidth(), ImageCache::decodedLongerSide);
            EXPECT_DOUBLE_EQ(outcome.image->image->size().width, 3 * 640);
        }
        EXPECT_EQ(ImageCache::shared().imageFromMemoryCache(m_peer.url(c.path)), outcome.image);
    }
}

// Picture addresses come from servers and other users (an avatar, a
// feed's picture): they reach only the public Internet, after the resolver
// and after each redirect, and nothing of this machine or its network is
// asked for them. A server host that the user or the package named stays
// reachable wherever it is. The fakes can only be on the loopback: one of
// them stands for a public server.
TEST_F(ImageCacheTest, AddressesFromServersReachOnlyThePublicInternet)
{
    test::PublicOnlyPeers peers("/a.png", test::FakeReply::text(kPng, "image/png"), "/away.png");
    test::FakePeer& local = peers.local;
    test::FakePeer& internet = peers.internet;
    internet.route("/b.png", test::FakeReply::text(kPng, "image/png"));

    struct Case {
        std::string name;
        std::string url;
        bool loads;
    };
    std::vector<Case> cases;
    for (const auto& [name, url] : peers.offThePublicInternet())
        cases.push_back({ name, url, false });
    cases.push_back({ "a public address", internet.url("/b.png"), true });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = loadURL(c.url);
        EXPECT_EQ(outcome.image != nullptr, c.loads);
        EXPECT_EQ(NSFileManager().fileExistsAtPath(ImageCache::shared().diskPathForURL(c.url)), c.loads);
        if (!c.loads) {
            ASSERT_TRUE(outcome.error);
            // A refusal looks to the caller like a host that cannot be reached.
            EXPECT_EQ(outcome.error->code(), NSURLErrorCannotConnectToHost);
        }
    }
    // No refused case may have touched the local peer. The single request for /away.png shows that
    // one of them did reach the public peer and was stopped only afterwards.
    EXPECT_TRUE(local.requests().empty());
    EXPECT_EQ(internet.requestsTo("/away.png").size(), 1u);

    // Named as a server host, the same address loads.
    test::ScopedServerHost named(ServerHosts::api, local.host());
    // The local peer had no requests until now, so the count of 1 below is this load's.
    auto outcome = loadURL(local.url("/a.png"));
    ASSERT_TRUE(outcome.image) << (outcome.error ? outcome.error->localizedFailureReason() : "");
    EXPECT_EQ(local.requestsTo("/a.png").size(), 1u);
}

}
}
