/*
 * Runs a SyncEvolution server through a Python launcher process and talks to it over two pipes,
 * one line out and one line back. shared() checks the system's packages, makes a temporary home
 * and constructs the single instance; the constructor spawns the launcher and waits for the line
 * with the port. Later calls go through command(), which throws with the server's log when the
 * launcher reports an error or has ended. Calls share the pipes without a lock, so they must come
 * one at a time.
 */
#include "tests/fakes/SyncEvolutionServer.h"

#include "tests/support/UnderCI.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace daymark::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The environment variable wins; otherwise the script is looked for beside the path this source
// was compiled from.
std::string launcherPath()
{
    if (const char* source = std::getenv("DAYMARK_SOURCE_DIR"))
        return std::string(source) + "/tests/fakes/syncevolution_server.py";
    return (std::filesystem::path(__FILE__).parent_path() / "syncevolution_server.py").string();
}

// What the server needs of the system; empty when all of it is there.
std::string missingPackages()
{
    for (const char* path : { "/usr/bin/syncevo-http-server", "/usr/libexec/syncevo-dbus-server",
             "/usr/bin/syncevolution", "/usr/bin/dbus-run-session", kPython }) {
        // A file counts as missing only when it is neither executable nor readable.
        if (access(path, X_OK) != 0 && access(path, R_OK) != 0)
            return std::string(path) + " is missing";
    }
    // The server's script runs on the system's Python with these modules.
    std::string check = std::string(kPython) + " -c 'import twisted, dbus, gi' >/dev/null 2>&1";
    if (std::system(check.c_str()) != 0)
        return "python3-twisted, python3-dbus or python3-gi is missing";
    return {};
}

// The end of the server's log in its home.
std::string readLog(const std::string& home)
{
    constexpr std::streamoff kTail = 20000;
    std::ifstream in(home + "/server.log", std::ios::binary | std::ios::ate);
    if (!in)
        return "(no log)";
    std::streamoff size = in.tellg();
    // A log of 25,000 bytes is read from offset 5,000; one shorter than the tail is read from its
    // start.
    in.seekg(std::max<std::streamoff>(0, size - kTail));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}

// The static's initializer runs once per process, so a failed start is not tried again: later
// calls get nullptr and the same recorded reason.
SyncEvolutionServer* SyncEvolutionServer::shared(Absence& absence)
{
    static Absence failure;
    static std::unique_ptr<SyncEvolutionServer> server = []() -> std::unique_ptr<SyncEvolutionServer> {
        std::string missing = missingPackages();
        if (!missing.empty()) {
            failure = { true,
                "SyncEvolution cannot run here (" + missing
                    + "); scripts/setup.sh installs syncevolution, syncevolution-http and python3-twisted",
                {} };
            return nullptr;
        }
        // mkdtemp replaces the X's in place, so the array afterwards holds the real path.
        char pattern[] = "/tmp/daymark-syncevo-XXXXXX";
        if (!mkdtemp(pattern)) {
            failure = { false, "no temporary home for SyncEvolution", {} };
            return nullptr;
        }
        try {
            return std::unique_ptr<SyncEvolutionServer>(new SyncEvolutionServer(pattern));
        } catch (const std::exception& error) {
            // The log lies in the home, so it must be read before the directory is removed.
            failure = { false, error.what(), readLog(pattern) };
            std::error_code ignored;
            std::filesystem::remove_all(pattern, ignored);
            return nullptr;
        }
    }();
    absence = failure;
    return server.get();
}

bool SyncEvolutionServer::mayBeSkipped(const Absence& absence)
{
    return absence.packagesMissing && !underCI();
}

SyncEvolutionServer::SyncEvolutionServer(const std::string& home)
    : m_home(home)
{
    // Neither end may leak into another process the tests start: a copy of
    // the launcher's input would keep it from seeing the test go.
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes for the SyncEvolution launcher");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so the launcher keeps exactly these as
    // its input and output, while the original descriptors close at its exec.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::string launcher = launcherPath();
    std::string python = kPython;
    char* argv[] = { python.data(), launcher.data(), m_home.data(), nullptr };
    int spawned = posix_spawn(&m_pid, kPython, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must go from this process: with the write end of the output still open
    // here, readLine() would never see the end of file when the launcher exits.
    close(input[0]);
    close(output[1]);
    m_stdin = input[1];
    m_stdout = output[0];
    if (spawned != 0) {
        // Without a child there is nothing to wait for; -1 makes stopLauncher() close the pipes
        // only.
        m_pid = -1;
        stopLauncher();
        throw std::runtime_error("cannot start the SyncEvolution launcher");
    }
    // The launcher answers once the server's log says it listens, or that
    // it could not start.
    std::string line = readLine();
    if (line.rfind("port ", 0) != 0) {
        // The throw below skips the destructor, so the launcher is ended and reaped here.
        stopLauncher();
        throw std::runtime_error("SyncEvolution did not start: " + (line.empty() ? "the launcher ended" : line));
    }
    // "port 4321" gives 4321: the prefix is five characters long.
    m_port = std::stoi(line.substr(5));
}

SyncEvolutionServer::~SyncEvolutionServer()
{
    stopLauncher();
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
}

// The input is closed before the wait, because its end is what tells the launcher to exit; waiting
// first would block. The members go back to -1, so a second call does nothing.
void SyncEvolutionServer::stopLauncher()
{
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_stdout >= 0)
        close(m_stdout);
    m_stdin = m_stdout = -1;
    if (m_pid > 0) {
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

std::string SyncEvolutionServer::log() const
{
    return readLog(m_home);
}

std::string SyncEvolutionServer::syncURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/syncevolution";
}

// Reads byte by byte, so nothing after the newline is taken from the pipe and no buffer has to
// survive between calls. At the end of file it returns what came so far, and an empty line mostly
// means the launcher has ended.
std::string SyncEvolutionServer::readLine()
{
    std::string line;
    char c = 0;
    while (read(m_stdout, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string SyncEvolutionServer::command(const std::string& line)
{
    std::string text = line + "\n";
    if (write(m_stdin, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the SyncEvolution launcher has gone");
    std::string answer = readLine();
    if (answer.rfind("error", 0) == 0 || answer.empty())
        throw std::runtime_error("SyncEvolution: " + line + ": " + answer + "\nThe server's log:\n" + log());
    return answer;
}

std::string SyncEvolutionServer::configure(
    const std::string& peer, const std::string& device, long maxMsgSize, const std::string& format,
    const std::string& folderOf)
{
    // The words are split by single spaces, and the optional peer comes last so that leaving it
    // out does not move the others.
    std::string answer = command("configure " + peer + " " + device + " " + std::to_string(maxMsgSize) + " " + format
        + (folderOf.empty() ? std::string() : " " + folderOf));
    // Drops the answer's three-character prefix; the rest is the folder.
    return answer.substr(3);
}

void SyncEvolutionServer::kill()
{
    command("kill");
}

int SyncEvolutionServer::endSessions()
{
    return std::stoi(command("end-sessions").substr(3));
}

// The port is replaced here, so a URL taken from syncURL() before a restart no longer holds.
void SyncEvolutionServer::start()
{
    std::string answer = command("start");
    if (answer.rfind("port ", 0) != 0)
        throw std::runtime_error("SyncEvolution did not start again: " + answer);
    m_port = std::stoi(answer.substr(5));
}

}
