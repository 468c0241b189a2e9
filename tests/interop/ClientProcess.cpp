/*
 * Runs a SyncML client over a folder of item files, either in this process or in a copy of the
 * test binary that a test may kill. A ClientHome keeps its state on disk, so each sync starts by
 * reading the stored configuration, and configure() must have succeeded before it. A ClientProcess
 * starts the binary again with a filter for one disabled test and passes the home by environment
 * variable. That test syncs the home and writes lines to a pipe, which readLine() and result()
 * take apart on the parent's side.
 */
#include "tests/interop/ClientProcess.h"

#include "platform/foundation/Environment.h"
#include "platform/syncml/CacheSyncSource.h"
#include "platform/syncml/DMTClientConfig.h"
#include "platform/syncml/DMTree.h"
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "tests/fakes/FileMappingStoreBuilder.h"
#include "tests/fakes/KitConfig.h"
#include "tests/fakes/SyncEvolutionServer.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace daymark::test {

namespace {

namespace fs = std::filesystem;

// configure(), storedSource() and sync() must open the configuration under this same context, or
// one would not find what another saved.
constexpr const char* kContext = "memo-client";
constexpr const char* kSource = "memo";
constexpr const char* kHomeVariable = "DAYMARK_INTEROP_CLIENT_HOME";
constexpr const char* kProgressVariable = "DAYMARK_INTEROP_PROGRESS_FD";
// The process's end of the progress pipe.
constexpr int kChildProgressFd = 3;
// Must spell the suite and name of the TEST at the end of the file: it becomes the child's filter,
// and a filter that matches nothing runs no sync.
constexpr const char* kChildTest = "SyncEvolutionClientProcess.DISABLED_SyncsTheHomeItIsGiven";

// A write may take only part of the text, so the loop goes on from the byte it reached. An
// interrupted write is tried again; after another failure the rest of the line is dropped without
// a word to the caller.
void writeLine(int fd, const std::string& line)
{
    std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

// Items as the files of a folder, named by their keys; the signature is a
// digest of the content, so a changed file is an updated item.
class FolderSyncSource : public CacheSyncSource {
public:
    FolderSyncSource(SyncSourceConfig* config, KeyValueStore* cache, fs::path folder)
        : CacheSyncSource(kSource, config, cache)
        , m_folder(std::move(folder))
    {
        fs::create_directories(m_folder);
    }

    int clearAllItems() override
    {
        for (const auto& entry : fs::directory_iterator(m_folder))
            fs::remove(entry.path());
        return 0;
    }
    // A missing file gives "-1" in place of a digest, so a lookup for a key that has gone does not
    // read as an empty item.
    std::string itemSignature(const std::string& key) override
    {
        if (!fs::exists(m_folder / key))
            return "-1";
        return std::to_string(std::hash<std::string> {}(fileText(m_folder / key)));
    }
    std::string itemContent(const std::string& key) override { return fileText(m_folder / key); }
    std::unique_ptr<Enumeration> allItemKeys() override
    {
        auto keys = std::make_unique<Enumeration>();
        for (const auto& entry : fs::directory_iterator(m_folder))
            keys->add(entry.path().filename().string());
        return keys;
    }
    // Takes the first free key counting from s0: with s0 and s2 in the folder the new item becomes
    // s1. The key is set on the item so that the caller learns under which name it was stored. 201
    // is SyncML's status for an item added.
    int insertItem(SyncItem& item) override
    {
        std::size_t next = 0;
        std::string key;
        do {
            key = "s" + std::to_string(next++);
        } while (fs::exists(m_folder / key));
        std::ofstream(m_folder / key, std::ios::binary) << item.getData();
        item.setKey(key);
        return 201;
    }
    int modifyItem(SyncItem& item) override
    {
        std::ofstream(m_folder / item.getKey(), std::ios::binary) << item.getData();
        return 200;
    }
    // fs::remove returns false when there was no such file, which is answered with 211, SyncML's
    // "item not deleted", rather than 200.
    int removeItem(SyncItem& item) override { return fs::remove(m_folder / item.getKey()) ? 200 : 211; }

private:
    fs::path m_folder;
};

// A line on the progress pipe for each item the server has taken.
class ProgressLines : public SyncItemListener {
public:
    static constexpr const char* name = "progress";

    explicit ProgressLines(int fd)
        : SyncItemListener(name)
        , m_fd(fd)
    {
    }
    // The count belongs to this listener, so every sync that installs a new one starts again at
    // "confirmed 1".
    void itemUploadedByClient(SyncItemEvent&) override { writeLine(m_fd, "confirmed " + std::to_string(++m_count)); }

private:
    int m_fd;
    int m_count { 0 };
};

}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Trailing spaces go too, in any mixture with line ends: "a \r\n" becomes "a". Line ends inside
// the text stay.
std::string withoutLineEnds(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string itemText(const fs::path& path)
{
    return withoutLineEnds(fileText(path));
}

// File names are left out of the result because the two sides name the same item differently. The
// multiset keeps duplicates, so an item stored twice shows up as a difference.
std::multiset<std::string> folderContents(const fs::path& folder)
{
    std::multiset<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            result.insert(itemText(entry.path()));
    }
    return result;
}

// The tree's root is set by a static call and not kept in the home: with two homes in one process,
// the one built last has set it.
ClientHome::ClientHome(fs::path folder)
    : m_folder(std::move(folder))
{
    fs::create_directories(m_folder / "items");
    DMTree::setRootFolder((m_folder / "tree").string());
}

// The source's name must stay the one FolderSyncSource passes to its base and sync() looks up in
// the configuration and the report.
void configureMemoClient(SyncManagerConfig& config, const std::string& syncURL, const std::string& device)
{
    setLoopbackAccount(config, syncURL, SyncEvolutionServer::user, SyncEvolutionServer::password, device.c_str());
    // The server reads no compressed bodies; its users turn it off.
    config.getAccessConfig().setCompression(false);
    config.getAccessConfig().setResponseTimeout(60);
    SyncSourceConfig source;
    source.setName(kSource);
    source.setURI(kSource);
    source.setType("text/plain");
    source.setEncoding("");
    source.setVersion("1.0");
    source.setSync("two-way");
    config.setSyncSourceConfig(source);
}

void ClientHome::configure(const std::string& syncURL, const std::string& device)
{
    DMTClientConfig config(kContext);
    configureMemoClient(config, syncURL, device);
    if (!config.save())
        throw std::runtime_error("cannot store the client's configuration in " + m_folder.string());
}

void ClientHome::put(const std::string& key, const std::string& content)
{
    std::ofstream(m_folder / "items" / key, std::ios::binary) << content;
}

std::multiset<std::string> ClientHome::contents() const
{
    return folderContents(m_folder / "items");
}

// Returns a copy, since the configuration it is read from ends with this function. With nothing
// stored the result is a default SyncSourceConfig.
SyncSourceConfig ClientHome::storedSource() const
{
    DMTClientConfig config(kContext);
    if (!config.read() || !config.getSyncSourceConfig(kSource))
        return {};
    return *config.getSyncSourceConfig(kSource);
}

// The log path and the mapping store are set before the client runs, so that both lie in this
// home. Without a readable configuration the result is code -1 and SYNC_NONE, and no item is
// touched.
ClientHome::Result ClientHome::sync(int progressFd)
{
    SyncMLLog::instance().setLogPath(m_folder.string());
    MappingStoreBuilder::install(std::make_unique<FileMappingStoreBuilder>((m_folder / "mappings.sql").string()));
    DMTClientConfig config(kContext);
    if (!config.read())
        return { -1, SYNC_NONE };
    auto* cache = new SQLiteKeyValueStore("memo", "id", "modified", (m_folder / "signatures.sql").string());
    // The source is given a pointer into config, so config has to be declared first and outlive
    // it.
    FolderSyncSource source(config.getSyncSourceConfig(kSource), cache, m_folder / "items");
    if (progressFd >= 0)
        setSyncItemListener(std::make_unique<ProgressLines>(progressFd));
    SyncClient client;
    Result result;
    result.code = client.sync(config, std::vector<CacheSyncSource*> { &source });
    if (progressFd >= 0)
        unsetSyncItemListener(ProgressLines::name);
    // As the application does once a source's sync has ended.
    config.save();
    // The report may hold nothing for the source; the mode is then SYNC_NONE while the code still
    // tells how the sync ended.
    const SyncSourceReport* report = client.getSyncReport()->getSyncSourceReport(kSource);
    result.mode = report ? report->getSyncMode() : SYNC_NONE;
    return result;
}

ClientProcess::ClientProcess(const ClientHome& home)
    : ClientProcess(home.folder(), kChildTest, { std::string(kHomeVariable) + "=" + home.folder().string() })
{
}

ClientProcess::ClientProcess(
    const fs::path& folder, const std::string& childTest, const std::vector<std::string>& added)
{
    // Both ends close on exec, so the child does not inherit them under their own numbers. The
    // dup2 below makes a copy without that flag, the one descriptor of the pipe meant for the
    // child.
    int progress[2];
    if (pipe2(progress, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the progress pipe");
    // Counts over all processes this one starts, so a second client of the same folder writes
    // process-2.log and leaves the first one's output readable.
    static int started = 0;
    m_outputPath = (folder / ("process-" + std::to_string(++started) + ".log")).string();
    // The process runs the one test given, whatever this one was told
    // (shards, output files).
    std::vector<std::string> variables;
    for (auto& variable : Environment::entries()) {
        if (!variable.starts_with("GTEST_"))
            variables.push_back(std::move(variable));
    }
    variables.insert(variables.end(), added.begin(), added.end());
    variables.push_back(std::string(kProgressVariable) + "=" + std::to_string(kChildProgressFd));
    // These pointers lead into the strings of variables, which must not be changed or moved from
    // here until the spawn.
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + childTest;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = { program.data(), filter.data(), disabled.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, progress[1], kChildProgressFd);
    // Standard output is opened before standard error is made a copy of it; in the other order
    // errors would go wherever output went before.
    posix_spawn_file_actions_addopen(&actions, 1, m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn returns the error number itself, which is why the message below is made from
    // spawned and not from errno.
    int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // Only the process holds the writing end now: the pipe ends with it.
    ::close(progress[1]);
    m_progress = progress[0];
    if (spawned != 0) {
        m_pid = -1;
        throw std::runtime_error(std::string("cannot start a client process: ") + std::strerror(spawned));
    }
}

// Killing first keeps wait() from blocking on a process that is still syncing, and waiting
// afterwards leaves no zombie.
ClientProcess::~ClientProcess()
{
    if (m_pid > 0) {
        kill();
        wait();
    }
    if (m_progress >= 0)
        ::close(m_progress);
}

// One read may bring several lines or part of one, so the bytes after a line end stay in m_buffer
// for the next call. After "confirmed 1\nconfirmed 2\n" the second call returns without reading. A
// last line cut off before its line end is not returned.
std::string ClientProcess::readLine()
{
    while (true) {
        std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        char chunk[4096];
        ssize_t n = ::read(m_progress, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Reads to the end of the pipe before waiting: a child blocked on a full pipe would never exit.
// The result is empty when no line was left to read.
std::string ClientProcess::result()
{
    std::string last;
    for (std::string line = readLine(); !line.empty(); line = readLine())
        last = line;
    wait();
    return last;
}

// The check matters: after wait() m_pid is -1, and kill(-1) would signal every process this user
// may signal. The killed process still has to be reaped by wait().
void ClientProcess::kill()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

// Reaps the process once and keeps its status, so later calls return the same value without
// blocking. It is the raw waitpid status, to be read with macros such as WIFSIGNALED.
int ClientProcess::wait()
{
    if (m_pid > 0) {
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
    }
    return m_status;
}

std::string ClientProcess::output() const
{
    return "\n--- the client process printed:\n" + fileText(m_outputPath);
}

// Does nothing in a process without the pipe's variable, so shared code may call it in the parent
// too.
void ClientProcess::report(const std::string& line)
{
    if (const char* progress = std::getenv(kProgressVariable))
        writeLine(std::atoi(progress), line);
}

// Looks only at the variable of the one-argument constructor; a child started with other
// variables, such as a store client's, answers false.
bool ClientProcess::isChild()
{
    return std::getenv(kHomeVariable) != nullptr;
}

void ClientProcess::runInChild()
{
    const char* home = std::getenv(kHomeVariable);
    const char* progress = std::getenv(kProgressVariable);
    ASSERT_TRUE(home && progress) << "started by ClientProcess only";
    TestWorld world;
    int fd = std::atoi(progress);
    ClientHome client(home);
    ClientHome::Result result = client.sync(fd);
    // Written last, so a child killed during its sync leaves a "confirmed" line, or none, as the
    // last one.
    writeLine(fd, "done " + std::to_string(result.code) + " " + std::to_string(result.mode));
}

// Runs only in a process that ClientProcess starts.
TEST(SyncEvolutionClientProcess, DISABLED_SyncsTheHomeItIsGiven)
{
    ClientProcess::runInChild();
}

}
