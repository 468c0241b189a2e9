#include "platform/kits/CalendarWalker.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"
#include "platform/kits/EventKitFiles.h"
#include "platform/kits/ICalendarFiles.h"
#include "platform/kits/ReaderProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace daymark {

namespace {

std::atomic<std::size_t> g_walkersStarted { 0 };
std::mutex g_cpuMutex;
double g_mostQueryCpu = 0;

void noteQueryCpu(double seconds)
{
    std::lock_guard lock(g_cpuMutex);
    g_mostQueryCpu = std::max(g_mostQueryCpu, seconds);
}

// The CPU time (user and system) a process has used, in seconds; negative
// when it cannot be read.
double cpuSecondsOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
        return -1;
    // The name, in parentheses, may hold spaces: the fields after it.
    const char* rest = std::strrchr(line, ')');
    if (!rest)
        return -1;
    unsigned long user = 0;
    unsigned long system = 0;
    // After the name: state, then ten fields, then utime and stime.
    if (std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

}

struct CalendarWalker::State {
    int text { -1 }; // the calendar's records, for each walker to read
    // The first walker's input, fed the reader's records as they come
    // (this side's end, under feedMutex, and the walker's until it starts).
    int feedOut { -1 };
    int feedIn { -1 };
    bool early { false }; // the walker running was the one fed
    std::mutex feedMutex;
    std::string feedBuffer;
    int pageFile { -1 };
    volatile std::uint32_t* page { nullptr };
    pid_t pid { -1 };
    int queries { -1 };
    std::string received;
    // A test's virtual clock stands still unless moved: then only the CPU
    // time bounds a walker, so that a slow machine makes no honest walk
    // late.
    bool machineTimeCounts { true };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::string, std::function<void(Result)>>> asked;
    // The digest of the program's entries, once handed; the walker's.
    std::optional<std::uint64_t> expected;
    std::uint64_t digest { 0 };
    // What was handed, until this thread writes it into `text`: the
    // file's zones (encodeFileZones), then the calendars' texts.
    std::optional<std::string> pendingZones;
    std::vector<std::string> pending;
    std::vector<double> budgets;
    bool stopping { false };
    std::thread thread;

    ~State()
    {
        end();
        if (page)
            ::munmap(const_cast<std::uint32_t*>(page), sizeof(std::uint32_t));
        if (pageFile >= 0)
            ::close(pageFile);
        if (text >= 0)
            ::close(text);
        if (feedIn >= 0)
            ::close(feedIn);
        if (feedOut >= 0)
            ::close(feedOut);
    }

    void end()
    {
        if (pid > 0)
            endWalkerProcess(pid);
        pid = -1;
        if (queries >= 0)
            ::close(queries);
        queries = -1;
        received.clear();
    }

