// A slow sync of 100, 1,000 or 10,000 stored schedules to a loopback
// SyncML peer that accepts every item (in this process, so the peer's own
// cost is small), beside its floor: the transport's least work for the
// same items. The small sync shows what a session costs besides its items.
// The floor starts from the schedules' protobuf messages already built
// (outside the timing: the very items a slow sync of the same rows sent, so
// that the count and the bytes are the same) and only Base64s them, packs
// them into messages of the sync's size, gzips each message as it fills on
// the compression threads the sync's transport uses, and POSTs it to a
// loopback sink that answers 200.
// The sync's side covers everything the floor leaves out: opening its item
// cache, reading the rows, converting them, the SyncML codec, the peer's
// statuses and the closing pass over the report. Both sides count the
// items they sent ("items") and their Base64 bytes ("item_bytes"), and the
// floor its messages ("messages"). The sync's side also shows the time the
// peer spent answering it ("peer_answering_ms" a session): the client
// waits for each reply, and the floor's sink answers at once. A second
// floor speaks SyncML itself to the same peer (ProtocolFloor, below): what
// the sync takes beyond it is the client's own work, with the protocol's
// exchanges and the peer's answers on both sides.
//
// The other direction: 10,000 schedules sent by the peer to an empty
// client in a slow sync, stored and expanded, beside its floor: the same
// items' Base64 in messages of the same size, pre-built and gzipped,
// fetched by one loopback POST each, Base64-decoded and parsed as protobuf,
// then the schedules (converted outside the timing) stored and expanded in
// one batch, and, as the editor's save of each does, their expansions
// resumed up to the alarm registrar's horizon and their alarms registered,
// in one pass over the batch: the store's least work. Both sides wait for
// the registrar's worker before their clocks stop. Both sides carry the very items a slow
// sync of those schedules sent from another device (version fields and
// all), and both count the items they received ("items") and their Base64
// bytes ("item_bytes"), and the instances stored.

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "bench/BenchWorld.h"
#include "bench/PageFaults.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpGzip.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/World.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "platform/syncml/SyncManagerConfig.h"
#include "sync/DataConverter.h"
#include "sync/ScheduleSyncSource.h"
#include "tests/fakes/AcceptingSyncMLPeer.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/KitConfig.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace daymark;

constexpr const char* kSource = "Daymark";
constexpr const char* kPassword = "secret";
constexpr int kSchedules = 10000;
constexpr std::int64_t kMessageSize = 262144;

// Schedules of a few kinds (plain, daily, weekly with days, with a
// location and a description, most with an alarm), as a user's store holds
// them.
ScheduleList seedSchedules(CalendarManager& manager, int count = kSchedules)
{
    daymark::Calendar calendar;
    calendar.title = "bench";
    calendar.display = true;
    manager.createCalendar(calendar);
    ScheduleList schedules;
    schedules.reserve(static_cast<std::size_t>(count));
    double start = 1356055200;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<Schedule>();
        s->title = "日程 " + std::to_string(i);
        s->calendarId = calendar.ID;
        s->startTime = NSDate::dateWithTimeIntervalSince1970(start + 3600.0 * i);
        s->duration = 1800;
        if (i % 3 == 0)
            s->location = "会议室 " + std::to_string(i % 17);
        if (i % 5 == 0)
            s->description = std::string(120, 'n');
        if (i % 4 != 3) {
            auto alarm = std::make_shared<Alarm>();
            alarm->beforeMinutes = 15;
            s->scheduleAlarm.push_back(std::move(alarm));
        }
        if (i % 4 == 1) {
            s->repeatType = 1;
            s->repeatFrequency = 1;
        } else if (i % 4 == 2) {
            s->repeatType = 2;
            s->repeatFrequency = 1;
            s->repeatDay = "MON:WED:FRI";
        }
        schedules.push_back(std::move(s));
    }
    manager.saveScheduleWithScheduleArray(schedules);
    return schedules;
}

