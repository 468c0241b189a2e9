/*
 * Plays the server side of a sync: each message posted to "/ds" is parsed, gets a status per
 * command, and then one of four endings chosen by how far its session has come. A session first
 * has its alerts answered, then hands over the client's changes, then receives the served items in
 * one or more messages, and closes with a reply that stores the new anchors. The progress between
 * messages lives in a Session found by the session id, while anchors, counters and kept items
 * outlast it. One mutex is held from the session's lookup to the reply's end, so messages are
 * answered one at a time.
 */
#include "tests/fakes/AcceptingSyncMLPeer.h"

#include "platform/syncml/SyncMLCodec.h"

#include <chrono>
#include <memory>
#include <vector>

namespace daymark::test {

namespace {

constexpr const char* kSyncMLType = "application/vnd.syncml+xml";

struct SourceInSession {
    std::string uri;
    std::string clientName;
    std::string next;
};

}

// What must survive from one message of a session to the next. The map m_sessions holds the owning
// pointer: the closing reply deletes it, and the destructor deletes those of sessions that were
// broken off.
struct AcceptingSyncMLPeer::Session {
    int msgID { 0 };
    bool clientSentModifications { false };
    // The next served item to send; all sent when it reaches their count.
    std::size_t nextItem { 0 };
    std::vector<SourceInSession> sources;
};

AcceptingSyncMLPeer::AcceptingSyncMLPeer()
{
    m_peer.route("/ds", [this](const FakeRequest& request) { return answer(request); });
    // Nobody reads its requests back, and a sync sends many large ones.
    m_peer.keepRequests(false);
    m_peer.start();
}

AcceptingSyncMLPeer::~AcceptingSyncMLPeer()
{
    // The server has to be down before the sessions go, since a handler still running would use
    // them.
    m_peer.stop();
    for (auto& [key, session] : m_sessions)
        delete session;
}

std::string AcceptingSyncMLPeer::syncURL() const
{
    return m_peer.url("/ds");
}

void AcceptingSyncMLPeer::serveItems(
    std::vector<std::string> items, std::string type, std::string format, std::size_t maxMessageBytes)
{
    std::lock_guard lock(m_mutex);
    m_served = std::move(items);
    m_servedType = std::move(type);
    m_servedFormat = std::move(format);
    m_maxMessageBytes = maxMessageBytes;
}

std::vector<std::pair<std::string, std::string>> AcceptingSyncMLPeer::keptItems()
{
    std::lock_guard lock(m_mutex);
    return m_kept;
}

FakeReply AcceptingSyncMLPeer::answer(const FakeRequest& request)
{
    // Adds its lifetime to the total on whichever return is taken. It is built before the lock, so
    // time spent waiting for another message's answer counts too.
    struct Timed {
        std::atomic<long long>& total;
        std::chrono::steady_clock::time_point start { std::chrono::steady_clock::now() };
        ~Timed()
        {
            total += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                         .count();
        }
    } timed { m_answering };
    std::string problem;
    auto message = parseSyncMLMessage(request.body, problem);
    // A message that does not parse is answered before any session is looked up, so it neither
    // opens nor advances one.
    if (!message)
        return FakeReply::text(problem, "text/plain");

    std::lock_guard lock(m_mutex);
    // The device names itself in the Source of the header; the codec keeps
    // only what a client reads, so the session is keyed by its id alone.
    std::string sessionKey = message->sessionID;
    // A reference to the map's own slot: a new id gives a null pointer, which the next lines fill
    // in place. It holds until the erase at the end.
    Session*& session = m_sessions[sessionKey];
    if (!session)
        session = new Session;
    ++session->msgID;

    SyncMLMessageBuilder::Header header;
    header.sessionID = message->sessionID;
    header.msgID = std::to_string(session->msgID);
    header.targetURI = "device";
    header.sourceURI = "server";
    SyncMLMessageBuilder reply(header);
    const std::string& msgRef = message->msgID;
    reply.addStatus({ msgRef, "0", "SyncHdr", "server", "device", session->msgID == 1 ? 212 : 200 });

    struct Alerted {
        std::string uri, clientName, last, next;
        int mode;
    };
    // The alerts to send back are collected first and added after the loop, so the statuses of all
    // commands come before them.
    std::vector<Alerted> alerted;
    for (const SyncMLCommand& command : message->commands) {
        if (command.name == "Alert") {
            // This alert names no source to sync: it gets its status and must not add one to the
            // session.
            if (command.code == 222) {
                reply.addStatus({ msgRef, command.cmdID, "Alert", "", "", 200 });
                continue;
            }
            std::string& anchor = m_anchors[command.targetURI];
            int status = 200;
            int mode = command.code;
            // An unknown source has the empty anchor. A client that asks for 200 with last "5" on
            // a fresh peer gets status 508 and mode 201; one whose last equals the stored anchor
            // keeps 200. Other codes pass through unchanged.
            if (command.code == 200 && anchor != command.last) {
                status = 508;
                mode = 201;
            }
            reply.addStatus({ msgRef, command.cmdID, "Alert", command.targetURI, command.sourceURI, status });
            // The client's next anchor waits in the session and reaches m_anchors only at the
            // close, so a sync broken off midway leaves the old anchor in force.
            session->sources.push_back({ command.targetURI, command.sourceURI, command.next });
            alerted.push_back({ command.targetURI, command.sourceURI, anchor.empty() ? "0" : anchor, command.next, mode });
        } else if (command.name == "Put") {
            reply.addStatus({ msgRef, command.cmdID, "Put", "", "./devinf12", 200 });
        } else if (command.name == "Sync") {
            reply.addStatus({ msgRef, command.cmdID, "Sync", command.targetURI, command.sourceURI, 200 });
            for (const SyncMLCommand& item : command.commands) {
                int code = item.name == "Add" ? 201 : 200;
                for (const SyncMLItem& one : item.items) {
                    reply.addStatus({ msgRef, item.cmdID, item.name, "", one.sourceURI, code });
                    // The counters are atomic because their getters read them without the mutex.
                    ++m_itemsTaken;
                    m_itemBytesTaken += static_cast<long long>(one.data.size());
                    if (m_keepItems.load())
                        m_kept.emplace_back(one.sourceURI, one.data);
                }
            }
        } else if (command.name == "Map") {
            reply.addStatus({ msgRef, command.cmdID, "Map", command.targetURI, command.sourceURI, 200 });
        }
    }

    bool sessionOver = false;
    // The order of these branches is the session's order. A message with alerts gets only statuses
    // and alerts back, even when it is final, so no served item goes out before the client has
    // sent its changes.
    if (!alerted.empty()) {
        for (const Alerted& a : alerted)
            reply.addAlert(a.mode, a.clientName, a.uri, a.last, a.next);
        reply.setFinal();
    } else if (!message->final && !(session->clientSentModifications && session->nextItem < m_served.size())) {
        // The client has more to send, so it is asked to go on. Once served items are under way
        // and some are left, a message that is not final goes to the next branch instead, or the
        // two sides would keep asking each other.
        reply.addNextMessageAlert();
    } else if (!session->clientSentModifications || session->nextItem < m_served.size()) {
        // The client's changes are all in: the server sends its own (into
        // the first source), a message's worth at a time, the last one
        // final.
        const bool first = !session->clientSentModifications;
        // Set on the first pass only; "first" keeps the old value, as the change counts are
        // announced once, in the first message.
        session->clientSentModifications = true;
        for (std::size_t i = 0; i < session->sources.size(); ++i) {
            const SourceInSession& source = session->sources[i];
            if (i > 0) {
                // The served items go to source 0 alone; the others are told once that they have 0
                // changes.
                if (first)
                    reply.openSync(source.clientName, source.uri, 0);
                continue;
            }
            reply.openSync(source.clientName, source.uri,
                first ? std::optional<int>(static_cast<int>(m_served.size())) : std::nullopt);
            std::size_t bytes = 0;
            // Each item counts as its data plus 200. With a limit of 1000 and items of 300 bytes,
            // two go out (500, then 1000, which is no longer below the limit). The test for 0 lets
            // one item through whatever the limit, so the session moves on even with a limit of 0.
            while (session->nextItem < m_served.size() && (bytes < m_maxMessageBytes || bytes == 0)) {
                const std::string& data = m_served[session->nextItem];
                reply.addItemCommand("Add", "s" + std::to_string(session->nextItem), data, m_servedType, m_servedFormat);
                bytes += data.size() + 200;
                ++session->nextItem;
                ++m_itemsSent;
            }
        }
        // Left open while items remain, so that the client comes back for the rest; with nothing
        // to serve, the first such reply is final.
        if (session->nextItem >= m_served.size())
            reply.setFinal();
    } else {
        // Both sides have sent everything: from here on these anchors are what the next sync's
        // "last" is compared with.
        for (const SourceInSession& source : session->sources)
            m_anchors[source.uri] = source.next;
        sessionOver = true;
        reply.setFinal();
    }
    if (sessionOver) {
        // After the erase "session" refers to a slot that is gone, so nothing below may use it. A
        // later message with the same id starts a new session.
        delete session;
        m_sessions.erase(sessionKey);
    }

    FakeReply out;
    out.body = reply.takeText();
    out.contentType = kSyncMLType;
    // Replies go out plain (the client takes either): compressing them
    // would only add the peer's own work to what is measured.
    return out;
}

}
