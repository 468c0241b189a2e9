/*
 * Follows festival packs from the offered entry to the installed file. Most tests route a reply on
 * a local peer, hand an entry to the manager, turn the run loop until no download is left, and
 * then compare the recorder's events, the registry and the days read from the installed file. The
 * chunk test instead feeds a downloader its connection events by hand. Recorders are passed as raw
 * pointers, so each has to outlive its download, which waiting for the manager to be idle ensures.
 * Entries reach a loopback address only while that host is named as a server host.
 */
#include "Library/CalendarLib/FestivalRecords.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "plugins/festival/FestivalDownloadManager.h"
#include "tests/fakes/PublicOnlyPeers.h"
#include "tests/fakes/RawPeer.h"
#include "tests/plugins/FestivalDownloadSupport.h"
#include "tests/plugins/PluginServerFixture.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using namespace test;

TEST_F(FestivalDownloadTest, EachChunkIsCountedLoggedAndReportedAsItsShare)
{
    struct Case {
        const char* name;
        std::int64_t announced;
        std::vector<std::size_t> chunks;
        std::vector<float> progress;
        std::vector<std::string> lines;
    };
    constexpr std::size_t KB = 1024;
    // Progress is the bytes so far over the announced length: 256 of 1024 KB is 0.25, 600 of 1000
    // bytes is 0.6. The log lines use whole kilobytes rounded down, so 600 and 1000 bytes both
    // read 0 KB. With an announced 0 there is nothing to divide by: the chunk is still logged, but
    // no progress is reported.
    const Case cases[] = {
        { "a 1,024 KB pack by quarters", 1024 * KB, { 256 * KB, 256 * KB, 512 * KB }, { 0.25f, 0.5f, 1.0f },
            { "256 KB/1024 KB", "512 KB/1024 KB", "1024 KB/1024 KB" } },
        { "less than a kilobyte counts as 0", 1000, { 600, 400 }, { 0.6f, 1.0f }, { "0 KB/0 KB", "0 KB/0 KB" } },
        { "an announced length of 0 with a body gives no share", 0, { 3 * KB }, {}, { "3 KB/0 KB" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDownloadDelegate recorder;
        auto pack = offeredPack("量", "quarters.sqlite", "1", peer.url("/quarters.sqlite"));
        auto download = std::make_shared<FestivalDownloader>(pack, &recorder);
        // The events as the connection would hand them over.
        auto connection = NSURLConnection::initWithFailure(
            NSURLRequest::requestWithURL(NSURL::URLWithString(*pack->url)), nullptr, NSError("test", 1, "unused"));
        // The connection serves only as an argument for the calls below. Cancelled, it does not
        // deliver the failure it was made with.
        connection->cancel();
        HTTPHeaderFields headers { { "Content-Length", std::to_string(c.announced) } };
        LogCapture log;
        // The response goes first: it brings the announced length that the shares are computed
        // from, and it is what makes the downloader report its start.
        download->connection(*connection, NSHTTPURLResponse(*NSURL::URLWithString(*pack->url), 200, headers));
        // A name of the program's own, in the packs' folder.
        ASSERT_EQ(recorder.started,
            std::vector<std::string> { World::current().cachesPath() + "/FestivalPacks/download-"
                + std::to_string(download->ID()) + ".part" });
        for (std::size_t size : c.chunks)
            download->connection(*connection, Bytes(size, 'x'));
        EXPECT_EQ(recorder.progress, c.progress);
        std::vector<std::string> lines;
        // Other messages may be logged meanwhile, so only the lines with a kilobyte count are
        // compared.
        for (const auto& line : log.lines()) {
            if (line.find(" KB/") != std::string::npos)
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        // The body was handed over but the end of the connection never was, so the download is
        // still open; cancelling it has to remove the partial file.
        download->cancel();
        EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(recorder.started.front()));
    }
}

TEST_F(FestivalDownloadTest, FinishedFilesAreInstalledAndFailuresKeepTheInstalledPack)
{
    struct Case {
        const char* name;
        std::string pack;  // also its file's base name
        bool installedBefore;
        FakeReply reply;
        bool withDelegate;
        std::optional<std::string> failure;  // nullopt: finished
        std::string registeredVersion;       // "" when not registered
        std::vector<std::int64_t> rows;      // the installed file's holiday ids
    };
    // The new rows have IDs 11 and 12 and the old pack has ID 1, so the IDs read at the end tell
    // which file is installed.
    const std::string newPack = packBytes({ { 11, "新节", kNewYear2013 }, { 12, "又一节", kNewYear2013 + kDay } });
    const FakeReply html404 = [] {
        auto reply = FakeReply::text("<html><body>404</body></html>", "text/html");
        reply.status = 404;
        return reply;
    }();
    // In the failure column nullopt means that the pack is installed, a text is compared exactly,
    // and an empty text asks for one failure of whatever wording, as for the dropped connection.
    // The failing cases with a pack installed before expect version 1 and row 1 to be still there.
    const std::vector<Case> cases = {
        { "a new pack", "fresh", false, FakeReply::text(newPack, "application/octet-stream"), true, std::nullopt, "2",
            { 11, 12 } },
        { "an update keeps its ID", "update", true, FakeReply::text(newPack, "application/octet-stream"), true,
            std::nullopt, "2", { 11, 12 } },
        { "no delegate: installed all the same", "quiet", false, FakeReply::text(newPack, "application/octet-stream"),
            false, std::nullopt, "2", { 11, 12 } },
        { "an HTML 404 page", "notfound", true, html404, true, "unknow error", "1", { 1 } },
        { "a new pack that is an HTML 404 page", "notfoundnew", false, html404, true, "unknow error", "", {} },
        { "a connection dropped on the way", "dropped", true,
            [&] {
                auto reply = FakeReply::dropped();
                // The dropped reply carries a real pack as its body, so it is the broken
                // connection that fails the download and not unreadable content.
                reply.body = newPack;
                return reply;
            }(),
            true, "", "1", { 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.pack + ".sqlite";
        // An unrelated pack first, so that an ID of 1 proves nothing.
        installedPack(c.pack + "-other", c.pack + "-other.sqlite");
        std::int64_t oldId = 0;
        if (c.installedBefore) {
            // The older pack gets its file and its registry row under the same name as the offered
            // one. Its ID is kept to check that an update reuses the row.
            writePack(file, { { 1, "旧节", kNewYear2013 } });
            oldId = installedPack(c.pack, file, "1")->ID;
        }
        peer.route("/packs/" + file, c.reply);

        RecordingDownloadDelegate recorder;
        auto download = manager().downloadFestival(
            offeredPack(c.pack, file, "2", peer.url("/packs/" + file)), c.withDelegate ? &recorder : nullptr);
        ASSERT_TRUE(download);
        // The download is listed as soon as it is requested; the run loop has not been turned by
        // the test yet.
        EXPECT_EQ(manager().allDownloads().size(), 1u);
        ASSERT_TRUE(waitUntilIdle());

        if (c.withDelegate) {
            if (c.failure) {
                EXPECT_TRUE(recorder.finished.empty());
                ASSERT_EQ(recorder.failed.size(), 1u);
                if (!c.failure->empty()) {
                    EXPECT_EQ(recorder.failed.front(), *c.failure);
                }
            } else {
                ASSERT_EQ(recorder.finished.size(), 1u);
                // The delegate is given the final file, whose name comes from the registry ID, and
                // not the partial file that was written during the transfer.
                EXPECT_EQ(recorder.finished.front(), installedFile(download->festival()->ID));
                EXPECT_TRUE(recorder.failed.empty());
                ASSERT_FALSE(recorder.progress.empty());
                EXPECT_FLOAT_EQ(recorder.progress.back(), 1.0f);
            }
        }
        // Holds for success and failure alike: no partial file stays behind.
        EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(download->partialPath()));
        auto registered = FestivalDataManager::festivalWithFestivalName(c.pack);
        if (c.registeredVersion.empty()) {
            EXPECT_FALSE(registered);
            // A failed first install leaves no registry row, so there is no pack to read below.
            continue;
        }
        ASSERT_TRUE(registered);
        EXPECT_EQ(registered->version.value_or(""), c.registeredVersion);
        if (c.installedBefore) {
            EXPECT_EQ(registered->ID, oldId);
        }
        // Each comparison adds 0 or 1. A total of 1 shows that an update changed the existing row
        // instead of adding a second one of the same name.
        int rowsOfPack = 0;
        for (const auto& pack : FestivalDataManager::listAllInstalledFestival())
            rowsOfPack += pack->name == c.pack;
        EXPECT_EQ(rowsOfPack, 1);
        const auto items = FestivalDataManager::festivalDatabaseManagerWithFestival(*registered)->listAllFestivalItems();
        EXPECT_EQ(idsOf(items), c.rows);
        // packBytes writes 0 as cat_id in each row, so a match with the registry ID shows that the
        // value was set on this side.
        if (!c.failure) {
            for (const auto& item : items)
                EXPECT_EQ(item->cat_id, registered->ID) << item->ID;
        }
    }
}

TEST_F(FestivalDownloadTest, APackAlreadyBeingFetchedIsNotFetchedTwice)
{
    // Replies are held back until the gate opens, so the downloads are certain to be running while
    // the manager is asked again.
    Gate gate;
    const std::string body = packBytes({ { 1, "节", kNewYear2013 } });
    for (const char* file : { "twice-1.sqlite", "twice-2.sqlite" }) {
        // The body is copied into the handler, while the gate is shared by reference: the test
        // opens the very gate that the handlers wait at.
        peer.route(std::string("/packs/") + file, [&, body](const FakeRequest&) {
            gate.pass();
            return FakeReply::text(body, "application/octet-stream");
        });
    }
    struct Case {
        const char* name;
        const char* version;
        const char* path;
        bool same;
        std::size_t running;
    };
    // Each version has its own path so that requests can be counted apart. All three offers share
    // one database name, so the second download in the last case shows that this name alone does
    // not make two offers the same.
    const Case cases[] = {
        { "the first request", "1", "/packs/twice-1.sqlite", false, 1 },
        { "the same name and version", "1", "/packs/twice-1.sqlite", true, 1 },
        { "another version", "2", "/packs/twice-2.sqlite", false, 2 },
    };
    std::shared_ptr<FestivalDownloader> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto download = manager().downloadFestival(offeredPack("两次", "twice.sqlite", c.version, peer.url(c.path)), nullptr);
        ASSERT_TRUE(download);
        // On the first pass first is still null, which makes the left side false as the case
        // expects.
        EXPECT_EQ(first && download == first, c.same);
        if (!first)
            first = download;
        EXPECT_EQ(manager().allDownloads().size(), c.running);
        EXPECT_EQ(manager().downloaderWithId(download->ID()), download);
    }
    // Both requests have to be at the peer before the gate opens. The 30 seconds are only an upper
    // limit for the wait.
    ASSERT_TRUE(peer.waitForRequests(2, std::chrono::seconds(30)));
    gate.open();
    ASSERT_TRUE(waitUntilIdle());
    // One request for the first path, although it was offered twice: the repeated offer got the
    // running download back.
    EXPECT_EQ(peer.requestsTo("/packs/twice-1.sqlite").size(), 1u);
    EXPECT_EQ(peer.requestsTo("/packs/twice-2.sqlite").size(), 1u);
}

TEST_F(FestivalDownloadTest, AReplyWithoutALengthIsAnInvalidAddress)
{
    // RawPeer sends the text as it is given, which allows a reply with a body but no
    // Content-Length.
    RawPeer raw;
    raw.setReply("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"
        + packBytes({ { 1, "节", kNewYear2013 } }));
    raw.start();
    // The address lies on the raw peer and not on the fixture's, so its host has to be named too,
    // or the download would fail for its address before any reply came.
    ScopedServerHost rawHost(ServerHosts::content, raw.url(""));
    RecordingDownloadDelegate recorder;
    const std::string url = raw.url("/packs/nolength.sqlite");
    manager().downloadFestival(offeredPack("无长", "nolength.sqlite", "1", url), &recorder);
    ASSERT_TRUE(waitUntilIdle());
    // A missing length is refused when the response arrives, unlike an announced length of 0,
    // which the chunk test above sees accepted. Hence there is no start event and no partial file.
    EXPECT_EQ(recorder.failed, std::vector<std::string> { "Invalid URL [" + url + "]" });
    EXPECT_TRUE(recorder.started.empty());
    EXPECT_FALSE(FestivalDataManager::festivalWithFestivalName("无长"));
    EXPECT_EQ(NSFileManager::defaultManager().contentsOfDirectoryAtPath(FestivalDataManager::festivalPacksDirectory()),
        std::vector<std::string> {})
        << "nothing was written";
}

// The catalogue's "db" name never becomes a path: a pack named after one
// of the program's own files, or reaching out of the folder, lands in its
// own file like any other, and the file that the name would reach stays
// as it was.
TEST_F(FestivalDownloadTest, ACatalogueNameNeverNamesAFile)
{
    const std::string body = packBytes({ { 21, "名节", kNewYear2013 } });
    const std::string caches = World::current().cachesPath();
    // The stream is a temporary that closes at the end of the statement, so the notes are on disk
    // before the first case reads them.
    std::ofstream(caches + "/safeperiod.sqlite") << "the user's notes";
    struct Case {
        std::string name;
        std::string databaseName;
        std::string reached; // the path the name would reach
    };
    // (The registry gains a row with every pack; that it still works is
    // checked at the end.)
    const std::vector<Case> cases {
        { "the safe-period notes", "safeperiod.sqlite", caches + "/safeperiod.sqlite" },
        { "the registry", "festival.sqlite", "" },
        { "a shipped pack", "term.sqlite", caches + "/term.sqlite" },
        { "the main database", "../../Documents/calDaymark.sqlite", caches + "/../../Documents/calDaymark.sqlite" },
        { "a folder below", "sub/x.sqlite", caches + "/sub/x.sqlite" },
        { "the folder above", "..", caches + "/.." },
        { "an absolute path", "/tmp/daymark-pack.sqlite", "/tmp/daymark-pack.sqlite" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the download, to be compared afterwards. A path that does not exist must
        // still not exist, a file must keep its bytes, and a folder such as ".." is checked for
        // existence alone. The registry case has no path and leaves the loop before these values
        // are used.
        const bool existed = c.reached.empty() || NSFileManager::defaultManager().fileExistsAtPath(c.reached);
        const auto before = existed && !std::filesystem::is_directory(c.reached) ? dataWithContentsOfFile(c.reached)
                                                                                  : std::nullopt;
        // The distance from the first element is the case's index, giving named-0 to named-6. It
        // works only because c refers to the element itself; a copy would give a meaningless
        // distance.
        const std::string path = "/packs/named-" + std::to_string(&c - cases.data());
        peer.route(path, FakeReply::text(body, "application/octet-stream"));
        RecordingDownloadDelegate recorder;
        auto download = manager().downloadFestival(offeredPack(c.name, c.databaseName, "1", peer.url(path)), &recorder);
        ASSERT_TRUE(download);
        ASSERT_TRUE(waitUntilIdle());
        ASSERT_EQ(recorder.finished.size(), 1u);
        const auto pack = FestivalDataManager::festivalWithFestivalName(c.name);
        ASSERT_TRUE(pack);
        // The same rule for each name, however it looks: the file's place follows from the
        // registry ID.
        EXPECT_EQ(recorder.finished.front(), installedFile(pack->ID));
        EXPECT_EQ(idsOf(FestivalDataManager::festivalDatabaseManagerWithFestival(*pack)->listAllFestivalItems()),
            (std::vector<std::int64_t> { 21 }));
        if (c.reached.empty())
            continue;
        EXPECT_EQ(NSFileManager::defaultManager().fileExistsAtPath(c.reached), existed);
        if (before) {
            EXPECT_EQ(dataWithContentsOfFile(c.reached), before) << "the file the name reaches is untouched";
        }
    }
    // The registry and the shipped packs work on.
    EXPECT_EQ(FestivalDataManager::listAllInstalledFestival().size(), 3u + cases.size());
    // A pack that called itself term.sqlite was installed in the loop; the registry's entry 3 must
    // still open and have days.
    auto term = FestivalDataManager::getFestivalCategoryById(3);
    ASSERT_TRUE(term);
    EXPECT_FALSE(FestivalDataManager::festivalDatabaseManagerWithFestival(*term)->listAllFestivalItems().empty());
}

// Pack addresses come from the catalogue a server sends: they reach only
// the public Internet, after the resolver and after each redirect, and
// nothing of this machine or its network is asked for a pack. A server host
// that the user or the package named stays reachable wherever it is. The
// fakes can only be on the loopback: one of them stands for a public
// server.
TEST_F(FestivalDownloadTest, PackAddressesFromTheCatalogueReachOnlyThePublicInternet)
{
    const std::string body = packBytes({ { 31, "近节", kNewYear2013 } });
    PublicOnlyPeers peers("/packs/near.sqlite", FakeReply::text(body, "application/octet-stream"), "/packs/away.sqlite");
    const FakePeer& local = peers.local;
    const auto cases = peers.offThePublicInternet();
    // Each address must fail before anything is written: one failure, no start, no finish and no
    // registry row.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        // A name of its own for each case, so that the registry lookup below speaks for this case
        // alone.
        const std::string name = "近" + std::to_string(i);
        RecordingDownloadDelegate recorder;
        auto download = manager().downloadFestival(offeredPack(name, "near.sqlite", "1", cases[i].second), &recorder);
        ASSERT_TRUE(download);
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_TRUE(recorder.started.empty());
        EXPECT_TRUE(recorder.finished.empty());
        EXPECT_EQ(recorder.failed.size(), 1u);
        EXPECT_FALSE(FestivalDataManager::festivalWithFestivalName(name));
    }
    // Has to come before the last download, which does reach the local peer. No requests at all
    // means that the addresses were refused before a request was sent to it, not after its reply.
    EXPECT_TRUE(local.requests().empty());
    // The redirecting path was really asked for, so that case failed at the redirect's target and
    // not at its first address.
    EXPECT_EQ(peers.internet.requestsTo("/packs/away.sqlite").size(), 1u);

    // Named as a server host, the same address installs.
    ScopedServerHost named(ServerHosts::content, local.host());
    RecordingDownloadDelegate recorder;
    manager().downloadFestival(offeredPack("近", "near.sqlite", "1", local.url("/packs/near.sqlite")), &recorder);
    ASSERT_TRUE(waitUntilIdle());
    // If the install does not finish, the first recorded failure reason is printed with the
    // assertion.
    ASSERT_EQ(recorder.finished.size(), 1u) << (recorder.failed.empty() ? "" : recorder.failed.front());
    EXPECT_EQ(local.requestsTo("/packs/near.sqlite").size(), 1u);
    const auto pack = FestivalDataManager::festivalWithFestivalName("近");
    ASSERT_TRUE(pack);
    EXPECT_EQ(idsOf(FestivalDataManager::festivalDatabaseManagerWithFestival(*pack)->listAllFestivalItems()),
        (std::vector<std::int64_t> { 31 }));
}

}
}
