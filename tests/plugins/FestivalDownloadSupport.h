#pragma once

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "plugins/festival/FestivalDownloadManager.h"
#include "plugins/festival/FileDownloader.h"
#include "tests/plugins/FestivalTestSupport.h"
#include "tests/plugins/PluginServerFixture.h"
#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// Every event a download reported, in order of kind.
struct RecordingDownloadDelegate : FileDownloadDelegate {
    void downloaderDownloadProgress(FileDownloader&, float value) override { progress.push_back(value); }
    void downloaderWillStartDownloadWithSavedFile(FileDownloader&, const std::string& path) override
    {
        started.push_back(path);
    }
    void downloaderDidFinishedDownloadWithSavedFile(FileDownloader&, const std::string& path) override
    {
        finished.push_back(path);
    }
    void downloaderFailedWithReason(FileDownloader&, const std::string& reason) override { failed.push_back(reason); }

    std::vector<float> progress;
    std::vector<std::string> started;
    std::vector<std::string> finished;
    std::vector<std::string> failed;
};

// A catalogue entry as the download server offers it.
inline std::shared_ptr<FestivalCategory> offeredPack(
    const std::string& name, const std::string& file, const std::string& version, const std::string& url)
{
    auto pack = std::make_shared<FestivalCategory>();
    pack->name = name;
    pack->databaseName = file;
    pack->version = version;
    pack->url = url;
    pack->label = name;
    return pack;
}

// The bytes of a pack file, as the server sends it: the pack's two tables,
// filled by fill.
inline std::string packBytes(const std::function<void(SqliteDatabase&)>& fill)
{
    const std::string path = stringByAppendingPathComponent(NSTemporaryDirectory(), "pack-source.sqlite");
    {
        SqliteDatabase db(path);
        EXPECT_TRUE(db.open());
        EXPECT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE; CREATE TABLE holiday (id integer, name text, "
                                         "time integer, cat_id integer, desc_id integer); CREATE TABLE description "
                                         "(id integer, desc text, url text)"));
        fill(db);
        db.close();
    }
    const auto bytes = dataWithContentsOfFile(path);
    NSFileManager& files = NSFileManager::defaultManager();
    for (const std::string& file : { path, path + "-wal", path + "-shm" }) {
        if (files.fileExistsAtPath(file))
            files.removeItemAtPath(file);
    }
    EXPECT_TRUE(bytes);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The bytes of a pack file with these holiday rows.
inline std::string packBytes(const std::vector<PackRow>& rows)
{
    return packBytes([&](SqliteDatabase& db) {
        for (const auto& row : rows)
            EXPECT_TRUE(db.executeUpdate("INSERT INTO holiday VALUES (?, ?, ?, 0, ?)",
                { Value(row.id), Value(row.name), Value(row.time), Value(row.descId) }));
    });
}

// Downloads through the world's festival download manager, from a fake
// server on 127.0.0.1 set as the download host: a pack address from the
// catalogue reaches this machine only on a host somebody set.
class FestivalDownloadTest : public WorldTest {
protected:
    FestivalDownloadTest() { copyRegistry(); }

    FestivalDownloadManager& manager() { return FestivalDownloadManager::defaultManager(); }
    // Patience only: a pack copied up to its limits runs 100,000 statements.
    bool waitUntilIdle(double patience = test::kHangGuard)
    {
        return RunLoop::main().runUntil([&] { return manager().allDownloads().empty(); }, patience);
    }

    StartedPeer peer;
    ScopedServerHost downloadHost { ServerHosts::download, peer.host() };
};

}
