#include "platform/syncml/SyncSession.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/World.h"
#include "platform/syncml/AbstractSyncConfig.h"
#include "platform/syncml/CacheSyncSource.h"
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/MappingStoreBuilder.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <strings.h>

namespace daymark {

namespace {

int portOf(const NSURL& url)
{
    if (url.port())
        return *url.port();
    return strcasecmp(url.scheme().c_str(), "https") == 0 ? 443
        : strcasecmp(url.scheme().c_str(), "http") == 0   ? 80
                                                          : 0;
}

// The same scheme, host and port (a port left out is its scheme's own):
// another port of the same host is another server.
bool sameOrigin(const std::string& current, const std::string& next)
{
    auto from = NSURL::URLWithString(current);
    auto to = NSURL::URLWithString(next);
    return from && to && strcasecmp(from->scheme().c_str(), to->scheme().c_str()) == 0
        && strcasecmp(from->host().c_str(), to->host().c_str()) == 0 && portOf(*from) == portOf(*to);
}

constexpr int kNextMessage = 222;
constexpr int kRefreshRequired = 508;
constexpr int kAuthenticationAccepted = 212;
constexpr int kNotSupported = 406;
constexpr int kBadRequest = 400;
constexpr int kNotFound = 404;
constexpr int kTooLarge = 413;
// Room kept free in every message for the closing Final element.
constexpr std::size_t kFinalReserve = 32;
// Room for the Sync element around an item sent alone.
constexpr std::size_t kSyncReserve = 256;

// A mapping store of this session only, when the application installed no
// builder: the mappings then last until the end of the process.
class MemoryKeyValueStore : public KeyValueStore {
public:
    std::optional<std::string> readPropertyValue(const std::string& key) override
    {
        for (const auto& [k, v] : m_pairs) {
            if (k == key)
                return v;
        }
        return std::nullopt;
    }
    int setPropertyValue(const std::string& key, const std::string& value) override
    {
        for (auto& pair : m_pairs) {
            if (pair.first == key) {
                pair.second = value;
                return 0;
            }
        }
        m_pairs.emplace_back(key, value);
        return 0;
    }
    int removeProperty(const std::string& key) override
    {
        std::erase_if(m_pairs, [&](const KeyValuePair& pair) { return pair.first == key; });
        return 0;
    }
    int removeAllProperties() override
    {
        m_pairs.clear();
        return 0;
    }
    std::vector<KeyValuePair> getProperties() override { return m_pairs; }
    int save() override { return 0; }

private:
    std::vector<KeyValuePair> m_pairs;
};

std::string sentKey(const std::string& msgID, const std::string& cmdID)
{
    return msgID + "/" + cmdID;
}

bool isSuccess(int code)
{
    return code >= 200 && code < 300;
}

std::atomic<unsigned> g_sessionCounter { 0 };

}

struct SyncSession::Source {
    CacheSyncSource* source { nullptr };
    SyncSourceConfig* config { nullptr };
    std::string name;
    std::string uri;
    std::string last;
    std::string next;
    int requestedMode { SYNC_TWO_WAY };
    int mode { SYNC_NONE };
    std::string alertCmd; // "msgID/cmdID" of the source's Alert
    bool agreed { false }; // the server answered the Alert with a mode
    bool begun { false }; // beginSync ran
    bool serverBegun { false };
    bool syncSent { false }; // its first Sync went out
    bool openStored { false }; // the configuration on disk marks its session open
    int error { 0 };
    // Items still to send: the walk over the source's lists.
    enum class Walk { All, New, Updated, Deleted, Done } walk { Walk::Done };
    bool walkStarted { false };
    // Items taken from the walk but not sent yet, in order: one that did not
    // fit into the last message, or those of a message written ahead and
    // dropped.
    struct Held {
        std::unique_ptr<SyncItem> item;
        std::string command;
        bool announced { false }; // its listeners' event went out with a message dropped since
    };
    std::deque<Held> held;
    std::unique_ptr<KeyValueStore> mappings; // local key -> server id, until the server confirms the Map
    // The unconfirmed mappings of earlier sessions, by server id: the
    // server sends such an item again, not knowing it arrived.
    std::map<std::string, std::string> earlierMappings;
    std::vector<std::string> mapsInFlight; // local keys sent in this finalization
};

SyncSession::SyncSession(AbstractSyncConfig& config, const std::vector<CacheSyncSource*>& sources, SyncReport& report,
    std::unique_ptr<SyncMLChannel> channel)
    : m_config(config)
    , m_report(report)
    , m_transport(channel ? std::move(channel) : std::make_unique<SyncMLTransport>(config.getAccessConfig()))
{
    for (CacheSyncSource* source : sources) {
        if (!source)
            continue;
        auto state = std::make_unique<Source>();
        state->source = source;
        state->config = &source->getConfig();
        state->name = source->getName();
        state->uri = source->getURI();
        m_sources.push_back(std::move(state));
    }
}

SyncSession::~SyncSession()
{
    // A message still on its way uses the transport.
    if (m_transfers)
        m_transfers->sync([] {});
}

bool SyncSession::aborted() const
{
    return m_config.isToAbort();
}

int SyncSession::run()
{
    auto& listeners = ManageListener::getInstance();
    listeners.fireSyncEvent(SYNC_BEGIN);
    int code = session();
    for (auto& s : m_sources)
        s->source->setSessionCompleted(code == 0 && m_exchanged && s->error == 0);
    endSources();
    // Anchors move only now: a source whose end failed (its item cache was
    // not saved) keeps its anchor, so that the next sync sends again.
    if (m_exchanged) {
        for (auto& s : m_sources) {
            if (s->error == 0 && s->agreed) {
                s->config->setLast(std::stoll(s->next));
                s->config->setSessionOpen(false);
                // A mark left on disk only costs a slow sync; the source
                // did come through, so the code stays 0.
                if (!m_config.storeSessionState(s->name))
                    SyncMLLog::instance().error("[%s] the new anchor could not be stored", s->name.c_str());
                SyncMLLog::instance().info("[%s] sync done, anchor %s", s->name.c_str(), s->next.c_str());
            } else if (code == 0 && s->error != 0) {
                code = s->error;
            }
        }
    }
    if (code != 0) {
        if (m_errorMessage.empty())
            m_errorMessage = "sync failed with code " + std::to_string(code);
        SyncMLLog::instance().error("%s", m_errorMessage.c_str());
        m_report.setLastError(code, m_errorMessage);
        listeners.fireSyncEvent(SYNC_ERROR, m_errorMessage, code);
    }
    listeners.fireSyncEvent(SYNC_END);
    return code;
}

bool SyncSession::markSessionOpen(Source& source)
{
    if (source.openStored)
        return true;
    // From here on a broken-off session may leave the two sides apart, even
    // when the process dies with it: the mark that asks for a slow sync
    // next time is on disk first.
    bool wasOpen = source.config->getSessionOpen();
    source.config->setSessionOpen(true);
    source.openStored = m_config.storeSessionState(source.name);
    // Nothing of the session goes out then: it leaves nothing to match.
    if (!source.openStored)
        source.config->setSessionOpen(wasOpen);
    return source.openStored;
}

void SyncSession::endSources()
{
    auto& listeners = ManageListener::getInstance();
    for (auto& s : m_sources) {
        if (s->begun) {
            if (int ended = s->source->endSync(); ended != 0 && s->error == 0) {
                s->error = ended;
                SyncMLLog::instance().error("[%s] the source could not end its sync (%d)", s->name.c_str(), ended);
            }
            listeners.fireSyncSourceEvent(s->uri, s->name, s->mode, 0, SYNC_SOURCE_END);
        }
        if (s->mappings)
            s->mappings->save();
        SyncSourceReport& report = m_report.addSyncSourceReport(s->name);
        report = s->source->getReport();
        report.setSourceName(s->name);
        report.setSyncMode(s->mode);
        if (s->error != 0 && report.getLastErrorCode() == 0)
            report.setLastError(s->error, "source failed with code " + std::to_string(s->error));
    }
}

int SyncSession::session()
{
    const AccessConfig& access = m_config.getAccessConfig();
    if (access.getSyncURL().empty()) {
        m_errorMessage = "no sync URL";
        return ERR_CONNECT;
    }
    m_credentials = base64Encode(access.getUsername() + ":" + access.getPassword());
    m_deviceID = m_config.getDeviceConfig().getDevID();
    std::int64_t maxMsgSize = access.getMaxMsgSize();
    m_maxMsgSize = maxMsgSize > 1024 ? static_cast<std::size_t>(maxMsgSize) : 1024;
    m_ownMaxMsgSize = m_maxMsgSize;
    m_transport->setMaxReplyBytes(m_maxMsgSize);
    double now = World::current().clock().now();
    m_sessionID = std::to_string((static_cast<long long>(std::floor(now)) % 100000) * 100 + g_sessionCounter++ % 100);

    prepareSources();
    if (m_sources.empty())
        return 0;
    // Nothing to tell the server of when no source can take part.
    if (std::all_of(m_sources.begin(), m_sources.end(), [](const auto& s) { return s->error != 0; }))
        return m_sources.front()->error;
    if (int code = initialize())
        return code;
    // When the server refused every source before any began, there is
    // nothing left to exchange: the session ends here instead of sending
    // packages the server no longer expects.
    bool anySourceGoesOn
        = std::any_of(m_sources.begin(), m_sources.end(), [](const auto& s) { return s->error == 0 || s->begun; });
    if (anySourceGoesOn) {
        if (int code = sendModifications())
            return code;
        if (finalizationNeeded()) {
            if (int code = finalize())
                return code;
        } else {
            SyncMLLog::instance().info("the server's last package asks for nothing more: the session ends");
        }
    }
    // The sources end and the anchors move in run().
    m_exchanged = true;
    return 0;
}

void SyncSession::prepareSources()
{
    std::int64_t now = static_cast<std::int64_t>(std::floor(World::current().clock().now()));
    std::erase_if(m_sources, [](const auto& s) { return !s->config->isEnabled(); });
    for (auto& s : m_sources) {
        if (int code = s->source->readyToSync()) {
            failSource(*s, code, "the source's store cannot be read: it takes no part");
            continue;
        }
        std::int64_t last = s->config->getLast();
        int mode = s->source->getPreferredSyncMode();
        if (mode == SYNC_NONE)
            mode = CacheSyncSource::syncModeCode(s->config->getSync());
        if (mode == SYNC_NONE)
            mode = SYNC_TWO_WAY;
        // Without an anchor there is nothing the changes could be counted from.
        if (mode == SYNC_TWO_WAY && last == 0)
            mode = SYNC_SLOW;
        // Nor with a record of the server's items made again (the file was
        // another program's, or damaged): every item is matched afresh.
        if (mode == SYNC_TWO_WAY && s->source->getCache() && s->source->getCache()->madeAfresh()) {
            SyncMLLog::instance().info("[%s] its record of the server's items was made again: asking for a slow sync",
                s->name.c_str());
            mode = SYNC_SLOW;
        }
        // The server may have stored part of a session that broke off and
        // dropped what it knew of it; matching both sides afresh is what
        // keeps that part from coming back as new items.
        if (mode == SYNC_TWO_WAY && s->config->getSessionOpen()) {
            SyncMLLog::instance().info(
                "[%s] the last session did not complete: asking for a slow sync", s->name.c_str());
            mode = SYNC_SLOW;
        }
        // A refresh from the server that broke off runs again: the items
        // here are still the ones it was to replace, and a slow sync would
        // send them to the server as this side's. A sync that only sends
        // this side's changes goes as asked.
        if (mode != SYNC_REFRESH_FROM_CLIENT && mode != SYNC_ONE_WAY_FROM_CLIENT
            && s->source->refreshCutShort()) {
            SyncMLLog::instance().info(
                "[%s] a refresh from the server was cut short: it runs again", s->name.c_str());
            mode = SYNC_REFRESH_FROM_SERVER;
        }
        s->requestedMode = mode;
        s->last = std::to_string(last);
        s->next = std::to_string(std::max(now, last + 1));
        if (auto* builder = MappingStoreBuilder::installed())
            s->mappings = builder->createNewInstance(s->name);
        if (!s->mappings)
            s->mappings = std::make_unique<MemoryKeyValueStore>();
        for (const auto& [local, server] : s->mappings->getProperties())
            s->earlierMappings[server] = local;
    }
}

std::unique_ptr<SyncMLMessageBuilder> SyncSession::newMessage()
{
    SyncMLMessageBuilder::Header header;
    header.sessionID = m_sessionID;
    header.msgID = std::to_string(++m_msgID);
    header.targetURI = m_config.getAccessConfig().getSyncURL();
    header.sourceURI = m_deviceID;
    if (!m_authenticated)
        header.credentials = m_credentials;
    header.maxMsgSize = static_cast<long long>(m_ownMaxMsgSize);
    header.maxObjSize = m_config.getDeviceConfig().getMaxObjSize();
    std::string room;
    if (!m_spareTexts.empty()) {
        room = std::move(m_spareTexts.back());
        m_spareTexts.pop_back();
    } else {
        // A message ends under the limit, but may pass it by an item before
        // that item is taken back; that much room is made at once rather
        // than grown and copied item by item. A limit set very high gets
        // room as its text grows.
        constexpr std::size_t kMostRoomAtOnce = 4 << 20;
        const std::size_t limit = std::min(m_maxMsgSize, kMostRoomAtOnce);
        room.reserve(limit + limit / 8);
    }
    auto message = std::make_unique<SyncMLMessageBuilder>(header, std::move(room));
    m_bareMessageSize = message->size();
    m_stream = m_transport->startMessage();
    m_streamMessage = message.get();
    for (const auto& status : m_pendingStatuses)
        message->addStatus(status);
    if (!m_pendingStatuses.empty())
        m_lastStatuses = std::move(m_pendingStatuses);
    m_pendingStatuses.clear();
    for (const auto& [msgRef, cmdRef] : m_pendingDevInfResults)
        message->addDevInfResults(msgRef, cmdRef, deviceInformation());
    m_pendingDevInfResults.clear();
    return message;
}

int SyncSession::exchange(SyncMLMessageBuilder& message, SyncMLMessage& reply)
{
    if (aborted()) {
        m_errorMessage = "sync aborted";
        return ERR_SYNC_ABORTED;
    }
    std::future<Transfer> posted = post(message, false);
    return receive(posted, reply);
}

std::future<SyncSession::Transfer> SyncSession::post(SyncMLMessageBuilder& message, bool inBackground)
{
    // Its items stay in it now.
    m_written.clear();
    std::shared_ptr<GzipStream> started = std::move(m_stream);
    if (m_streamMessage != &message)
        started.reset();
    m_streamMessage = nullptr;
    SyncMLLog::instance().debug("sending message %d of %zu bytes", m_msgID, message.size());
    const std::size_t from = message.orderedFrom();
    auto text = std::make_shared<std::string>(message.takeText());
    if (started) {
        // The stream holds the text from `from` on as far as it was
        // settled; the start written last goes before it, the rest after.
        std::string_view whole(*text);
        if (from + started->consumed() <= whole.size()) {
            started->prepend(whole.substr(0, from));
            started->end(whole.substr(started->consumed()));
        } else {
            started.reset();
        }
    }
    auto transfer = std::make_shared<std::packaged_task<Transfer()>>([this, text, started] {
        Transfer done;
        std::string reply;
        done.code = m_transport->sendMessage(*text, reply, nullptr, started.get());
        done.sent = std::move(*text);
        // Read here, on the transfer's thread: a reply that comes in while
        // the next message is still being written is read meanwhile.
        if (done.code == 0)
            done.reply = parseSyncMLMessageInPlace(std::move(reply), done.problem);
        return done;
    });
    std::future<Transfer> result = transfer->get_future();
    if (inBackground) {
        if (!m_transfers)
            m_transfers = SerialQueue::process("sync transfer");
        m_transfers->async([transfer] { (*transfer)(); });
    } else {
        (*transfer)();
    }
    return result;
}

int SyncSession::receive(std::future<Transfer>& posted, SyncMLMessage& reply)
{
    Transfer transfer = posted.get();
    if (transfer.sent.capacity() > 0 && m_spareTexts.size() < 2)
        m_spareTexts.push_back(std::move(transfer.sent));
    if (int code = transfer.code) {
        m_errorMessage = "transport error " + std::to_string(code);
        return code;
    }
    if (!transfer.reply) {
        m_errorMessage = "unreadable reply from the server: " + transfer.problem;
        return ERR_SERVER_ERROR;
    }
    reply = std::move(*transfer.reply);
    if (reply.maxMsgSize > 0) {
        std::size_t limit = std::min(m_ownMaxMsgSize, static_cast<std::size_t>(std::max(reply.maxMsgSize, 1024LL)));
        if (limit != m_maxMsgSize)
            SyncMLLog::instance().info("messages stay under %zu bytes, the server's limit", limit);
        m_maxMsgSize = limit;
    }
    if (reply.maxObjSize > 0)
        m_serverMaxObjSize = static_cast<std::size_t>(reply.maxObjSize);
    if (!reply.respURI.empty()) {
        // The server may move the session along its own server; anywhere
        // else (another host or port, or from https down to http) would take the
        // credentials and the user's items with it.
        if (sameOrigin(m_transport->getURL(), reply.respURI))
            m_transport->setURL(reply.respURI);
        else
            SyncMLLog::instance().error(
                "ignoring RespURI %s: not the scheme, host and port of the session", reply.respURI.c_str());
    }
    for (const auto& command : reply.commands) {
        if (command.name != "Status" || command.cmdRef != "0")
            continue;
        if (command.code == kAuthenticationAccepted || isSuccess(command.code)) {
            m_authenticated = true;
            continue;
        }
        m_errorMessage = command.code == 401 || command.code == 407
            ? "the server refused the credentials (" + std::to_string(command.code) + ")"
            : "the server refused the message (" + std::to_string(command.code) + ")";
        return command.code;
    }
    // Every message of the server is answered, its header first.
    SyncMLCommand header;
    header.name = "SyncHdr";
    header.cmdID = "0";
    status(reply, header, 200, m_deviceID, m_config.getAccessConfig().getSyncURL());
    return process(reply);
}

std::unique_ptr<SyncMLMessageBuilder> SyncSession::writeAhead(Ahead& ahead, bool& done)
{
    ahead.msgID = m_msgID;
    ahead.maxMsgSize = m_maxMsgSize;
    ahead.serverMaxObjSize = m_serverMaxObjSize;
    ahead.authenticated = m_authenticated;
    ahead.sources.clear();
    for (const auto& s : m_sources)
        ahead.sources.push_back({ s->error, s->syncSent });
    // The server answers a message of changes as it answered the one
    // before: the same commands to answer (its header, and the Alert asking
    // for the next message), their references still unknown. The room kept
    // takes references of up to ten characters.
    std::vector<SyncMLMessageBuilder::Status> likely = m_lastStatuses;
    auto message = newMessage(); // no statuses are pending: the last message took them
    for (auto& status : likely) {
        status.msgRef.resize(std::max<std::size_t>(status.msgRef.size(), 10), '9');
        status.cmdRef.resize(std::max<std::size_t>(status.cmdRef.size(), 10), '9');
    }
    message->deferStatuses(likely);
    done = addModifications(*message, m_maxMsgSize);
    // Compressed while the reply is awaited, but for the closing tags.
    compressSettledText(*message, true);
    return message;
}

bool SyncSession::keepAhead(SyncMLMessageBuilder& message, const Ahead& ahead)
{
    bool asGuessed = m_pendingDevInfResults.empty() && m_maxMsgSize == ahead.maxMsgSize
        && m_serverMaxObjSize == ahead.serverMaxObjSize && m_authenticated == ahead.authenticated;
    for (std::size_t i = 0; asGuessed && i < m_sources.size(); ++i)
        asGuessed = m_sources[i]->error == ahead.sources[i].first;
    if (asGuessed && message.placeStatuses(m_pendingStatuses)) {
        m_lastStatuses = std::move(m_pendingStatuses);
        m_pendingStatuses.clear();
        return true;
    }
    // The reply asked for more, or changed what the message was written
    // for: it is dropped and its items go back to their sources in order,
    // to be written again.
    SyncMLLog::instance().debug("message %d, written ahead, is written again", m_msgID);
    m_stream.reset();
    m_streamMessage = nullptr;
    const std::string prefix = std::to_string(m_msgID) + "/";
    std::erase_if(m_sent, [&](const auto& sent) { return sent.first.starts_with(prefix); });
    m_msgID = ahead.msgID;
    for (auto written = m_written.rbegin(); written != m_written.rend(); ++written) {
        if (written->source->error == 0)
            written->source->held.push_front({ std::move(written->item), std::move(written->command), true });
    }
    m_written.clear();
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        m_sources[i]->syncSent = ahead.sources[i].second;
    return false;
}

void SyncSession::compressSettledText(const SyncMLMessageBuilder& message, bool all)
{
    // Pieces of this size keep the compression busy without handing it
    // every item on its own.
    constexpr std::size_t kPiece = 32768;
    if (!m_stream || m_streamMessage != &message)
        return;
    // Nothing before the place of the next command changes any more: the
    // items added so far stay.
    std::string_view settled = message.leadingText().substr(message.orderedFrom());
    if (all || settled.size() >= m_stream->consumed() + kPiece)
        m_stream->append(settled.substr(m_stream->consumed()));
    if (all)
        m_stream->flush();
}

void SyncSession::status(const SyncMLMessage& reply, const SyncMLCommand& command, int code,
    const std::string& targetRef, const std::string& sourceRef)
{
    m_pendingStatuses.push_back({ reply.msgID, command.cmdID, command.name, targetRef, sourceRef, code });
}

int SyncSession::process(const SyncMLMessage& reply)
{
    for (const auto& command : reply.commands) {
        if (command.name == "Status")
            processStatus(reply, command);
        else if (command.name == "Alert")
            processAlert(reply, command);
        else if (command.name == "Sync")
            processSync(reply, command);
        else if (command.name == "Get") {
            bool devInf = !command.items.empty() && command.items.front().targetURI.find("devinf") != std::string::npos;
            status(reply, command, devInf ? 200 : kNotFound);
            if (devInf)
                m_pendingDevInfResults.emplace_back(reply.msgID, command.cmdID);
        } else if (command.name == "Put" || command.name == "Results")
            status(reply, command, 200);
        else
            status(reply, command, kNotSupported);
    }
    // What the reply taught is committed with it: the mappings, and the
    // item cache with what the sources learned (items taken, versions).
    for (auto& s : m_sources) {
        s->mappings->save();
        if (s->begun)
            s->source->checkpoint();
    }
    return 0;
}

SyncSession::Source* SyncSession::findSource(const std::string& uri)
{
    for (auto& s : m_sources) {
        if (s->name == uri || s->uri == uri)
            return s.get();
    }
    return nullptr;
}

void SyncSession::failSource(Source& source, int code, const std::string& message)
{
    SyncMLLog::instance().error("[%s] %s (%d)", source.name.c_str(), message.c_str(), code);
    if (source.error == 0)
        source.error = code;
    source.walk = Source::Walk::Done;
    source.held.clear();
}

void SyncSession::processStatus(const SyncMLMessage&, const SyncMLCommand& status)
{
    if (status.cmdRef == "0")
        return;
    // An item's status changes nothing the next message is written from: it
    // waits, with its look-up, until that message is on its way.
    if (m_holdItemStatuses && (status.cmd == "Add" || status.cmd == "Replace" || status.cmd == "Delete")) {
        m_heldItemStatuses.push_back({ status.msgRef, status.cmdRef, status.code });
        return;
    }
    settleStatus(status.msgRef, status.cmdRef, status.code);
}

void SyncSession::settleStatus(const std::string& msgRef, const std::string& cmdRef, int code)
{
    std::string key = sentKey(msgRef, cmdRef);
    for (auto& s : m_sources) {
        if (s->alertCmd == key) {
            if (code == kRefreshRequired) {
                SyncMLLog::instance().info("[%s] the server asks for a slow sync", s->name.c_str());
                s->requestedMode = SYNC_SLOW;
            } else if (!isSuccess(code)) {
                failSource(*s, code, "the server refused the source");
            }
            return;
        }
    }
    auto it = m_sent.find(key);
    if (it == m_sent.end())
        return;
    SentCommand sent = std::move(it->second);
    m_sent.erase(it);
    if (!sent.source)
        return;
    Source& source = *sent.source;
    if (sent.command == "Map") {
        if (!isSuccess(code)) {
            failSource(source, code, "the server refused the Map");
            return;
        }
        for (const auto& local : sent.mappedKeys)
            source.mappings->removeProperty(local);
        return;
    }
    if (sent.command == "Sync") {
        if (!isSuccess(code))
            failSource(source, code, "the server refused the Sync");
        return;
    }
    source.source->serverItemStatus(sent.key, code, sent.command);
    if (sent.hasData && isSuccess(code))
        ManageListener::getInstance().fireSyncItemEvent(source.uri, source.name, sent.key, ITEM_UPLOADED_BY_CLIENT);
}

void SyncSession::applyHeldItemStatuses()
{
    for (const ItemStatus& status : m_heldItemStatuses)
        settleStatus(status.msgRef, status.cmdRef, status.code);
    m_heldItemStatuses.clear();
}

void SyncSession::processAlert(const SyncMLMessage& reply, const SyncMLCommand& alert)
{
    if (alert.code == kNextMessage) {
        status(reply, alert, 200);
        return;
    }
    Source* source = findSource(alert.targetURI);
    if (!source) {
        status(reply, alert, kNotFound, alert.targetURI, alert.sourceURI);
        return;
    }
    if (CacheSyncSource::syncModeName(alert.code).empty()) {
        status(reply, alert, kNotSupported, alert.targetURI, alert.sourceURI);
        failSource(*source, kNotSupported, "the server asked for an unknown mode " + std::to_string(alert.code));
        return;
    }
    status(reply, alert, 200, alert.targetURI, alert.sourceURI);
    source->mode = alert.code;
    source->agreed = true;
}

void SyncSession::processSync(const SyncMLMessage& reply, const SyncMLCommand& sync)
{
    Source* source = findSource(sync.targetURI);
    if (!source || source->error != 0 || !source->begun) {
        status(reply, sync, kNotFound, sync.targetURI, sync.sourceURI);
        for (const auto& command : sync.commands)
            status(reply, command, kNotFound);
        return;
    }
    status(reply, sync, 200, sync.targetURI, sync.sourceURI);
    auto& listeners = ManageListener::getInstance();
    if (!source->serverBegun) {
        source->serverBegun = true;
        listeners.fireSyncSourceEvent(source->uri, source->name, source->mode, 0, SYNC_SOURCE_SERVER_BEGIN);
    }
    if (sync.numberOfChanges)
        listeners.fireSyncSourceEvent(
            source->uri, source->name, source->mode, *sync.numberOfChanges, SYNC_SOURCE_TOTAL_SERVER_ITEMS);
    for (const auto& command : sync.commands) {
        if (command.items.empty()) {
            status(reply, command, kBadRequest);
            continue;
        }
        for (const auto& item : command.items) {
            int code = aborted() ? ERR_SYNC_ABORTED : applyServerItem(*source, command, item);
            bool byLocalKey = command.name != "Add" && !item.targetURI.empty();
            status(reply, command, code, byLocalKey ? item.targetURI : std::string(),
                byLocalKey ? std::string() : item.sourceURI);
        }
    }
}

int SyncSession::applyServerItem(Source& source, const SyncMLCommand& command, const SyncMLItem& item)
{
    std::string data = item.data;
    if (item.format == "b64" && command.name != "Delete") {
        auto decoded = base64Decode(item.data);
        if (!decoded) {
            SyncMLLog::instance().error(
                "[%s] item %s: data is not Base64", source.name.c_str(), item.sourceURI.c_str());
            // Reported as the source's other failed items are: nothing of
            // it was stored, and the run must not pass for complete.
            source.source->getReport().addItem(SyncSourceReport::CLIENT, command.name,
                ItemReport { item.targetURI.empty() ? item.sourceURI : item.targetURI, kBadRequest, {} });
            return kBadRequest;
        }
        data = std::move(*decoded);
    }
    auto& listeners = ManageListener::getInstance();
    // A Replace of an item the server never had mapped is an addition.
    bool add = command.name == "Add" || (command.name == "Replace" && item.targetURI.empty());
    auto earlier = add ? source.earlierMappings.find(item.sourceURI) : source.earlierMappings.end();
    if (earlier != source.earlierMappings.end()) {
        // Applied in an earlier session whose Map the server never got: the
        // item is updated where it is instead of being added twice.
        SyncItem incoming(earlier->second);
        incoming.setData(std::move(data));
        incoming.setDataType(item.type);
        int code = source.source->applyReplace(incoming);
        listeners.fireSyncItemEvent(source.uri, source.name, incoming.getKey(), ITEM_UPDATED_BY_SERVER);
        return code;
    }
    if (add) {
        SyncItem incoming(item.sourceURI);
        incoming.setData(std::move(data));
        incoming.setDataType(item.type);
        int code = source.source->applyAdd(incoming);
        if (!source.source->isErrorStatus(code) && !incoming.getKey().empty())
            source.mappings->setPropertyValue(incoming.getKey(), item.sourceURI);
        listeners.fireSyncItemEvent(source.uri, source.name, incoming.getKey(), ITEM_ADDED_BY_SERVER);
        return code;
    }
    SyncItem incoming(item.targetURI);
    incoming.setDataType(item.type);
    if (command.name == "Replace") {
        incoming.setData(std::move(data));
        int code = source.source->applyReplace(incoming);
        listeners.fireSyncItemEvent(source.uri, source.name, incoming.getKey(), ITEM_UPDATED_BY_SERVER);
        return code;
    }
    if (command.name == "Delete") {
        int code = source.source->applyDelete(incoming);
        if (!source.source->isErrorStatus(code)) {
            source.mappings->removeProperty(item.targetURI);
            // Another item of the record, added in this session, stands
            // under the deleted item's key from now on: its Map names that
            // key.
            const std::string from = source.source->itemTakingOver(item.targetURI);
            if (!from.empty()) {
                std::optional<std::string> server = source.mappings->readPropertyValue(from);
                if (std::find(source.mapsInFlight.begin(), source.mapsInFlight.end(), from) != source.mapsInFlight.end())
                    server.reset();
                if (server) {
                    source.mappings->removeProperty(from);
                    source.mappings->setPropertyValue(item.targetURI, *server);
                }
                source.source->itemKeyMoved(from, item.targetURI, server.has_value());
            }
        }
        listeners.fireSyncItemEvent(source.uri, source.name, incoming.getKey(), ITEM_DELETED_BY_SERVER);
        return code;
    }
    return kNotSupported;
}

int SyncSession::initialize()
{
    auto& listeners = ManageListener::getInstance();
    listeners.fireSyncEvent(SEND_INITIALIZATION);
    auto message = newMessage();
    for (auto& s : m_sources) {
        if (s->error != 0)
            continue;
        std::string cmdID = message->addAlert(s->requestedMode, s->uri, s->name, s->last, s->next);
        s->alertCmd = sentKey(std::to_string(m_msgID), cmdID);
        listeners.fireSyncSourceEvent(
            s->uri, s->name, s->requestedMode, s->requestedMode, SYNC_SOURCE_SYNCMODE_REQUESTED);
    }
    message->addDevInfPut(deviceInformation());
    message->setFinal();
    for (auto& s : m_sources) {
        if (s->error == 0 && (s->requestedMode == SYNC_SLOW || s->requestedMode == SYNC_REFRESH_FROM_CLIENT))
            s->source->mayWalkAllItems();
    }
    SyncMLMessage reply;
    if (int code = exchange(*message, reply))
        return code;
    if (int code = requestRemainingServerMessages(reply))
        return code;

    for (auto& s : m_sources) {
        if (s->error != 0)
            continue;
        if (!s->agreed) {
            failSource(*s, kNotFound, "the server sent no mode for the source");
            continue;
        }
        s->source->setSyncMode(s->mode);
        s->source->getReport().setSyncMode(s->mode);
        listeners.fireSyncSourceEvent(s->uri, s->name, s->mode, 0, SYNC_SOURCE_BEGIN);
        s->begun = true;
        if (int code = s->source->beginSync()) {
            failSource(*s, code, "beginSync failed");
            continue;
        }
        if (s->mode == SYNC_REFRESH_FROM_SERVER && !markSessionOpen(*s)) {
            failSource(*s, ERR_SESSION_NOT_STORED, "the session could not be recorded as open: nothing is removed");
            continue;
        }
        if (s->mode == SYNC_REFRESH_FROM_SERVER && s->source->clearAllItems() == 0) {
            s->source->clearItemCache();
            SyncMLLog::instance().info("Removed all items for source %s", s->name.c_str());
        }
        switch (s->mode) {
        case SYNC_SLOW:
        case SYNC_REFRESH_FROM_CLIENT:
            s->walk = Source::Walk::All;
            break;
        case SYNC_TWO_WAY:
        case SYNC_ONE_WAY_FROM_CLIENT:
            s->walk = Source::Walk::New;
            break;
        default:
            s->walk = Source::Walk::Done;
            break;
        }
    }
    return 0;
}

// The server sends a package in several messages when it does not fit into
// one; each is answered with the statuses and an Alert asking for the next.
int SyncSession::requestRemainingServerMessages(SyncMLMessage& reply)
{
    while (!reply.final) {
        auto message = newMessage();
        message->addNextMessageAlert();
        if (int code = exchange(*message, reply))
            return code;
    }
    return 0;
}

std::unique_ptr<SyncItem> SyncSession::nextItem(Source& s, std::string& command)
{
    using Walk = Source::Walk;
    auto* source = s.source;
    while (s.walk != Walk::Done) {
        std::unique_ptr<SyncItem> item;
        bool first = !s.walkStarted;
        s.walkStarted = true;
        switch (s.walk) {
        case Walk::All:
            item = first ? source->firstItem() : source->nextItem();
            command = SyncSourceReport::COMMAND_REPLACE;
            break;
        case Walk::New:
            item = first ? source->firstNewItem() : source->nextNewItem();
            command = SyncSourceReport::COMMAND_ADD;
            break;
        case Walk::Updated:
            item = first ? source->firstUpdatedItem() : source->nextUpdatedItem();
            command = SyncSourceReport::COMMAND_REPLACE;
            break;
        case Walk::Deleted:
            item = first ? source->firstDeletedItem() : source->nextDeletedItem();
            command = SyncSourceReport::COMMAND_DELETE;
            break;
        case Walk::Done:
            break;
        }
        if (item)
            return item;
        s.walkStarted = false;
        s.walk = s.walk == Walk::New ? Walk::Updated : s.walk == Walk::Updated ? Walk::Deleted : Walk::Done;
    }
    return nullptr;
}

bool SyncSession::addModifications(SyncMLMessageBuilder& message, std::size_t limit)
{
    auto& listeners = ManageListener::getInstance();
    for (auto& s : m_sources) {
        if (!s->begun || s->error != 0)
            continue;
        if (s->walk == Source::Walk::Done && s->held.empty() && s->syncSent)
            continue;
        // Every source's Sync goes out once even when it is empty, and again
        // in each message that carries its items.
        bool firstSync = !s->syncSent;
        s->syncSent = true;
        std::string syncCmd;
        std::string msgID = std::to_string(m_msgID);
        std::string type = s->config->getType();
        bool b64 = s->config->getEncoding() == "b64";
        while (true) {
            if (aborted())
                return false;
            std::unique_ptr<SyncItem> item;
            std::string command;
            bool announced = false;
            if (!s->held.empty()) {
                item = std::move(s->held.front().item);
                command = std::move(s->held.front().command);
                announced = s->held.front().announced;
                s->held.pop_front();
            } else {
                item = nextItem(*s, command);
            }
            if (!item)
                break;
            bool withData = command != SyncSourceReport::COMMAND_DELETE;
            std::string data = withData ? (b64 ? base64Encode(item->getData()) : item->getData()) : std::string();
            if (m_serverMaxObjSize > 0 && data.size() > m_serverMaxObjSize) {
                refuseItem(*s, *item, command, data.size(), m_serverMaxObjSize);
                continue;
            }
            if (syncCmd.empty()) {
                syncCmd = message.openSync(s->uri, s->name, std::nullopt);
                m_sent[sentKey(msgID, syncCmd)] = SentCommand { s.get(), {}, "Sync", false, {} };
            }
            std::size_t before = message.size();
            std::string cmdID = message.addItemCommand(command, item->getKey(), data, type, b64 ? "b64" : "");
            if (message.size() + kFinalReserve > limit) {
                std::size_t itemSize = message.size() - before;
                message.removeLastCommand();
                // Not even a message of its own would hold it.
                if (m_bareMessageSize + kSyncReserve + itemSize + kFinalReserve > limit) {
                    refuseItem(*s, *item, command, data.size(), limit);
                    continue;
                }
                s->held.push_front({ std::move(item), command, announced });
                return false;
            }
            compressSettledText(message);
            if (withData)
                s->source->itemSent(item->getKey());
            m_sent[sentKey(msgID, cmdID)] = SentCommand { s.get(), item->getKey(), command, withData, {} };
            if (!announced) {
                int event = command == SyncSourceReport::COMMAND_ADD ? ITEM_ADDED_BY_CLIENT
                    : command == SyncSourceReport::COMMAND_DELETE    ? ITEM_DELETED_BY_CLIENT
                                                                     : ITEM_UPDATED_BY_CLIENT;
                listeners.fireSyncItemEvent(s->uri, s->name, item->getKey(), event);
            }
            // Kept until the message goes: a message written ahead may be
            // dropped, its items written again.
            m_written.push_back({ s.get(), std::move(item), std::move(command) });
        }
        if (syncCmd.empty() && firstSync) {
            syncCmd = message.openSync(s->uri, s->name, std::nullopt);
            m_sent[sentKey(msgID, syncCmd)] = SentCommand { s.get(), {}, "Sync", false, {} };
        }
    }
    return true;
}

void SyncSession::refuseItem(
    Source& s, const SyncItem& item, const std::string& command, std::size_t size, std::size_t limit)
{
    // Sent anyway, it would break the server's limit and the session with
    // it; kept back, it stays changed for a later sync and the rest goes.
    SyncMLLog::instance().error("[%s] item %s of %zu bytes is larger than the server takes (%zu): not sent",
        s.name.c_str(), item.getKey().c_str(), size, limit);
    s.source->serverItemStatus(item.getKey(), kTooLarge, command);
}

int SyncSession::sendModifications()
{
    ManageListener::getInstance().fireSyncEvent(SEND_MODIFICATION);
    SyncMLMessage reply;
    auto message = newMessage();
    bool done = addModifications(*message, m_maxMsgSize);
    while (true) {
        if (aborted()) {
            applyHeldItemStatuses();
            m_errorMessage = "sync aborted";
            return ERR_SYNC_ABORTED;
        }
        if (done)
            message->setFinal();
        for (auto& s : m_sources) {
            if (s->begun && s->error == 0 && !markSessionOpen(*s)) {
                applyHeldItemStatuses();
                m_errorMessage = "[" + s->name + "] the session could not be recorded as open: nothing more is sent";
                return ERR_SESSION_NOT_STORED;
            }
            // What goes out in the message is on disk before the server can
            // take it: a kill once it has does not forget it.
            if (s->begun && s->error == 0)
                s->source->checkpoint();
        }
        // While the message is with the server, the statuses of the reply
        // before are applied to the items and the next message is written.
        // The reply's item statuses wait in turn: nothing in the message
        // after it depends on them.
        // The last message goes out in the background too when statuses
        // wait: they are applied while it is on its way.
        std::future<Transfer> posted = post(*message, !done || !m_heldItemStatuses.empty());
        applyHeldItemStatuses();
        Ahead ahead;
        bool nextDone = false;
        std::unique_ptr<SyncMLMessageBuilder> next = done ? nullptr : writeAhead(ahead, nextDone);
        m_holdItemStatuses = !done;
        int code = receive(posted, reply);
        m_holdItemStatuses = false;
        if (code) {
            applyHeldItemStatuses();
            return code;
        }
        if (done)
            break;
        if (keepAhead(*next, ahead)) {
            message = std::move(next);
            done = nextDone;
            continue;
        }
        next.reset();
        message = newMessage();
        done = addModifications(*message, m_maxMsgSize);
    }
    if (int code = requestRemainingServerMessages(reply))
        return code;
    m_serverAsksForMore = std::any_of(reply.commands.begin(), reply.commands.end(),
        [](const SyncMLCommand& command) { return command.name != "Status"; });
    for (auto& s : m_sources) {
        if (s->serverBegun)
            ManageListener::getInstance().fireSyncSourceEvent(s->uri, s->name, s->mode, 0, SYNC_SOURCE_SERVER_END);
    }
    return 0;
}

bool SyncSession::addMaps(SyncMLMessageBuilder& message, std::size_t limit)
{
    std::string msgID = std::to_string(m_msgID);
    for (auto& s : m_sources) {
        std::vector<std::pair<std::string, std::string>> pending;
        for (const auto& [local, server] : s->mappings->getProperties()) {
            if (std::find(s->mapsInFlight.begin(), s->mapsInFlight.end(), local) == s->mapsInFlight.end())
                pending.emplace_back(server, local);
        }
        if (pending.empty())
            continue;
        std::size_t count = pending.size();
        while (count > 0) {
            std::vector<std::pair<std::string, std::string>> chunk(
                pending.begin(), pending.begin() + static_cast<long>(count));
            std::string cmdID = message.addMap(s->uri, s->name, chunk);
            if (message.size() + kFinalReserve <= limit || (count == 1 && !message.hasCommands())) {
                SentCommand sent { s.get(), {}, "Map", false, {} };
                for (const auto& [server, local] : chunk) {
                    sent.mappedKeys.push_back(local);
                    s->mapsInFlight.push_back(local);
                }
                m_sent[sentKey(msgID, cmdID)] = std::move(sent);
                break;
            }
            message.removeLastCommand();
            count /= 2;
        }
        if (count < pending.size())
            return false;
    }
    return true;
}

bool SyncSession::finalizationNeeded() const
{
    if (m_serverAsksForMore || !m_pendingDevInfResults.empty())
        return true;
    return std::any_of(m_sources.begin(), m_sources.end(),
        [](const auto& s) { return s->mappings && !s->mappings->getProperties().empty(); });
}

int SyncSession::finalize()
{
    ManageListener::getInstance().fireSyncEvent(SEND_FINALIZATION);
    SyncMLMessage reply;
    bool done = false;
    while (!done) {
        auto message = newMessage();
        done = addMaps(*message, m_maxMsgSize);
        if (done)
            message->setFinal();
        if (int code = exchange(*message, reply))
            return code;
    }
    return requestRemainingServerMessages(reply);
}

SyncMLDevInf SyncSession::deviceInformation() const
{
    const DeviceConfig& device = m_config.getDeviceConfig();
    SyncMLDevInf devInf;
    devInf.devID = device.getDevID();
    devInf.man = device.getMan();
    devInf.mod = device.getMod();
    devInf.oem = device.getOem();
    devInf.fwv = device.getFwv();
    devInf.swv = device.getSwv();
    devInf.hwv = device.getHwv();
    devInf.devType = device.getDevType();
    devInf.utc = device.getUtc();
    devInf.loSupport = device.getLoSupport();
    devInf.nocSupport = device.getNocSupport();
    for (const auto& s : m_sources)
        devInf.dataStores.push_back({ s->name, s->config->getType(), s->config->getVersion() });
    return devInf;
}

}
