#include "platform/kits/ReaderProcess.h"

#include "platform/foundation/World.h"
#include "platform/kits/CardRecords.h"
#include "platform/kits/EventKitFiles.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The reader program's side of ReaderProcess.h: what runs in the reader,
// and the records both sides share. The reader links this and the kits'
// reading code only (see platform/CMakeLists.txt), so that it starts
// quickly.

namespace daymark {

std::string recordPrefix(std::size_t size)
{
    const auto length = std::uint32_t(size);
    return { char(length & 0xff), char(length >> 8 & 0xff), char(length >> 16 & 0xff), char(length >> 24 & 0xff) };
}

void appendRecord(std::string& out, std::string_view record)
{
    out += recordPrefix(record.size());
    out.append(record);
}

bool takeRecord(std::string_view& bytes, std::string_view& record)
{
    if (bytes.size() < 4)
        return false;
    const auto* length = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = std::size_t(length[0]) | std::size_t(length[1]) << 8 | std::size_t(length[2]) << 16
        | std::size_t(length[3]) << 24;
    if (bytes.size() - 4 < size)
        return false;
    record = bytes.substr(4, size);
    bytes.remove_prefix(4 + size);
    return true;
}

namespace {

// All that a descriptor gives until its end, read on from where it stands
// or by position from its start.
std::string readWhole(int fd, bool byPosition)
{
    std::string text;
    // A file handed over as it is: its size is known, and taken at once
    // rather than doubled up to.
    struct stat input {};
    if (::fstat(fd, &input) == 0 && S_ISREG(input.st_mode))
        text.reserve(std::size_t(input.st_size));
    char chunk[65536];
    for (off_t at = 0;;) {
        const ssize_t got = byPosition ? ::pread(fd, chunk, sizeof chunk, at) : ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, std::size_t(got));
            at += got;
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return text;
}

}

std::string readAllFrom(int fd)
{
    return readWhole(fd, false);
}

std::string readAllAt(int fd)
{
    return readWhole(fd, true);
}

bool sendAllTo(int fd, std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote > 0)
            sent += std::size_t(wrote);
        else if (wrote < 0 && errno != EINTR)
            return false;
    }
    return true;
}

ReaderCore readerCoreOf(std::string_view kind)
{
    if (kind == "ics")
        return &readCalendarRecords;
    if (kind == kCalendarZonesUnwalkedKind)
        return &readCalendarRecordsZonesUnwalked;
    if (kind == "vcard")
        return &readCardRecords;
    return nullptr;
}

namespace {

void limit(int resource, rlim_t value)
{
    rlimit bound { value, value };
    ::setrlimit(resource, &bound);
}

// The sanitizers reserve terabytes of address space for their shadow
// memory: under them only the watch from the program bounds memory.
bool addressSpaceLimitWorks()
{
    return !readerSanitizedBuild();
}

}

int readerMain(int argc, char** argv)
{
    if (argc < 7)
        return 2;
    // A reader never outlives the program that started it (killed, or
    // ended without its quit): the kernel ends it with its parent. A parent
    // gone before this line leaves the reader to another: it ends itself.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != pid_t(std::strtol(argv[6], nullptr, 10)))
        std::_Exit(1);
    const std::string kind = argv[1];
    const rlim_t cpuSeconds = std::strtoull(argv[2], nullptr, 10);
    const rlim_t memoryBytes = std::strtoull(argv[3], nullptr, 10);
    // Past the soft limit the kernel sends SIGXCPU, which ends the reader.
    // A walker (kWalkerKind) reads its calendar within that limit, then
    // moves it on for each query by the query's budget.
    const bool walker = kind == kWalkerKind;
    rlimit cpu { cpuSeconds, walker ? RLIM_INFINITY : cpuSeconds + 1 };
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (addressSpaceLimitWorks())
        limit(RLIMIT_AS, memoryBytes);
    limit(RLIMIT_CORE, 0);
    if (argc > 7 && std::strcmp(argv[7], "--sleep") == 0) {
        // Said once its parent's end would end it, for a test to wait on.
        const char held[] = "daymark-reader: held\n";
        [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, held, sizeof held - 1);
        for (;;)
            ::pause();
    }
    if (argc > 7 && std::strcmp(argv[7], "--spin") == 0) {
        volatile unsigned long spins = 0;
        for (;;)
            spins = spins + 1;
    }
    if (walker) {
        // Its queries come over descriptor 3; descriptor 4 is a page it
        // shares with the program, where it says which event it walks.
        void* page = ::mmap(nullptr, sizeof(std::uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, 4, 0);
        try {
            World::Settings settings;
            settings.home = argv[5];
            settings.timeZone = argv[4];
            settings.bundle = World::settingsFromEnvironment().bundle;
            ScopedWorld world(settings);
            walkerMain(3, page == MAP_FAILED ? nullptr : static_cast<volatile std::uint32_t*>(page));
        } catch (const std::bad_alloc&) {
            std::_Exit(kReaderOutOfMemoryStatus);
        }
        std::_Exit(0);
    }
    ReaderCore core = readerCoreOf(kind);
    if (!core)
        return 2;
    try {
        std::string text = readAllFrom(STDIN_FILENO);
        World::Settings settings;
        settings.home = argv[5];
        settings.timeZone = argv[4];
        settings.bundle = World::settingsFromEnvironment().bundle;
        ScopedWorld world(settings);
        // Records go out as they are made, in chunks, so that what a
        // reader ended at its deadline had read whole is not lost.
        std::string out;
        auto flush = [&out] {
            std::size_t sent = 0;
            while (sent < out.size()) {
                const ssize_t wrote = ::write(STDOUT_FILENO, out.data() + sent, out.size() - sent);
                if (wrote > 0)
                    sent += std::size_t(wrote);
                else if (wrote < 0 && errno != EINTR)
                    std::_Exit(1);
            }
            // A calendar's whole text went out in one record: its room
            // goes with it rather than staying for the small ones after.
            if (out.capacity() > (std::size_t(1) << 20))
                std::string().swap(out);
            else
                out.clear();
        };
        core(std::move(text), [&](std::string_view record) {
            appendRecord(out, record);
            if (out.size() >= (std::size_t(64) << 10))
                flush();
        });
        flush();
    } catch (const std::bad_alloc&) {
        std::_Exit(kReaderOutOfMemoryStatus);
    }
    // Straight out: what the libraries keep until exit (zone caches) is
    // the system's to take back, not a leak to report.
    std::_Exit(0);
}

}
