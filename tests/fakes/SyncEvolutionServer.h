#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace daymark::test {

// The packaged SyncEvolution SyncML server (syncevo-http-server over
// syncevo-dbus-server, in a D-Bus session of its own) on 127.0.0.1 at an
// ephemeral port, run by syncevolution_server.py beside this file with a
// temporary home. One runs per test process; each test gives itself a
// server-side client configuration of its own (its device id picks it).
// The launcher kills the server when this object goes or the process ends.
class SyncEvolutionServer {
public:
    static constexpr const char* user = "alice";
    static constexpr const char* password = "secret";

    // Why the process's server is not there, in one line: the packages it
    // needs are missing, or it did not start (`log` then holds its log).
    struct Absence {
        bool packagesMissing { false };
        std::string why;
        std::string log;
    };

    // The process's server, started on first use; nullptr when the
    // packages are not installed or it cannot start (`absence` says which).
    static SyncEvolutionServer* shared(Absence& absence);
    // Whether a test may skip for want of the server: only on a
    // developer's machine without the packages. Under CI (UnderCI.h)
    // and wherever the packages are, a server that is not there fails.
    static bool mayBeSkipped(const Absence& absence);

    ~SyncEvolutionServer();
    SyncEvolutionServer(const SyncEvolutionServer&) = delete;
    SyncEvolutionServer& operator=(const SyncEvolutionServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/syncevolution".
    std::string syncURL() const;

    // A client configuration for `device` whose "memo" datastore keeps one
    // file per item in the returned folder, in `format` ("text/plain", or
    // "raw/text/calendar" for the items' bytes as they came, matched in a
    // slow sync by their whole content); the server announces `maxMsgSize`.
    // With `folderOf`, the datastore is the one configured for that peer:
    // two devices of one account on one datastore.
    std::string configure(const std::string& peer, const std::string& device, long maxMsgSize = 150000,
        const std::string& format = "text/plain", const std::string& folderOf = "");
    // Kills every process of the server at once, as a crash would, at a
    // moment when none of them is writing an item: its file datastore
    // writes an item's file after creating it empty, and an empty file
    // left by a kill in between would be an item to every client. start()
    // brings it back (on a new port) with what it had stored.
    void kill();
    void start();
    // Ends every session the server holds, as its own time-out would end
    // one whose client went away (the server runs no other session while
    // one waits for its client), and checks that the server still runs and
    // answers: what a test does once it killed a client, the server
    // untouched. The number of sessions it ended.
    int endSessions();
    // What the server wrote to its log so far (its last 20,000 bytes).
    std::string log() const;

private:
    explicit SyncEvolutionServer(const std::string& home);
    std::string command(const std::string& line);
    std::string readLine();
    // Closes its input, which makes the launcher kill the server and exit,
    // and waits for it.
    void stopLauncher();

    std::string m_home;
    pid_t m_pid { -1 };
    int m_stdin { -1 };
    int m_stdout { -1 };
    int m_port { 0 };
};

}
