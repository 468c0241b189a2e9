// An idle window: the built `daymark` launched on a display with a fresh
// home, left alone until its start-up work has settled, then watched for
// ten seconds without input. Counted from outside the process: the frames
// it presents (the host writes its running count where
// DAYMARK_FRAME_COUNTER says) and its wake-ups (the context switches of
// all its threads, from /proc), with the CPU time it used. An idle window
// draws nothing and sleeps: 0 frames, under one wake-up per second.
//
// Three homes: a fresh one (the first launch's guide), and the month
// screen with nobody signed in and signed in against a sync server that
// refuses the connection (a request that runs and fails).
// Without DISPLAY the probe starts its own Xvfb when there is one.
//
// A turning spinner: the application launched in this process in a window
// of its own, with the driving-restriction screen waiting for its rules
// from a server that never answers, its wheel turning. Counted: the CPU
// time of the whole process (drawing, presenting, and the threads of a GL
// rasteriser when the frames go through one), with the frames sent to the
// window as a texture, as the host did before, and as the host picks.

#include "app/DaymarkAppDelegate.h"
#include "bench/BenchHome.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/host/SdlHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/driving_restriction/TrailNumberLimitViewController.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/PluginMessage.h"
#include "sync/SyncServiceManager.h"
#include "tests/fakes/SilentPeer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Quiet time after the last start-up frame, and the longest wait for it.
constexpr double kSettleSeconds = 3;
constexpr double kMaxSettleSeconds = 60;
constexpr double kWatchSeconds = 10;

