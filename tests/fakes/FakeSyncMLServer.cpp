/*
 * Runs a Python SyncML server as a child process and drives it over HTTP. The first
 * FakeSyncMLServer made in a test process starts the child and waits until it prints its port;
 * later ones reuse both and just send a reset. The scripting methods each build a JSON command
 * with an "op" and pass it to control(), which posts it through request(); state() reads back with
 * a GET. This side keeps nothing but the port: accounts, items and scripted faults live in the
 * child.
 */
#include "tests/fakes/FakeSyncMLServer.h"

#include "platform/foundation/HttpConnection.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace daymark::test {

namespace {

std::string scriptPath()
{
    // __FILE__ may be relative to the build folder, which is not the
    // folder the tests run in; the source folder the tests are given is.
    if (const char* source = std::getenv("DAYMARK_SOURCE_DIR"))
        return std::string(source) + "/tests/fakes/syncml_server.py";
    return (std::filesystem::path(__FILE__).parent_path() / "syncml_server.py").string();
}

// Debian's interpreter where it is: a "python3" found first on PATH may be
// a version manager's shim that spends seconds in shell scripts per start.
std::string interpreter()
{
    for (const char* path : { "/usr/bin/python3", "/usr/local/bin/python3" })
        if (access(path, X_OK) == 0)
            return path;
    // A bare name has no slash, so posix_spawnp() looks it up on PATH; the absolute paths above
    // are used as they are.
    return "python3";
}

// The server process, shared by every case of a test process. It reads its
// standard input and ends when that closes, so it never outlives the tests
// even when they crash.
class ServerProcess {
public:
    ServerProcess()
    {
        int input[2];
        int output[2];
        // Close-on-exec keeps the original descriptors out of the server, which gets just the
        // copies made by dup2 below. If it inherited the write end of its own input, it would
        // never see that input close.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make pipes for the fake SyncML server");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::string python = interpreter();
        std::string script = scriptPath();
        // Python holds back output to a pipe until a buffer fills; -u sends the port line at once,
        // so the read below is not left waiting.
        char unbuffered[] = "-u";
        char* argv[] = { python.data(), unbuffered, script.data(), nullptr };
        int spawned = posix_spawnp(&m_pid, python.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends must be closed here: with output[1] still open in this process, the
        // read loop would get no end of file if the server died before printing its port, and
        // would hang.
        close(input[0]);
        close(output[1]);
        m_stdin = input[1];
        if (spawned != 0) {
            close(output[0]);
            throw std::runtime_error("cannot start python3 for the fake SyncML server");
        }
        std::string line;
        char c = 0;
        // Blocks for the server's first line, its port. "41873" and a newline give 41873; end of
        // file with nothing read leaves the line empty, which becomes 0 and throws below.
        while (read(output[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(output[0]);
        m_port = line.empty() ? 0 : std::stoi(line);
        if (m_port <= 0)
            throw std::runtime_error("the fake SyncML server did not say its port");
    }

    ~ServerProcess()
    {
        // Closing its input ends the server; the signal makes sure.
        close(m_stdin);
        kill(m_pid, SIGTERM);
        int status = 0;
        // Reaps the child so that no zombie stays behind, and holds up the exit of the tests until
        // it has gone.
        waitpid(m_pid, &status, 0);
    }

    int port() const { return m_port; }

private:
    pid_t m_pid { -1 };
    // The write end of the server's input. Nothing is written to it; holding it open is what keeps
    // the server running.
    int m_stdin { -1 };
    int m_port { 0 };
};

ServerProcess& serverProcess()
{
    // Built by the first call and destroyed at normal exit. If the constructor throws, the static
    // stays unbuilt and the next call tries to start a server again.
    static ServerProcess process;
    return process;
}

}

FakeSyncMLServer::FakeSyncMLServer()
    : m_port(serverProcess().port())
{
    // The child outlives this object, so the reset is what clears the items and faults an earlier
    // test left. It would clear those of another instance still in use as well.
    control(ValueDictionary { { "op", "reset" } });
}

FakeSyncMLServer::~FakeSyncMLServer() = default;

std::string FakeSyncMLServer::syncURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/ds";
}

std::string FakeSyncMLServer::request(const std::string& method, const std::string& path, const std::string& body)
{
    auto url = NSURL::URLWithString("http://127.0.0.1:" + std::to_string(m_port) + path);
    NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(url);
    request.setHTTPMethod(method);
    if (!body.empty()) {
        request.setValue("application/json", "Content-Type");
        request.setHTTPBody(body);
    }
    std::optional<NSHTTPURLResponse> response;
    std::optional<NSError> error;
    auto reply = NSURLConnection::sendSynchronousRequest(request, &response, &error);
    // A missing reply or a status other than 200 throws, so a test cannot run on without the
    // account or fault it asked for.
    if (!reply || !response || response->statusCode() != 200)
        throw std::runtime_error("the fake SyncML server's control failed: " + path);
    return std::string(reply->begin(), reply->end());
}

Value FakeSyncMLServer::control(const Value& command)
{
    return Value::fromJson(request("POST", "/control", command.toJson())).value_or(Value());
}

Value FakeSyncMLServer::state()
{
    return Value::fromJson(request("GET", "/control/state", {})).value_or(Value());
}

void FakeSyncMLServer::addAccount(const std::string& user, const std::string& password)
{
    control(ValueDictionary { { "op", "account" }, { "user", user }, { "password", password } });
}

std::string FakeSyncMLServer::serverAdd(const std::string& user, const std::string& source, const std::string& data)
{
    Value answer = control(ValueDictionary {
        { "op", "server_change" }, { "user", user }, { "source", source }, { "cmd", "Add" }, { "data", data } });
    // The id the server gave the item; serverReplace() and serverDelete() take it as guid.
    return answer["guid"].stringValue();
}

void FakeSyncMLServer::serverReplace(
    const std::string& user, const std::string& source, const std::string& guid, const std::string& data)
{
    control(ValueDictionary { { "op", "server_change" }, { "user", user }, { "source", source }, { "cmd", "Replace" },
        { "guid", guid }, { "data", data } });
}

void FakeSyncMLServer::serverDelete(const std::string& user, const std::string& source, const std::string& guid)
{
    control(ValueDictionary {
        { "op", "server_change" }, { "user", user }, { "source", source }, { "cmd", "Delete" }, { "guid", guid } });
}

void FakeSyncMLServer::itemStatus(const std::string& source, const std::string& key, int status)
{
    control(ValueDictionary { { "op", "item_status" }, { "source", source }, { "key", key }, { "status", status } });
}

void FakeSyncMLServer::alertStatus(const std::string& source, int status)
{
    control(ValueDictionary { { "op", "alert_status" }, { "source", source }, { "status", status } });
}

void FakeSyncMLServer::syncStatus(const std::string& source, int status)
{
    control(ValueDictionary { { "op", "sync_status" }, { "source", source }, { "status", status } });
}

void FakeSyncMLServer::headerStatus(int status)
{
    control(ValueDictionary { { "op", "hdr_status" }, { "status", status } });
}

void FakeSyncMLServer::respURI(const std::string& uri)
{
    control(ValueDictionary { { "op", "resp_uri" }, { "uri", uri } });
}

void FakeSyncMLServer::httpError(int skip, int status)
{
    // With skip 0 the next message fails; with skip 2 two pass and the third fails.
    control(ValueDictionary { { "op", "http_error" }, { "skip", skip }, { "status", status } });
}

void FakeSyncMLServer::forgetMappings(const std::string& user, const std::string& source)
{
    control(ValueDictionary { { "op", "forget_mappings" }, { "user", user }, { "source", source } });
}

void FakeSyncMLServer::dropConnection(int skip)
{
    control(ValueDictionary { { "op", "drop" }, { "skip", skip } });
}

void FakeSyncMLServer::delayReply(int skip, double seconds)
{
    control(ValueDictionary { { "op", "delay" }, { "skip", skip }, { "seconds", seconds } });
}

void FakeSyncMLServer::gzipReplies(bool on)
{
    control(ValueDictionary { { "op", "gzip_replies" }, { "on", on } });
}

void FakeSyncMLServer::serverWinsConflicts(bool on)
{
    control(ValueDictionary { { "op", "server_wins_conflicts" }, { "on", on } });
}

void FakeSyncMLServer::keepBothConflicts(bool on)
{
    control(ValueDictionary { { "op", "keep_both_conflicts" }, { "on", on } });
}

void FakeSyncMLServer::clearRecord()
{
    control(ValueDictionary { { "op", "clear_record" } });
}

}