    // Reads what the walker sends until a whole record is there, within
    // `cpuLimit` of its CPU time (negative: its reading's own bounds) and
    // `seconds` of the machine's; false when it ended or was ended.
    bool receive(std::string& record, double cpuLimit, double seconds, bool& overBudget)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        char chunk[65536];
        for (;;) {
            std::string_view rest = received;
            std::string_view whole;
            if (takeRecord(rest, whole)) {
                record.assign(whole);
                received.erase(0, received.size() - rest.size());
                return true;
            }
            pollfd fd { queries, POLLIN, 0 };
            const int ready = ::poll(&fd, 1, 10);
            if (ready < 0 && errno != EINTR)
                return false;
            if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::read(queries, chunk, sizeof chunk);
                if (got > 0) {
                    received.append(chunk, std::size_t(got));
                    continue;
                }
                if (got == 0 || errno != EINTR)
                    return false;
            }
            if (currentWorldIsEnding() || (machineTimeCounts && std::chrono::steady_clock::now() >= deadline))
                return false;
            if (cpuLimit >= 0 && cpuSecondsOf(pid) > cpuLimit) {
                overBudget = true;
                return false;
            }
            std::lock_guard lock(mutex);
            if (stopping)
                return false;
        }
    }

    bool isStopping()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Writes all of `bytes` into `text`, a megabyte at a time; false when
    // the walker is stopping or the write failed.
    bool writeText(std::string_view bytes)
    {
        while (!bytes.empty()) {
            if (isStopping())
                return false;
            const ssize_t wrote = ::write(text, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t(1) << 20));
            if (wrote > 0)
                bytes.remove_prefix(std::size_t(wrote));
            else if (wrote < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

    // Writes what was handed into `text`, for the walkers that read it,
    // and lets it go (once: later walkers read what was written): the
    // file's zones first (a walker reads the texts' times with them), then
    // each text as the reader's record of it. Each
    // record is its length, its kind, then its bytes as they are (a large
    // calendar's text is megabytes, not copied again). A walker that is
    // stopping starts no other: it writes nothing more, as the store going
    // away waits for this thread.
    void writeRecords()
    {
        std::optional<std::string> zones;
        std::vector<std::string> calendars;
        {
            std::lock_guard lock(mutex);
            zones.swap(pendingZones);
            calendars.swap(pending);
        }
        if (!zones)
            return;
        auto write = [this](std::string_view kind, const std::string& bytes) {
            return writeText(recordPrefix(kind.size() + bytes.size())) && writeText(kind) && writeText(bytes);
        };
        if (!write(kFileZonesRecord, *zones))
            return;
        for (const std::string& calendar : calendars) {
            if (!write("T", calendar))
                return;
        }
    }

    // Sends `bytes` to the walker being fed, waiting while it is behind
    // (as long as a reader may take); false when it is gone, stopping or
    // stuck.
    bool sendFed(std::string_view bytes)
    {
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::duration<double>(defaultReaderBounds().seconds);
        while (!bytes.empty()) {
            const ssize_t sent = ::send(feedOut, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                bytes.remove_prefix(std::size_t(sent));
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (isStopping() || currentWorldIsEnding() || std::chrono::steady_clock::now() >= deadline)
                return false;
            pollfd fd { feedOut, POLLOUT, 0 };
            (void)::poll(&fd, 1, 10);
        }
        return true;
    }

    // The walker fed takes the entries only (the calendar's properties,
    // its zones, its events' entries): the texts it would read whole where
    // no entries come are the records kept for a later walker.
    void feed(std::string_view record)
    {
        if (record.empty() || (record[0] != 'P' && record[0] != 'Z' && record[0] != 'B'))
            return;
        std::lock_guard lock(feedMutex);
        if (feedOut < 0)
            return;
        // Sent some at a time rather than a call each.
        appendRecord(feedBuffer, record);
        if (feedBuffer.size() >= (std::size_t(64) << 10))
            flushFeed();
    }

    // Sends what is buffered (feedMutex held).
    void flushFeed()
    {
        if (feedOut >= 0 && !sendFed(feedBuffer))
            ::close(std::exchange(feedOut, -1));
        feedBuffer.clear();
    }

    void endFeed(bool whole)
    {
        std::lock_guard lock(feedMutex);
        if (whole)
            flushFeed();
        std::string().swap(feedBuffer);
        if (feedOut >= 0)
            ::close(std::exchange(feedOut, -1));
    }

    // The walker's end of the feed, when no walker will read it: the
    // feeding side then finds it gone rather than waiting.
    void dropFeedIn()
    {
        std::lock_guard lock(mutex);
        if (feedIn >= 0)
            ::close(std::exchange(feedIn, -1));
    }

    // A walker that has read its calendar; false when none could start.
    // The first is the one fed (when there is one), the others read the
    // records kept.
    bool started()
    {
        if (pid > 0)
            return true;
        int input = text;
        {
            std::lock_guard lock(mutex);
            early = feedIn >= 0;
            if (early)
                input = feedIn;
            else if (!expected)
                return false;
        }
        if (!early)
            writeRecords();
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        *page = UINT32_MAX;
        const ReaderBounds bounds = defaultReaderBounds();
        pid = startWalkerProcess(input, pair[1], pageFile, bounds);
        ::close(pair[1]);
        queries = pair[0];
        // The feed is read once; a later walker reads the records kept.
        if (early)
            dropFeedIn();
        if (pid < 0) {
            end();
            return false;
        }
        ++g_walkersStarted;
        // It says it has read the calendar by the digest of its entries.
        std::string ready;
        bool overBudget = false;
        if (!receive(ready, -1, bounds.seconds, overBudget)) {
            NSLog("device calendars: a walker could not read its calendar");
            end();
            return false;
        }
        digest = std::strtoull(ready.c_str(), nullptr, 10);
        return true;
    }

    // A walker whose entries are the program's; false when none is. One
    // fed the records that found other entries than the program (a reader
    // started again meanwhile) makes way for one over the records kept.
    bool ready()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!started())
                return false;
            std::optional<std::uint64_t> own;
            {
                std::lock_guard lock(mutex);
                own = expected;
            }
            if (own == digest)
                return true;
            NSLog("device calendars: a walker read other events than the program; another reads what it read");
            const bool again = early;
            end();
            if (!again)
                return false;
        }
        return false;
    }

    Result run(const std::string& query, double budget)
    {
        Result result;
        if (currentWorldIsEnding() || !ready())
            return result;
        const double before = cpuSecondsOf(pid);
        std::string answer;
        bool overBudget = false;
        // Past its budget, and a little more for the last steps before it
        // looks at the budget again, the walker is ended from here.
        const double cpuLimit = before < 0 ? -1 : before + budget * 1.5 + 0.25;
        const bool answered
            = sendAllTo(queries, query) && receive(answer, cpuLimit, defaultReaderBounds().seconds, overBudget);
        if (const double after = cpuSecondsOf(pid); before >= 0 && after >= 0)
            noteQueryCpu(after - before);
        if (answered) {
            auto decoded = std::make_shared<WalkAnswer>();
            if (decodeWalkAnswer(answer, *decoded)) {
                result.outcome = Outcome::Answered;
                result.answer = std::move(decoded);
                return result;
            }
        }
        bool stopped = currentWorldIsEnding();
        {
            std::lock_guard lock(mutex);
            stopped = stopped || stopping;
        }
        if (stopped) {
            end();
            return result;
        }
        result.outcome = Outcome::Ended;
        if (*page != UINT32_MAX)
            result.cutAt = *page;
        NSLog("device calendars: a walker was ended %s",
            overBudget ? "past its budget of CPU time" : "before it answered");
        end();
        return result;
    }

    void serve()
    {
        // The walker fed starts at once, taking the records as the reader
        // hands them back.
        bool first = false;
        {
            std::lock_guard lock(mutex);
            first = feedIn >= 0 && !stopping;
        }
        if (first && !currentWorldIsEnding())
            started();
        dropFeedIn();
        for (;;) {
            std::pair<std::string, std::function<void(Result)>> next;
            double budget = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return stopping || !asked.empty(); });
                if (stopping)
                    break;
                next = std::move(asked.front());
                asked.pop_front();
                budget = budgets.front();
                budgets.erase(budgets.begin());
            }
            next.second(run(next.first, budget));
            // Once the first answer is out, the records are kept for the
            // walkers to come.
            writeRecords();
        }
        // What was asked and not run is answered as not run.
        std::deque<std::pair<std::string, std::function<void(Result)>>> left;
        {
            std::lock_guard lock(mutex);
            left.swap(asked);
        }
        for (auto& item : left)
            item.second(Result {});
    }
};

