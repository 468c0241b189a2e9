#pragma once

#include "tests/fakes/FakePeer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace daymark::test {

// A SyncML server on 127.0.0.1 that takes every item a client sends and
// has no changes of its own: any credentials pass, every Add is answered
// 201 and every Replace and Delete 200, a two-way sync whose anchor it
// does not know becomes a slow one. It runs in the caller's process, so it
// costs a sync next to nothing: what a measurement sees is the client.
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

private:
    struct Session;
    FakeReply answer(const FakeRequest& request);

    FakePeer m_peer;
    std::mutex m_mutex;
    std::map<std::string, Session*> m_sessions;
    // The last anchor of each source.
    std::map<std::string, std::string> m_anchors;
    std::atomic<long long> m_itemsTaken { 0 };
};

}
