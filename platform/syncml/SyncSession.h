#pragma once

#include "platform/syncml/SyncMLCodec.h"
#include "platform/syncml/SyncMLTransport.h"
#include "platform/syncml/SyncReport.h"

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace daymark {

class AbstractSyncConfig;
class CacheSyncSource;
class KeyValueStore;
class SyncItem;
class SyncSourceConfig;

// One SyncML session of the client, package by package:
//  1. header with credentials and the maximum message size, an Alert per
//     source with its anchors, the device information; the server's
//     statuses (401/407 end the session, 508 turns the source to slow) and
//     its Alerts with the agreed modes;
//  2. the client's changes in Sync commands, split over messages under the
//     maximum size; the server's statuses for them;
//  3. the server's changes, applied through the sources and answered with
//     their statuses; the server's ids of added items are mapped to the
//     local keys and kept in the mapping store;
//  4. the statuses and the Map, until the server confirms the Map; when
//     the server's last package asks for nothing (only statuses) and no
//     Map is due, the session ends with it, as servers that close it
//     there expect.
// A source that came through keeps its Next anchor. A source whose session
// begins is marked open in its configuration, stored before anything of it
// is sent or removed, until it completes, when the mark goes with the new
// anchor in one write; the next sync after a broken-off session (the
// process killed with it included) is a slow one.
class SyncSession {
public:
    // The messages go over HTTP to the configured server unless `channel`
    // is given.
    SyncSession(AbstractSyncConfig& config, const std::vector<CacheSyncSource*>& sources, SyncReport& report,
        std::unique_ptr<SyncMLChannel> channel = nullptr);
    ~SyncSession();

    int run();

private:
    struct Source;
    struct SentCommand {
        Source* source { nullptr };
        std::string key;
        std::string command;
        bool hasData { false };
        std::vector<std::string> mappedKeys; // for a Map: the local keys it carried
    };

    int session();
    void prepareSources();
    int initialize();
    int sendModifications();
    // Whether the session still owes the server a message after its last
    // package: statuses for its commands, or Maps.
    bool finalizationNeeded() const;
    int finalize();
    void endSources();
    // Marks the source's session open in its configuration and stores the
    // mark, once a session, before anything of it is sent or removed;
    // false when it could not be stored.
    bool markSessionOpen(Source& source);

    // What the transport made of a message: 0 and the reply, read where it
    // came in (none, with the reason, when it is unreadable), or a result
    // code.
    struct Transfer {
        int code { 0 };
        std::optional<SyncMLMessage> reply;
        std::string problem;
        // The text sent, whose room the next message is written into.
        std::string sent;
    };
    // The session as it stood when a message was written ahead, the one
    // before it still with the server.
    struct Ahead {
        int msgID { 0 };
        std::size_t maxMsgSize { 0 };
        std::size_t serverMaxObjSize { 0 };
        bool authenticated { false };
        std::vector<std::pair<int, bool>> sources; // each source's error and whether its Sync went out
    };
    // The server's status for an item sent, as it came.
    struct ItemStatus {
        std::string msgRef;
        std::string cmdRef;
        int code { 0 };
    };
    // An item of the message being written.
    struct Written {
        Source* source { nullptr };
        std::unique_ptr<SyncItem> item;
        std::string command;
    };

    std::unique_ptr<SyncMLMessageBuilder> newMessage();
    int exchange(SyncMLMessageBuilder& message, SyncMLMessage& reply);
    // Sends the message, on the transfer thread when inBackground;
    // receive() takes and handles the reply.
    std::future<Transfer> post(SyncMLMessageBuilder& message, bool inBackground);
    int receive(std::future<Transfer>& posted, SyncMLMessage& reply);
    // The next message of changes, written while the one before is with
    // the server: its statuses wait for the reply (keepAhead).
    std::unique_ptr<SyncMLMessageBuilder> writeAhead(Ahead& ahead, bool& done);
    // Places the reply's statuses into the message written ahead, or, when
    // the reply was not the one it was written for, drops it and gives its
    // items back to their sources.
    bool keepAhead(SyncMLMessageBuilder& message, const Ahead& ahead);
    // Hands the message's settled start to its compression, a good piece
    // at a time, or all of it at once and compressed at once; only text
    // that stays in the message may be settled.
    void compressSettledText(const SyncMLMessageBuilder& message, bool all = false);
    int process(const SyncMLMessage& reply);
    void processStatus(const SyncMLMessage& reply, const SyncMLCommand& status);
    // What the status of a command sent says for it and its source.
    void settleStatus(const std::string& msgRef, const std::string& cmdRef, int code);
    void applyHeldItemStatuses();
    void processAlert(const SyncMLMessage& reply, const SyncMLCommand& alert);
    void processSync(const SyncMLMessage& reply, const SyncMLCommand& sync);
    int applyServerItem(Source& source, const SyncMLCommand& command, const SyncMLItem& item);
    int requestRemainingServerMessages(SyncMLMessage& reply);

    // True when every source has no more items to send.
    bool addModifications(SyncMLMessageBuilder& message, std::size_t limit);
    std::unique_ptr<SyncItem> nextItem(Source& source, std::string& command);
    bool addMaps(SyncMLMessageBuilder& message, std::size_t limit);
    // Keeps back an item larger than the server takes, with status 413.
    void refuseItem(Source& source, const SyncItem& item, const std::string& command, std::size_t size,
        std::size_t limit);

    Source* findSource(const std::string& uri);
    void failSource(Source& source, int code, const std::string& message);
    void status(const SyncMLMessage& reply, const SyncMLCommand& command, int code,
        const std::string& targetRef = {}, const std::string& sourceRef = {});
    bool aborted() const;
    SyncMLDevInf deviceInformation() const;

    AbstractSyncConfig& m_config;
    SyncReport& m_report;
    std::unique_ptr<SyncMLChannel> m_transport;
    // The compressed start of the message being written (m_streamMessage),
    // made while the rest is still being added.
    std::unique_ptr<GzipStream> m_stream;
    const SyncMLMessageBuilder* m_streamMessage { nullptr };
    // While set, the item statuses of a reply wait in m_heldItemStatuses
    // until the next message is on its way.
    bool m_holdItemStatuses { false };
    std::vector<ItemStatus> m_heldItemStatuses;
    // The items of the message being written.
    std::vector<Written> m_written;
    // The room of texts sent, for the next messages: the one being written
    // and the one ahead of it each take one, the one with the server gives
    // its own back; so a session of many messages grows none after its
    // first two, whose room is the size of a message.
    std::vector<std::string> m_spareTexts;
    // The thread a message goes out on while the next is written: the
    // process's, kept from one session to the next.
    std::shared_ptr<SerialQueue> m_transfers;
    std::vector<std::unique_ptr<Source>> m_sources;
    std::string m_sessionID;
    int m_msgID { 0 };
    bool m_authenticated { false };
    std::string m_credentials;
    std::string m_deviceID;
    // The limit of every message sent: the smaller of the configured one
    // (which the header announces) and the server's.
    std::size_t m_maxMsgSize { 0 };
    std::size_t m_ownMaxMsgSize { 0 };
    std::size_t m_serverMaxObjSize { 0 };
    // The size of a message of no commands, as newMessage() starts it.
    std::size_t m_bareMessageSize { 0 };
    // The server's last package holds commands that need an answer.
    bool m_serverAsksForMore { true };
    std::vector<SyncMLMessageBuilder::Status> m_pendingStatuses;
    // The statuses the last message carried.
    std::vector<SyncMLMessageBuilder::Status> m_lastStatuses;
    std::vector<std::pair<std::string, std::string>> m_pendingDevInfResults; // msgRef, cmdRef
    std::unordered_map<std::string, SentCommand> m_sent; // "msgID/cmdID" of each command awaiting its status
    std::string m_errorMessage;
    // The exchange ran to its end; the sources that came through may move
    // their anchors once they have ended.
    bool m_exchanged { false };
};

}
