#pragma once

#include "tests/fakes/FakePeer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace daymark::test {

// A SyncML server on 127.0.0.1 that takes every item a client sends and
// has no changes of its own: any credentials pass, every Add is answered
// 201 and every Replace and Delete 200, a two-way sync whose anchor it
// does not know becomes a slow one. It may also send items of its own
// (serveItems). It runs in the caller's process. Its answers are not free:
// reading a message of a few hundred kilobytes and writing the statuses of
// its items takes half a millisecond to a millisecond, while the client
// waits for the reply, so the time it spends answering is counted for
// measurements to show beside their own.
class AcceptingSyncMLPeer {
public:
    AcceptingSyncMLPeer();
    ~AcceptingSyncMLPeer();
    AcceptingSyncMLPeer(const AcceptingSyncMLPeer&) = delete;
    AcceptingSyncMLPeer& operator=(const AcceptingSyncMLPeer&) = delete;

    // "http://127.0.0.1:<port>/ds".
    std::string syncURL() const;
    // Items taken (Add, Replace and Delete) since the peer started.
    long long itemsTaken() const { return m_itemsTaken.load(); }
    // The bytes of those items' data as on the wire (Base64 for "b64").
    long long itemBytesTaken() const { return m_itemBytesTaken.load(); }
    // Keeps each item taken from now on, its key and its data as on the
    // wire: a measurement's floor then sends the very items a sync sent.
    void keepItems() { m_keepItems.store(true); }
    std::vector<std::pair<std::string, std::string>> keptItems();

    // Changes of its own: once a client's changes are in, each session
    // sends these items (data as on the wire, Base64 for the "b64" format)
    // as Adds with keys "s<n>", in messages of about maxMessageBytes.
    void serveItems(std::vector<std::string> items, std::string type, std::string format,
        std::size_t maxMessageBytes);
    // Items sent as Adds since the peer started.
    long long itemsSent() const { return m_itemsSent.load(); }
    // Nanoseconds spent answering since the peer started: reading each
    // message and writing its reply (the body's inflating, before that,
    // is not in it).
    long long answeringNanoseconds() const { return m_answering.load(); }

private:
    struct Session;
    FakeReply answer(const FakeRequest& request);

    FakePeer m_peer;
    std::mutex m_mutex;
    std::map<std::string, Session*> m_sessions;
    // The last anchor of each source.
    std::map<std::string, std::string> m_anchors;
    std::atomic<long long> m_itemsTaken { 0 };
    std::atomic<long long> m_itemBytesTaken { 0 };
    std::atomic<long long> m_itemsSent { 0 };
    std::atomic<long long> m_answering { 0 };
    std::atomic<bool> m_keepItems { false };
    std::vector<std::pair<std::string, std::string>> m_kept;
    std::vector<std::string> m_served;
    std::string m_servedType;
    std::string m_servedFormat;
    std::size_t m_maxMessageBytes { 0 };
};

}