void configure(SyncManagerConfig& config, const std::string& url)
{
    test::setLoopbackAccount(config, url, "", kPassword, "iph-bench");
    config.getAccessConfig().setUserAgent("Daymark-bench");
    config.getAccessConfig().setMaxMsgSize(kMessageSize);
    test::addBinarySource(config, kSource);
}

// Runs the benchmark's sessions, each uploading count items to the peer
// with `upload` (which answers why it failed, or nothing), and counts a
// session's items and their bytes as the peer took them, and the time the
// peer spent answering.
template <class Upload>
void uploadSessions(benchmark::State& state, test::AcceptingSyncMLPeer& peer, int count, Upload&& upload)
{
    long long bytes = 0;
    const long long answeringBefore = peer.answeringNanoseconds();
    bench::PageFaults faults;
    for (auto _ : state) {
        const long long before = peer.itemsTaken();
        const long long bytesBefore = peer.itemBytesTaken();
        if (std::string failed = upload(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            break;
        }
        if (peer.itemsTaken() - before != count) {
            state.SkipWithError(("the peer took " + std::to_string(peer.itemsTaken() - before) + " items").c_str());
            break;
        }
        bytes += peer.itemBytesTaken() - bytesBefore;
    }
    const auto sessions = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["items"] = count;
    state.counters["item_bytes"] = static_cast<double>(bytes) / sessions;
    state.counters["peer_answering_ms"]
        = static_cast<double>(peer.answeringNanoseconds() - answeringBefore) / 1e6 / sessions;
    faults.report(state);
}

// A slow sync of the store's schedules; why it failed, or nothing.
std::string slowSync(SyncManagerConfig& config)
{
    ScheduleSyncSource source(kSource, config.getSyncSourceConfig(kSource));
    source.setPreferredSyncMode(SYNC_SLOW);
    CacheSyncSource* sources[] = { &source, nullptr };
    SyncClient client;
    return client.sync(config, sources) == 0 ? std::string() : "the slow sync failed";
}

// A small sync shows the session's own cost beside the items'; a large one
// the cost per item.
void BM_SlowSyncOfSchedules(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    bench::BenchWorld world;
    seedSchedules(world.manager(), count);
    SyncMLLog::instance().setLogPath(World::current().cachesPath());
    SyncMLLog::instance().setLevel(LogLevel::Error);

    test::AcceptingSyncMLPeer peer;
    SyncManagerConfig config;
    configure(config, peer.syncURL());
    config.getAccessConfig().setUsername("bench");

    uploadSessions(state, peer, count, [&] { return slowSync(config); });
}
// Both sides of the upload's ratio at each size, with enough sessions that
// a small one is not lost in the machine's noise.
#define UPLOAD_SIZES(bm) \
    BENCHMARK(bm)->Arg(100)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK(bm)->Arg(1000)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK(bm)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()
UPLOAD_SIZES(BM_SlowSyncOfSchedules);

// Seeds the store with count schedules and answers the items a slow sync
// of them sends, each key and its data as on the wire (Base64), as a peer
// that keeps them took them: a floor that starts from these sends what the
// sync sends, every field of every item (those the sync adds to a record's
// own among them). Empty when the sync failed.
std::vector<std::pair<std::string, std::string>> syncedItems(CalendarManager& manager, int count)
{
    seedSchedules(manager, count);
    SyncMLLog::instance().setLogPath(World::current().cachesPath());
    SyncMLLog::instance().setLevel(LogLevel::Error);
    test::AcceptingSyncMLPeer peer;
    peer.keepItems();
    SyncManagerConfig config;
    configure(config, peer.syncURL());
    config.getAccessConfig().setUsername("bench-items");
    if (!slowSync(config).empty())
        return {};
    return peer.keptItems();
}

// The floor: the same items' bytes, already encoded, Base64'd, packed,
// compressed and sent.
void BM_FloorEncodeGzipPost(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    bench::BenchWorld world;
    // The items' messages, as the sync had them before Base64.
    std::vector<std::string> encoded;
    for (auto& [key, data] : syncedItems(world.manager(), count)) {
        auto bytes = base64Decode(data);
        if (!bytes)
            break;
        encoded.push_back(std::move(*bytes));
    }
    if (encoded.size() != static_cast<std::size_t>(count)) {
        state.SkipWithError("the slow sync did not send every schedule");
        return;
    }

    test::FakePeer sink;
    sink.route("/sink", test::FakeReply::text("ok"));
    sink.keepRequests(false);
    sink.start();
    auto url = NSURL::URLWithString(sink.url("/sink"));

    // The compression threads the sync's transport uses, each message
    // compressed block by block while it fills, as the sync does.
    const auto& compressors = GzipStream::sharedWorkers();

    auto post = [&](GzipStream& message) {
        NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(*url);
        request.setHTTPMethod("POST");
        request.setValue("application/vnd.syncml+xml", "Content-Type");
        request.setValue("gzip", "Content-Encoding");
        request.setHTTPBody(message.finish({}));
        HttpTransfer::Sink ignore;
        ignore.data = [](const char*, std::size_t) {};
        return !HttpTransfer::perform(request, ignore).has_value();
    };

    std::int64_t items = 0;
    std::int64_t itemBytes = 0;
    std::int64_t messages = 0;
    bench::PageFaults faults;
    for (auto _ : state) {
        auto message = std::make_unique<GzipStream>(compressors);
        std::int64_t messageSize = 0;
        for (const auto& bytes : encoded) {
            const std::string item = base64Encode(bytes);
            message->append(item);
            messageSize += static_cast<std::int64_t>(item.size());
            itemBytes += static_cast<std::int64_t>(item.size());
            ++items;
            if (messageSize >= kMessageSize) {
                if (!post(*message)) {
                    state.SkipWithError("the sink did not answer");
                    return;
                }
                ++messages;
                message = std::make_unique<GzipStream>(compressors);
                messageSize = 0;
            }
        }
        if (messageSize > 0) {
            if (!post(*message)) {
                state.SkipWithError("the sink did not answer");
                return;
            }
            ++messages;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["items"] = static_cast<double>(items) / static_cast<double>(state.iterations());
    state.counters["item_bytes"] = static_cast<double>(itemBytes) / static_cast<double>(state.iterations());
    state.counters["messages"] = static_cast<double>(messages) / static_cast<double>(state.iterations());
    faults.report(state);
}
UPLOAD_SIZES(BM_FloorEncodeGzipPost);

// The protocol's floor: the least a SyncML client does to put the same
// items on the same peer. Its messages are written by plain concatenation
// from the items' Base64 (those a slow sync of the same rows sent, taken
// outside the timing): an opening message asking for a slow sync; messages of
// at most the sync's size, markup counted, each a Sync of one Add holding
// as many items as fit under one Meta, the last one final; then the
// closing message that answers the server's Sync. Each goes out compressed
// on the sync's compression threads over one kept connection and waits for
// its reply, as the protocol asks; the next is written meanwhile, all but
// its statuses, which answer what the reply asks (the server's header, its
// Alerts and its Sync, found in it by a text search). It reads no store,
// converts nothing, parses no XML and keeps no item cache: what the sync
// takes beyond it is the client's own, with the peer's answering on both
// sides alike.
class ProtocolFloor {
public:
    ProtocolFloor(std::string url, std::string credentials)
        : m_url(std::move(url))
        , m_target(*NSURL::URLWithString(m_url))
        , m_credentials(std::move(credentials))
        , m_transfers(SerialQueue::process("floor transfer"))
    {
    }

    // One session; false when a message found no reply.
    bool session(const std::string& sessionID, std::span<const std::pair<std::string, std::string>> items)
    {
        m_sessionID = sessionID;
        HttpTransfer::Connection connection;
        int msgID = 1;
        std::string opening = header(msgID, true)
            + "<SyncBody><Alert><CmdID>1</CmdID><Data>201</Data><Item>"
              "<Target><LocURI>Daymark</LocURI></Target><Source><LocURI>Daymark</LocURI></Source><Meta>"
              "<Anchor xmlns=\"syncml:metinf\"><Last>0</Last><Next>1</Next></Anchor></Meta></Item></Alert>"
              "<Final/></SyncBody></SyncML>";
        auto stream = std::make_shared<GzipStream>(GzipStream::sharedWorkers());
        std::future<std::string> reply = post(connection, stream, opening);
        std::size_t next = 0;
        bool final = false;
        while (!final) {
            ++m_messages;
            // The Sync of the next message, while the one before is away.
            stream = std::make_shared<GzipStream>(GzipStream::sharedWorkers());
            std::string body(kSyncOpen);
            std::size_t size = kHeadRoom + body.size() + kTail.size();
            std::size_t handed = 0;
            std::size_t taken = 0;
            for (; next < items.size(); ++next, ++taken) {
                const auto& [key, data] = items[next];
                std::size_t itemSize = kItemMarkup + key.size() + data.size();
                if (taken > 0 && size + itemSize > static_cast<std::size_t>(kMessageSize))
                    break;
                body += "<Item><Source><LocURI>";
                body += key;
                body += "</LocURI></Source><Data>";
                body += data;
                body += "</Data></Item>";
                size += itemSize;
                if (body.size() - handed >= 16384) {
                    stream->append(std::string_view(body).substr(handed));
                    handed = body.size();
                }
            }
            final = next == items.size();
            std::string head = answer(reply.get(), ++msgID);
            if (head.empty())
                return false;
            stream->prepend(head);
            body += kTail;
            body += final ? "<Final/></SyncBody></SyncML>" : "</SyncBody></SyncML>";
            stream->end(std::string_view(body).substr(handed));
            reply = post(connection, stream, {});
        }
        // The closing message: the statuses of the last reply.
        std::string closing = answer(reply.get(), ++msgID);
        if (closing.empty())
            return false;
        stream = std::make_shared<GzipStream>(GzipStream::sharedWorkers());
        return !serverMsgID(post(connection, stream, closing + "<Final/></SyncBody></SyncML>").get()).empty();
    }

    long long messages() const { return m_messages; }

private:
    // Room kept at the start of a message for its header and statuses.
    static constexpr std::size_t kHeadRoom = 1024;
    // The statuses before it take the command ids from 1: the few a reply
    // asks for never reach 10.
    static constexpr std::string_view kSyncOpen
        = "<Sync><CmdID>10</CmdID><Target><LocURI>Daymark</LocURI></Target><Source><LocURI>Daymark</LocURI>"
          "</Source><Add><CmdID>11</CmdID><Meta><Type xmlns=\"syncml:metinf\">text/protobuf</Type>"
          "<Format xmlns=\"syncml:metinf\">b64</Format></Meta>";
    static constexpr std::string_view kTail = "</Add></Sync>";
    static constexpr std::size_t kItemMarkup
        = std::string_view("<Item><Source><LocURI></LocURI></Source><Data></Data></Item>").size();

    std::string header(int msgID, bool withCredentials) const
    {
        std::string text = "<?xml version=\"1.0\"?><SyncML xmlns=\"SYNCML:SYNCML1.2\"><SyncHdr><VerDTD>1.2</VerDTD>"
                           "<VerProto>SyncML/1.2</VerProto><SessionID>"
            + m_sessionID + "</SessionID><MsgID>" + std::to_string(msgID) + "</MsgID><Target><LocURI>" + m_url
            + "</LocURI></Target><Source><LocURI>iph-bench</LocURI></Source>";
        if (withCredentials)
            text += "<Cred><Meta><Format xmlns=\"syncml:metinf\">b64</Format><Type xmlns=\"syncml:metinf\">"
                    "syncml:auth-basic</Type></Meta><Data>"
                + m_credentials + "</Data></Cred>";
        return text + "<Meta><MaxMsgSize xmlns=\"syncml:metinf\">" + std::to_string(kMessageSize)
            + "</MaxMsgSize></Meta></SyncHdr>";
    }

    // The text between the first open and close tags from `from` on; empty
    // when there is none.
    static std::string_view between(
        std::string_view reply, std::size_t from, std::string_view open, std::string_view close)
    {
        std::size_t start = reply.find(open, from);
        if (start == std::string_view::npos)
            return {};
        start += open.size();
        std::size_t end = reply.find(close, start);
        return end == std::string_view::npos ? std::string_view() : reply.substr(start, end - start);
    }

    // The reply's message id; empty when the reply is not a SyncML message.
    static std::string_view serverMsgID(std::string_view reply) { return between(reply, 0, "<MsgID>", "</MsgID>"); }

    // The next message's header and the statuses the reply asks for: its
    // header's, and its Alerts' and Sync's, found by their opening tags.
    // Empty when the reply is not a SyncML message.
    std::string answer(const std::string& reply, int msgID) const
    {
        std::string_view serverMsgID = ProtocolFloor::serverMsgID(reply);
        if (serverMsgID.empty())
            return {};
        std::string text = header(msgID, false) + "<SyncBody>";
        int cmdID = 1;
        auto status = [&](std::string_view cmdRef, std::string_view cmd) {
            text += "<Status><CmdID>" + std::to_string(cmdID++) + "</CmdID><MsgRef>";
            text += serverMsgID;
            text += "</MsgRef><CmdRef>";
            text += cmdRef;
            text += "</CmdRef><Cmd>";
            text += cmd;
            text += "</Cmd><Data>200</Data></Status>";
        };
        status("0", "SyncHdr");
        for (std::string_view command : { std::string_view("Alert"), std::string_view("Sync") }) {
            const std::string open = "<" + std::string(command) + "><CmdID>";
            for (std::size_t at = reply.find(open); at != std::string::npos; at = reply.find(open, at + 1))
                status(between(reply, at, open, "</CmdID>"), command);
        }
        return text;
    }

    std::future<std::string> post(
        HttpTransfer::Connection& connection, std::shared_ptr<GzipStream> stream, std::string last)
    {
        auto task = std::make_shared<std::packaged_task<std::string()>>(
            [this, &connection, stream = std::move(stream), last = std::move(last)] {
                NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(m_target);
                request.setHTTPMethod("POST");
                request.setValue("application/vnd.syncml+xml", "Content-Type");
                request.setValue("gzip", "Content-Encoding");
                request.setValue("identity", "Accept-Encoding");
                request.setHTTPBody(stream->finish(last));
                std::string reply;
                HttpTransfer::Sink sink;
                sink.data = [&](const char* data, std::size_t size) { reply.append(data, size); };
                if (HttpTransfer::perform(request, sink, nullptr, &connection))
                    reply.clear();
                return reply;
            });
        std::future<std::string> result = task->get_future();
        m_transfers->async([task] { (*task)(); });
        return result;
    }

    std::string m_url;
    NSURL m_target;
    std::string m_credentials;
    std::string m_sessionID;
    std::shared_ptr<SerialQueue> m_transfers;
    long long m_messages { 0 };
};

void BM_FloorSyncMLSession(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    bench::BenchWorld world;
    // The keys and Base64 the sync sends.
    const std::vector<std::pair<std::string, std::string>> items = syncedItems(world.manager(), count);
    if (items.size() != static_cast<std::size_t>(count)) {
        state.SkipWithError("the slow sync did not send every schedule");
        return;
    }

    test::AcceptingSyncMLPeer peer;
    ProtocolFloor floor(peer.syncURL(), base64Encode(std::string("bench:") + kPassword));
    int sessions = 0;
    uploadSessions(state, peer, count, [&]() -> std::string {
        return floor.session("floor-" + std::to_string(++sessions), items) ? std::string() : "the peer did not answer";
    });
    state.counters["messages"] = static_cast<double>(floor.messages()) / static_cast<double>(state.iterations());
}
UPLOAD_SIZES(BM_FloorSyncMLSession);

// The items another device's slow sync of the seeded schedules sent, as on
// the wire (Base64), made in a home of its own before the measured one is
// made, outside any timing.
std::vector<std::string> itemsFromAnotherDevice()
{
    bench::BenchWorld sender;
    std::vector<std::string> items;
    for (auto& [key, data] : syncedItems(sender.manager(), kSchedules))
        items.push_back(std::move(data));
    return items;
}

// The Base64 bytes of the items.
double bytesOf(const std::vector<std::string>& items)
{
    double bytes = 0;
    for (const auto& item : items)
        bytes += static_cast<double>(item.size());
    return bytes;
}

// Empties the client's schedules and everything expanded from them.
void emptySchedules(CalendarManager& store)
{
    store.dbManager.inDatabase([](SqliteDatabase& db) {
        db.executeUpdate("DELETE FROM schedule_instance");
        db.executeUpdate("DELETE FROM schedule_expand");
        db.executeUpdate("DELETE FROM schedule");
    });
}

// Waits for the alarm registrations queued so far: the registrar's worker
// runs its jobs one at a time in order, so a job queued now runs after them.
void waitForAlarmRegistrations()
{
    std::promise<void> reached;
    std::future<void> done = reached.get_future();
    AlarmManager::getDefaultManager().registerThread().enqueue({ [&reached] { reached.set_value(); } });
    done.wait();
}

std::int64_t storedInstances(CalendarManager& store)
{
    return store.dbManager.inDatabase(std::int64_t { 0 }, [](SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT count(*) AS n FROM schedule_instance");
        return rows.next() ? rows.longLongIntForColumn("n") : 0;
    });
}

void BM_SlowSyncFromServerOfTenThousandSchedules(benchmark::State& state)
{
    const std::vector<std::string> items = itemsFromAnotherDevice();
    bench::BenchWorld world;
    if (items.size() != kSchedules) {
        state.SkipWithError("the other device's slow sync did not send every schedule");
        return;
    }
    SyncMLLog::instance().setLogPath(World::current().cachesPath());
    SyncMLLog::instance().setLevel(LogLevel::Error);

    test::AcceptingSyncMLPeer peer;
    peer.serveItems(items, "text/protobuf", "b64", kMessageSize);
    SyncManagerConfig config;
    configure(config, peer.syncURL());
    config.getAccessConfig().setUsername("bench-down");

    std::int64_t instances = 0;
    long long received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptySchedules(world.manager());
        const long long before = peer.itemsSent();
        state.ResumeTiming();
        ScheduleSyncSource source(kSource, config.getSyncSourceConfig(kSource));
        source.setPreferredSyncMode(SYNC_SLOW);
        CacheSyncSource* sources[] = { &source, nullptr };
        SyncClient client;
        if (client.sync(config, sources) != 0) {
            state.SkipWithError("the slow sync failed");
            break;
        }
        // A stored schedule's alarms are registered (its instances first
        // reaching the registrar's horizon) after the sync: part of the job.
        waitForAlarmRegistrations();
        state.PauseTiming();
        const std::int64_t stored = world.manager().dbManager.inDatabase(std::int64_t { 0 }, [](SqliteDatabase& db) {
            auto rows = db.executeQuery("SELECT count(*) AS n FROM schedule WHERE sync_state = 'O'");
            return rows.next() ? rows.longLongIntForColumn("n") : 0;
        });
        if (peer.itemsSent() - before != kSchedules || stored != kSchedules) {
            state.SkipWithError(("the client stored " + std::to_string(stored) + " of "
                + std::to_string(peer.itemsSent() - before) + " items").c_str());
            break;
        }
        received += peer.itemsSent() - before;
        instances = storedInstances(world.manager());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSchedules);
    const auto sessions = static_cast<double>(state.iterations());
    state.counters["items"] = static_cast<double>(received) / sessions;
    // Every item the peer serves goes out once a session.
    state.counters["item_bytes"] = bytesOf(items);
    state.counters["instances"] = static_cast<double>(instances);
}
BENCHMARK(BM_SlowSyncFromServerOfTenThousandSchedules)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FloorFromServer(benchmark::State& state)
{
    const std::vector<std::string> items = itemsFromAnotherDevice();
    bench::BenchWorld world;
    CalendarManager& store = world.manager();
    if (items.size() != kSchedules) {
        state.SkipWithError("the other device's slow sync did not send every schedule");
        return;
    }
    // The schedules the items hold, converted outside the timing.
    ScheduleList schedules;
    for (const auto& item : items) {
        auto bytes = base64Decode(item);
        if (!bytes) {
            state.SkipWithError("an item did not decode");
            return;
        }
        auto message = ProtoSchedule::parseFromData(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (!message) {
            state.SkipWithError("an item did not parse");
            return;
        }
        schedules.push_back(DataConverter::ScheduleFromPBSchedule(message.value()));
    }
    // The messages as the peer would send them: Base64 items one after
    // another (each ends its line), about kMessageSize each, gzipped.
    test::FakePeer sink;
    std::vector<test::FakeReply> replies;
    std::string message;
    auto close = [&] {
        test::FakeReply reply;
        const Bytes packed = gzipCompress(message);
        reply.body.assign(packed.begin(), packed.end());
        reply.contentType = "application/vnd.syncml+xml";
        reply.headers.emplace_back("Content-Encoding", "gzip");
        replies.push_back(std::move(reply));
        message.clear();
    };
    for (const auto& item : items) {
        message += item;
        message += '\n';
        if (static_cast<std::int64_t>(message.size()) >= kMessageSize)
            close();
    }
    if (!message.empty())
        close();
    const std::size_t messages = replies.size();
    for (std::size_t m = 0; m < messages; ++m)
        sink.route("/m" + std::to_string(m), replies[m]);
    sink.keepRequests(false);
    sink.start();
    // The schedules as the parsed messages give them, built outside the
    // timing; ids and expansion are the store's again each time.
    for (auto& schedule : schedules) {
        schedule->ID = 0;
        schedule->syncState = "O";
    }

    std::int64_t parsed = 0;
    std::int64_t parsedBytes = 0;
    std::int64_t instances = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptySchedules(store);
        state.ResumeTiming();
        parsed = 0;
        parsedBytes = 0;
        for (std::size_t m = 0; m < messages; ++m) {
            auto url = NSURL::URLWithString(sink.url("/m" + std::to_string(m)));
            NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(*url);
            request.setHTTPMethod("POST");
            request.setValue("application/vnd.syncml+xml", "Content-Type");
            request.setHTTPBody(gzipCompress(std::string("next")));
            std::string body;
            HttpTransfer::Sink sinkOf;
            sinkOf.data = [&](const char* data, std::size_t size) { body.append(data, size); };
            if (HttpTransfer::perform(request, sinkOf)) {
                state.SkipWithError("the sink did not answer");
                return;
            }
            std::size_t start = 0;
            while (start < body.size()) {
                const std::size_t end = body.find('\n', start);
                parsedBytes += static_cast<std::int64_t>(end - start);
                auto bytes = base64Decode(std::string_view(body).substr(start, end - start));
                if (!bytes
                    || !ProtoSchedule::parseFromData(
                        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()))) {
                    state.SkipWithError("an item did not parse");
                    return;
                }
                ++parsed;
                start = end + 1;
            }
        }
        for (auto& schedule : schedules)
            schedule->ID = 0;
        store.saveScheduleWithScheduleArray(schedules);
        ScheduleRepeatExpandV2::getDefaultExpander().expandSchedules(schedules, ExpandRepeatSchedule::kExpandCreate);
        // As after the editor's save of each: instances up to the
        // registrar's horizon and their alarms registered, here all in one
        // pass.
        AlarmManager::getDefaultManager().registerAllAlarm();
        waitForAlarmRegistrations();
        state.PauseTiming();
        instances = storedInstances(store);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSchedules);
    state.counters["items"] = static_cast<double>(parsed);
    state.counters["item_bytes"] = static_cast<double>(parsedBytes);
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["instances"] = static_cast<double>(instances);
}
BENCHMARK(BM_FloorFromServer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}
