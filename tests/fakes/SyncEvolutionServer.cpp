#include "tests/fakes/SyncEvolutionServer.h"

#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace daymark::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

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
        if (access(path, X_OK) != 0 && access(path, R_OK) != 0)
            return std::string(path) + " is missing";
    }
    // The server's script runs on the system's Python with these modules.
    std::string check = std::string(kPython) + " -c 'import twisted, dbus, gi' >/dev/null 2>&1";
    if (std::system(check.c_str()) != 0)
        return "python3-twisted, python3-dbus or python3-gi is missing";
    return {};
}

}

SyncEvolutionServer* SyncEvolutionServer::shared(std::string& why)
{
    static std::string failure;
    static std::unique_ptr<SyncEvolutionServer> server = []() -> std::unique_ptr<SyncEvolutionServer> {
        failure = missingPackages();
        if (!failure.empty()) {
            failure = "SyncEvolution cannot run here (" + failure
                + "); scripts/setup.sh installs syncevolution, syncevolution-http and python3-twisted";
            return nullptr;
        }
        char pattern[] = "/tmp/daymark-syncevo-XXXXXX";
        if (!mkdtemp(pattern)) {
            failure = "no temporary home for SyncEvolution";
            return nullptr;
        }
        try {
            return std::unique_ptr<SyncEvolutionServer>(new SyncEvolutionServer(pattern));
        } catch (const std::exception& error) {
            failure = error.what();
            return nullptr;
        }
    }();
    why = failure;
    return server.get();
}

SyncEvolutionServer::SyncEvolutionServer(const std::string& home)
    : m_home(home)
{
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0)
        throw std::runtime_error("cannot make pipes for the SyncEvolution launcher");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string launcher = launcherPath();
    std::string python = kPython;
    char* argv[] = { python.data(), launcher.data(), m_home.data(), nullptr };
    int spawned = posix_spawn(&m_pid, kPython, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    m_stdin = input[1];
    m_stdout = output[0];
    if (spawned != 0)
        throw std::runtime_error("cannot start the SyncEvolution launcher");
    std::string line = readLine();
    if (line.rfind("port ", 0) != 0)
        throw std::runtime_error("SyncEvolution did not start: " + line + " (see " + m_home + "/server.log)");
    m_port = std::stoi(line.substr(5));
}

SyncEvolutionServer::~SyncEvolutionServer()
{
    // Closing its input makes the launcher kill the server and exit.
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_stdout >= 0)
        close(m_stdout);
    if (m_pid > 0) {
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
}

std::string SyncEvolutionServer::syncURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/syncevolution";
}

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
        throw std::runtime_error("SyncEvolution: " + line + ": " + answer);
    return answer;
}

std::string SyncEvolutionServer::configure(const std::string& peer, const std::string& device, long maxMsgSize)
{
    std::string answer = command("configure " + peer + " " + device + " " + std::to_string(maxMsgSize));
    return answer.substr(3);
}

void SyncEvolutionServer::kill()
{
    command("kill");
}

void SyncEvolutionServer::start()
{
    std::string answer = command("start");
    if (answer.rfind("port ", 0) != 0)
        throw std::runtime_error("SyncEvolution did not start again: " + answer);
    m_port = std::stoi(answer.substr(5));
}

}
