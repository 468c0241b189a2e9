#pragma once

#include "platform/syncml/SyncManagerConfig.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace daymark::test {

// The tests' account at the server and its "memo" source of text/plain
// items, as `device`.
void configureMemoClient(SyncManagerConfig& config, const std::string& syncURL, const std::string& device);

// The whole text of a file.
std::string fileText(const std::filesystem::path& path);
// An item's text without its trailing line ends, which the server may add.
std::string withoutLineEnds(std::string text);
// The text of an item's file, so.
std::string itemText(const std::filesystem::path& path);
// The items' texts of every file in a folder but hidden ones: how the tests
// compare the two sides.
std::multiset<std::string> folderContents(const std::filesystem::path& folder);

// A client of the server's "memo" datastore whose whole state lives under
// one folder, as the application's lives under its home: the configuration
// tree, the items (one file each), the item cache, the mappings and the
// kit's log. A process of its own can sync it, be killed, and another one
// take over from what is on disk.
class ClientHome {
public:
    explicit ClientHome(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }

    // Stores a configuration for the tests' account at syncURL, as `device`,
    // with the memo source.
    void configure(const std::string& syncURL, const std::string& device);
    void put(const std::string& key, const std::string& content);
    // The items' contents, without trailing line ends.
    std::multiset<std::string> contents() const;
    // The source's configuration as a new process reads it.
    SyncSourceConfig storedSource() const;

    struct Result {
        int code { 0 };
        int mode { 0 };
    };
    // One sync in this process. When progressFd is not -1, a line
    // "confirmed N" goes there for each item the server has taken.
    Result sync(int progressFd = -1);

private:
    std::filesystem::path m_folder;
};

// A process of this test binary that runs one sync of a home and reports
// on a pipe: "confirmed N" lines while it uploads, then "done CODE MODE".
// Its standard output and error go to a file in the home.
class ClientProcess {
public:
    explicit ClientProcess(const ClientHome& home);
    // A process that runs the (disabled) test `childTest` with the
    // variables added to this one's environment, its output in a file of
    // `folder`; it reports on the pipe whose number the variable
    // DAYMARK_INTEROP_PROGRESS_FD holds.
    ClientProcess(const std::filesystem::path& folder, const std::string& childTest,
        const std::vector<std::string>& variables);
    // Kills it when it still runs.
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The next line it reported; empty once it has gone.
    std::string readLine();
    // The last line it reported, once it has ended by itself.
    std::string result();
    void kill();
    // Its wait status, once it has ended.
    int wait();
    // What it printed.
    std::string output() const;

    // The process's side: the test that runs it.
    static void runInChild();
    // Whether this process is one of them.
    static bool isChild();
    // In a process started so: a line on its pipe.
    static void report(const std::string& line);

private:
    pid_t m_pid { -1 };
    int m_progress { -1 };
    int m_status { 0 };
    std::string m_outputPath;
    std::string m_buffer;
};

}
