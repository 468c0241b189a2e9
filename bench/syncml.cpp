/*
 * Times one sync that carries changes both ways between an in-memory source and a fake server in
 * the same process. One world, server and config serve the whole run, while each round gets its
 * own account, item set and signature cache file. A first sync, outside the timing, brings client
 * and server into step; then both sides are filled with changes and the second sync is timed. What
 * the two syncs share lives in the config, the cache file, the items and the server, since source
 * and client are built anew for each.
 */
#include "platform/foundation/World.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "platform/syncml/SyncManagerConfig.h"
#include "tests/fakes/FakeSyncMLServer.h"
#include "tests/fakes/MemorySyncSource.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace daymark;

constexpr const char* kSource = "Daymark";
constexpr int kLocalItems = 5000;
constexpr int kServerItems = 5000;
constexpr int kItemSize = 300;

// A full two-way sync on loopback: 5,000 local changes go up and 5,000
// server changes come down (with their statuses and the Map), through
// gzip, the XML codec, the item cache and the fake server.
void BM_TwoWaySyncOfTenThousandItems(benchmark::State& state)
{
    World::Settings settings;
    std::string home = (std::filesystem::temp_directory_path() / "daymark-bench-syncml").string();
    // The cache names start again at signatures-0.sql in every run, so files left by an earlier
    // run would otherwise be picked up as this one's.
    std::filesystem::remove_all(home);
    settings.home = home;
    settings.timeZone = "Asia/Shanghai";
    settings.clock = std::make_shared<VirtualClock>(1356055200.0);
    ScopedWorld scoped(std::move(settings));
    std::filesystem::create_directories(scoped.world().cachesPath());
    SyncMLLog::instance().setLogPath(scoped.world().cachesPath());
    SyncMLLog::instance().setLevel(LogLevel::Error);

    test::FakeSyncMLServer server;
    SyncManagerConfig config;
    AccessConfig access;
    access.setSyncURL(server.syncURL());
    access.setPassword("secret");
    access.setUserAgent("Daymark-bench");
    config.setAccessConfig(access);
    DeviceConfig device;
    device.setDevID("iph-bench");
    config.setDeviceConfig(device);
    SyncSourceConfig sourceConfig;
    sourceConfig.setName(kSource);
    sourceConfig.setType("text/protobuf");
    sourceConfig.setEncoding("b64");
    config.setSyncSourceConfig(sourceConfig);

    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string user = "user" + std::to_string(round);
        server.addAccount(user, "secret");
        config.getAccessConfig().setUsername(user);
        // The config outlives the round, so the value left by the previous account's syncs is put
        // back to 0 before the new account's first one.
        config.getSyncSourceConfig(kSource)->setLast(0);
        std::string cache = scoped.world().cachesPath() + "/signatures-" + std::to_string(round) + ".sql";
        ++round;
        test::MemoryItems items;
        auto syncOnce = [&] {
            test::MemorySyncSource source(
                kSource, config.getSyncSourceConfig(kSource), new SQLiteKeyValueStore("s", "id", "modified", cache), items);
            SyncClient client;
            return client.sync(config, std::vector<CacheSyncSource*> { &source });
        };
        if (syncOnce() != 0) {
            state.SkipWithError("the first sync failed");
            break;
        }
        // Item 0 is 300 times "a", item 27 is 300 times "b" (27 % 26 = 1). These puts must follow
        // the first sync, or it would already have carried them up untimed.
        for (int i = 0; i < kLocalItems; ++i)
            items.put("k" + std::to_string(i), std::string(kItemSize, static_cast<char>('a' + i % 26)));
        server.control(ValueDictionary { { "op", "server_bulk_add" }, { "user", user }, { "source", kSource },
            { "count", kServerItems }, { "size", kItemSize } });
        server.clearRecord();
        state.ResumeTiming();
        if (syncOnce() != 0) {
            state.SkipWithError("the two-way sync failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * (kLocalItems + kServerItems));
}
// Wall-clock time counts the waits on the loopback connection too, which the main thread's CPU
// time would miss.
BENCHMARK(BM_TwoWaySyncOfTenThousandItems)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}