CalendarWalker::CalendarWalker(bool fed)
    : m_state(std::make_shared<State>())
{
    State& state = *m_state;
    state.machineTimeCounts = !World::current().clock().isVirtual();
    state.text = ::memfd_create("daymark-walk-text", MFD_CLOEXEC);
    state.pageFile = ::memfd_create("daymark-walk-page", MFD_CLOEXEC);
    if (state.pageFile >= 0 && ::ftruncate(state.pageFile, sizeof(std::uint32_t)) == 0) {
        void* page = ::mmap(nullptr, sizeof(std::uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, state.pageFile, 0);
        if (page != MAP_FAILED)
            state.page = static_cast<volatile std::uint32_t*>(page);
    }
    if (fed) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            state.feedOut = pair[0];
            state.feedIn = pair[1];
            // Room for some megabytes of entries, so that the reader's
            // records are not held up while the walker takes in the ones
            // before (best effort: the system may allow less).
            const int room = 4 << 20;
            (void)::setsockopt(state.feedOut, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        }
    }
    if (state.text < 0 || !state.page) {
        // No walker reads what is fed.
        state.dropFeedIn();
        return;
    }
    // The walker's thread starts the walker: the kernel ends a walker
    // with the thread that started it.
    state.thread = std::thread([held = m_state] { held->serve(); });
}

void CalendarWalker::hand(icalfiles::CalendarScan& scan, const icalfiles::FileZones& zones, std::uint64_t digest)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pendingZones = encodeFileZones(zones);
    m_state->pending = std::move(scan.calendars);
    scan.calendars.clear();
    m_state->expected = digest;
}

void CalendarWalker::feed(std::string_view record)
{
    m_state->feed(record);
}

void CalendarWalker::endFeed(bool whole)
{
    m_state->endFeed(whole);
}

CalendarWalker::~CalendarWalker()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    if (m_state->thread.joinable()) {
        if (m_state->thread.get_id() == std::this_thread::get_id())
            m_state->thread.detach();
        else
            m_state->thread.join();
    }
}

void CalendarWalker::ask(const WalkQuery& query, std::function<void(Result)> done)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->thread.joinable() || m_state->stopping) {
            done(Result {});
            return;
        }
        std::string record;
        appendRecord(record, encodeWalkQuery(query));
        m_state->asked.emplace_back(std::move(record), std::move(done));
        m_state->budgets.push_back(query.budget);
    }
    m_state->changed.notify_all();
}

std::size_t CalendarWalker::started()
{
    return g_walkersStarted;
}

double CalendarWalker::mostQueryCpuSeconds()
{
    std::lock_guard lock(g_cpuMutex);
    return g_mostQueryCpu;
}

void CalendarWalker::resetQueryCpu()
{
    std::lock_guard lock(g_cpuMutex);
    g_mostQueryCpu = 0;
}

}
