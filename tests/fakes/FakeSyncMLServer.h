#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace daymark::test {

// The independent fake SyncML server (syncml_server.py beside this file,
// Python's standard library only) on 127.0.0.1 at an ephemeral port. It
// keeps per account and source the items and the last anchor; tests script
// it and read what it received through its control interface. The server
// process starts once per test process, on first use, and ends with it;
// each FakeSyncMLServer finds it reset to an empty store with no scripted
// faults, as a newly started one would be. One exists at a time.
class FakeSyncMLServer {
public:
    FakeSyncMLServer();
    ~FakeSyncMLServer();
    FakeSyncMLServer(const FakeSyncMLServer&) = delete;
    FakeSyncMLServer& operator=(const FakeSyncMLServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/ds".
    std::string syncURL() const;

    // One control command ({"op": ...}); its JSON answer.
    Value control(const Value& command);
    // "received", "client_statuses", "maps", "alerts", "messages" and "sources".
    Value state();

    void addAccount(const std::string& user, const std::string& password);
    // A change made on the server; Add returns the new server id.
    std::string serverAdd(const std::string& user, const std::string& source, const std::string& data);
    void serverReplace(
        const std::string& user, const std::string& source, const std::string& guid, const std::string& data);
    void serverDelete(const std::string& user, const std::string& source, const std::string& guid);
    // The server's items of the source lose their client keys, as when it
    // matches a slow sync by content alone.
    void forgetMappings(const std::string& user, const std::string& source);
    // The next time the client sends this key, the server answers `status`.
    void itemStatus(const std::string& source, const std::string& key, int status);
    void alertStatus(const std::string& source, int status);
    // The client's next Sync command of the source gets `status`; its
    // items are still taken and answered one by one.
    void syncStatus(const std::string& source, int status);
    void headerStatus(int status);
    // Every reply's header names this RespURI (empty: none), where the
    // client is to send its next message.
    void respURI(const std::string& uri);
    // After `skip` more messages, one message gets an HTTP error or a
    // connection closed without a reply.
    void httpError(int skip, int status);
    void dropConnection(int skip);
    // After `skip` more messages, one message waits `seconds` unanswered.
    void delayReply(int skip, double seconds);
    void gzipReplies(bool on);
    // A client's change of an item that the server changed too since the
    // client last confirmed it is refused (419, the server's data wins), and
    // the server's version goes to the client in the same session.
    void serverWinsConflicts(bool on);
    // Such a change is stored as a new item under the client's key, and the
    // server's version goes to the client as an Add (a new item of the
    // same record), as a server that keeps both sides of a conflict does.
    void keepBothConflicts(bool on);
    void clearRecord();

private:
    std::string request(const std::string& method, const std::string& path, const std::string& body);

    int m_port { 0 };
};

}