fs::path buildFolder()
{
    // bench/bench_idle beside the build's daymark and its package.
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

pid_t spawnWith(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
    const posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e)
        envText.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

void endProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A display for the window: the environment's, or an Xvfb of our own on a
// free display number that it picks and tells us.
class IdleProbeDisplay {
public:
    IdleProbeDisplay()
    {
        if (const char* display = std::getenv("DISPLAY"); display && *display) {
            m_name = display;
            return;
        }
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_xvfb = spawnWith({ "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }, {},
            &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        std::string number;
        pollfd wait { pipeFds[0], POLLIN, 0 };
        char c;
        while (m_xvfb > 0 && poll(&wait, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~IdleProbeDisplay() { endProcess(m_xvfb); }
    const std::optional<std::string>& name() const { return m_name; }

private:
    std::optional<std::string> m_name;
    pid_t m_xvfb { -1 };
};

IdleProbeDisplay& probeDisplay()
{
    static IdleProbeDisplay display;
    return display;
}

struct ProcessSample {
    std::uint64_t switches { 0 };
    std::uint64_t cpuTicks { 0 };
    std::uint64_t frames { 0 };
    int threads { 0 };
};

std::uint64_t fieldOfStatus(const fs::path& status, const std::string& key)
{
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

ProcessSample sampleOf(pid_t pid, const fs::path& frameCounter)
{
    ProcessSample sample;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        ++sample.threads;
        sample.switches += fieldOfStatus(task.path() / "status", "voluntary_ctxt_switches:")
            + fieldOfStatus(task.path() / "status", "nonvoluntary_ctxt_switches:");
    }
    std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: utime and stime are
    // the 12th and 13th of them.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 1; i <= 13 && rest >> field; ++i)
        if (i >= 12)
            sample.cpuTicks += std::strtoull(field.c_str(), nullptr, 10);
    std::ifstream frames(frameCounter);
    frames >> sample.frames;
    return sample;
}

void BM_IdleWindow(benchmark::State& state)
{
    // 0: a fresh home (the first launch's guide); 1: the month screen,
    // nobody signed in; 2: the month screen, signed in.
    const auto homeState = state.range(0);
    const bool signedIn = homeState == 2;
    const auto& display = probeDisplay().name();
    if (!display) {
        state.SkipWithError("no display: set DISPLAY or install Xvfb");
        return;
    }
    const fs::path build = buildFolder();
    const fs::path home = fs::temp_directory_path() / ("daymark-idle-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "Library" / "Preferences");
    if (homeState == 1)
        std::ofstream(home / "Library" / "Preferences" / "daymark.defaults.json")
            << R"({"has_show_new_guide": true})";
    if (signedIn)
        std::ofstream(home / "Library" / "Preferences" / "daymark.defaults.json")
            << R"({"has_show_new_guide": true, "userid": "1001", "password": "digest"})";
    const fs::path counter = home / "frames";
    std::vector<std::string> env { "DISPLAY=" + *display, "DAYMARK_HOME=" + home.string(),
        "DAYMARK_BUNDLE=" + (build / "Daymark.app").string(), "DAYMARK_FRAME_COUNTER=" + counter.string() };
    // Every server refuses at once: port 9 on the loopback has no listener.
    if (signedIn)
        for (const char* name : { "SYNC", "API", "CHANGE_POLL", "PLUGIN_DATA", "WEB", "CONTENT", "WEATHER" })
            env.push_back(std::string("DAYMARK_HOST_") + name + "=127.0.0.1:9");

    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t app = spawnWith({ (build / "daymark").string() }, env, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (app <= 0) {
            state.SkipWithError("cannot start daymark");
            break;
        }
        // Settled: the window has shown and drawn nothing for a while.
        const auto launched = std::chrono::steady_clock::now();
        auto lastChange = launched;
        std::uint64_t lastFrames = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto now = std::chrono::steady_clock::now();
            const std::uint64_t frames = sampleOf(app, counter).frames;
            if (frames != lastFrames) {
                lastFrames = frames;
                lastChange = now;
            }
            if ((frames > 0 && now - lastChange >= std::chrono::duration<double>(kSettleSeconds))
                || now - launched >= std::chrono::duration<double>(kMaxSettleSeconds)
                || waitpid(app, nullptr, WNOHANG) == app)
                break;
        }
        if (kill(app, 0) != 0) {
            state.SkipWithError("daymark ended before it was watched");
            break;
        }
        const ProcessSample before = sampleOf(app, counter);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kWatchSeconds));
        const ProcessSample after = sampleOf(app, counter);
        const double watched = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        endProcess(app);
        state.SetIterationTime(watched);
        state.counters["frames"] = double(after.frames - before.frames);
        state.counters["frames_per_s"] = double(after.frames - before.frames) / watched;
        state.counters["wakeups_per_s"] = double(after.switches - before.switches) / watched;
        state.counters["cpu_percent"] = 100.0 * double(after.cpuTicks - before.cpuTicks)
            / double(sysconf(_SC_CLK_TCK)) / watched;
        state.counters["threads"] = after.threads;
        state.counters["first_frames"] = double(before.frames);
    }
    fs::remove_all(home);
}
BENCHMARK(BM_IdleWindow)->ArgName("home")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Well within the fetch's own time-out of 40 s.
constexpr double kSpinnerSettleSeconds = 3;
constexpr double kSpinnerWatchSeconds = 20;

void BM_TurningSpinner(benchmark::State& state)
{
    // 0: the frames as a texture (the host before it picked); 1: as the
    // host picks.
    const auto presentation
        = state.range(0) == 0 ? daymark::SdlHost::Presentation::Texture : daymark::SdlHost::Presentation::Automatic;
    const auto& display = probeDisplay().name();
    if (!display) {
        state.SkipWithError("no display: set DISPLAY or install Xvfb");
        return;
    }
    setenv("DISPLAY", display->c_str(), 1);
    using namespace daymark;
    for (auto _ : state) {
        bench::BenchHome home;
        // Other servers refuse at once; the rules' server never answers.
        std::optional<test::SilentPeer> rules(std::in_place);
        for (const char* name : { ServerHosts::sync, ServerHosts::api, ServerHosts::changePoll, ServerHosts::content,
                 ServerHosts::weather, ServerHosts::download, ServerHosts::web })
            setenv(ServerHosts::environmentVariable(name).c_str(), "127.0.0.1:9", 1);
        setenv(ServerHosts::environmentVariable(ServerHosts::pluginData).c_str(), rules->host().c_str(), 1);
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        NSUserDefaults::standardUserDefaults().setBool(true, "has_show_new_guide");
        SyncServiceManager::initEnviroment();

        const fs::path counter = home.path() / "frames";
        setenv("DAYMARK_FRAME_COUNTER", counter.c_str(), 1);
        SdlHost host(presentation);
        std::string error;
        if (!host.open(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        auto delegate = std::make_shared<DaymarkAppDelegate>();
        UIApplication& application = UIApplication::sharedApplication();
        application.setDelegate(delegate);
        application.launch();
        RunLoop& loop = RunLoop::main();
        // The rules are asked for as the launch asks, and the screen opens
        // while the fetch is open: its wheel turns.
        std::shared_ptr<TrailNumberLimitViewController> screen;
        loop.post([&] {
            PluginNotificationCenter::defaltCenter().postUpdatePluginMessage(
                TrailNumberLimitViewController::kUpdateName);
            auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "trafficlimit" });
            if (!plugins.empty())
                plugins.front()->openPluginWithParams({}, delegate->navigationController().get());
            screen = std::dynamic_pointer_cast<TrailNumberLimitViewController>(
                delegate->navigationController()->topViewController());
        });
        ProcessSample before, after;
        std::chrono::steady_clock::time_point start, end;
        bool turning = false;
        loop.addTimer(kSpinnerSettleSeconds, false, [&] {
            before = sampleOf(getpid(), counter);
            start = std::chrono::steady_clock::now();
        });
        loop.addTimer(kSpinnerSettleSeconds + kSpinnerWatchSeconds, false, [&] {
            after = sampleOf(getpid(), counter);
            end = std::chrono::steady_clock::now();
            turning = screen && screen->fetchingView()->isAnimating()
                && PluginManager::defaultManager().isFetchingCarLimitCases();
            // The loop ends as a close of the window does (what the
            // program's own quit signals ask for).
            SdlHost::requestQuit();
        });
        host.run();
        // The fetch ends as its server goes, before the world does.
        rules.reset();
        application.fireQuit();
        application.setDelegate(nullptr);
        if (!turning) {
            state.SkipWithError("the wheel was not turning all along");
            break;
        }
        const double watched = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(watched);
        state.counters["cpu_ticks"] = double(after.cpuTicks - before.cpuTicks);
        state.counters["cpu_percent"]
            = 100.0 * double(after.cpuTicks - before.cpuTicks) / double(sysconf(_SC_CLK_TCK)) / watched;
        state.counters["frames_per_s"] = double(after.frames - before.frames) / watched;
        state.counters["changes_only"] = host.presentsChangesOnly() ? 1 : 0;
        state.counters["threads"] = after.threads;
    }
    Reachability::setSimulatedStatus(std::nullopt);
    unsetenv("DAYMARK_FRAME_COUNTER");
}
BENCHMARK(BM_TurningSpinner)
    ->ArgName("picked")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}
