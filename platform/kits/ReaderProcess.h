#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace daymark {

// Files that come from outside (device calendars, address-book cards) are
// read by a program of our own apart from this one, as desktop indexers
// run their extractors: whatever a file holds, the reader can only use up
// its CPU time and memory and be ended at its deadline, never freeze a
// window, ignore a quit or take the program's memory. The reader hands
// back what it read as records, each whole (a length and its bytes over a
// pipe): a record cut short by the reader's end is dropped, so nothing is
// made up of half an event or half a card.
//
// The reader is the program "daymark-reader" of the package (Daymark.app/),
// or the one DAYMARK_READER names.

struct ReaderBounds {
    // Seconds from the reader's start on the world's clock (a test's
    // virtual clock alone, else also the machine's own, whichever passes
    // first) until it is ended (SIGKILL).
    // Far above what an honest file of tens of megabytes takes on a busy
    // machine: the views never wait for it, only the file's own calendar
    // does.
    double seconds { 60 };
    // The reader's CPU time (RLIMIT_CPU); the kernel ends it past that.
    unsigned cpuSeconds { 30 };
    // The reader's memory: its address space (RLIMIT_AS) where a build
    // allows that limit, and its resident memory as watched from here.
    std::size_t memoryBytes { std::size_t(2) << 30 };
};

enum class ReaderOutcome {
    Done, // read to the end
    TimedOut, // ended at its deadline or at its CPU limit
    TooLarge, // ended for its memory, or refused by its size unread
    Crashed, // ended otherwise by what it read, or ended from outside twice
    NotRun, // could not be started, or ended for the quit: no finding
};

// The largest file a reader is handed: one it could not hold beside the
// work of reading it within its memory. A larger one is refused by its
// size (TooLarge) before any reader starts or any of it is read.
std::uint64_t largestReadableFile(const ReaderBounds& bounds);

// What a reader reads: a file already open, whose descriptor becomes the
// reader's input (this program reads none of it, however large), or a
// text this program holds anyway (a save's).
struct ReaderInput {
    int fd { -1 };
    std::string_view text;
    ReaderInput(std::string_view held)
        : text(held)
    {
    }
    ReaderInput(const std::string& held)
        : text(held)
    {
    }
    static ReaderInput file(int descriptor)
    {
        ReaderInput input { std::string_view() };
        input.fd = descriptor;
        return input;
    }
};

struct ReaderRun {
    ReaderOutcome outcome { ReaderOutcome::NotRun };
    std::vector<std::string> records;
};

// What a reader of one kind of file does with a text: hands each record
// to `emit` as soon as it is whole. The text is the core's own, so that it
// can let go of it once it holds what it needs.
using ReaderEmit = std::function<void(std::string_view record)>;
using ReaderCore = void (*)(std::string text, const ReaderEmit& emit);

// Reads `input` as `kind` ("ics", "vcard") in a reader process within the
// bounds; call off the main thread. When the world ends meanwhile, its
// readers are ended and this returns NotRun. A reader ended from outside
// (killed or stopped by another program: the OOM killer, a debugger) says
// nothing of the file: it is started again once, and only a second such
// end is a finding (Crashed).
ReaderRun readApart(std::string_view kind, const ReaderInput& input, const ReaderBounds& bounds = {});
// The same, each whole record handed to `take` as it comes rather than
// kept (a large file's records are then never held all at once);
// `restart` is called before a reader is started again, so that the
// caller drops what the one ended from outside handed back.
ReaderOutcome readApartEach(std::string_view kind, const ReaderInput& input, const ReaderEmit& take,
    const ReaderBounds& bounds, const std::function<void()>& restart);

// The reader program this process starts.
std::string readerProgram();

// Ends every reader that is running now (the world's shutdown, so that a
// quit never waits for one).
void endAllReaders();

// The reader program's main: argv[1] the kind, then its bounds, the time
// zone to read in, the home and the pid of the program that starts it.
// Reads the text from its input, writes records to its output.
int readerMain(int argc, char** argv);

// The core of each kind, as the reader runs it (also run in this process
// by the fuzz harness, which cannot see the coverage of a child).
ReaderCore readerCoreOf(std::string_view kind);

// Test seams. readersInProcess: readApart runs the core here, without a
// process or bounds (the fuzz harness; libFuzzer's own time-out and memory
// limit then stand for the bounds). heldReaders: readers of that kind are
// started but never read (they sleep, or spin on the CPU with "spin:"
// before the kind), so that a test sees the deadline or the CPU limit end
// them. defaultBounds: the bounds readApart's callers use.
void setReadersInProcess(bool inProcess);
void setHeldReaders(std::string kind);
void setDefaultReaderBounds(const ReaderBounds& bounds);
ReaderBounds defaultReaderBounds();
// How many readers have been started (tests: a file not read again), and
// the CPU time the ended ones took together (tests: a reading that does not
// do again what a budget cut before).
std::size_t readersStarted();
double readersCpuSeconds();
// The process ids of the readers running now, walkers left out (tests: a
// reader ended from outside).
std::vector<int> liveReaderIds();

// Whether this build runs under a sanitizer, whose checks make each of a
// reader's steps several times dearer and whose shadow memory takes
// terabytes of address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DAYMARK_READER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DAYMARK_READER_SANITIZED 1
#endif
#endif
#ifndef DAYMARK_READER_SANITIZED
#define DAYMARK_READER_SANITIZED 0
#endif
constexpr bool readerSanitizedBuild()
{
    return DAYMARK_READER_SANITIZED != 0;
}

// A calendar file ("ics") whose zones' walk its budget cut at an earlier
// reading, unchanged since: read again without walking their rules.
inline constexpr const char* kCalendarZonesUnwalkedKind = "ics-zones-unwalked";

// The kind of reader that stays: it reads a calendar's events once and
// then walks their rules for each query (CalendarWalker.h).
inline constexpr const char* kWalkerKind = "walk";

// Starts a walker over `input` (its calendar's records) with `queries` as
// its descriptor 3 and `page` as 4, within the bounds for its reading; its
// pid, or -1. A file given as input is read from its start without moving
// its offset, which other walkers share.
// endWalkerProcess ends it and waits for it.
pid_t startWalkerProcess(int input, int queries, int page, const ReaderBounds& bounds);
void endWalkerProcess(pid_t pid);

// Whether readApart runs its cores in this process (setReadersInProcess).
bool readersInProcess();

// A reader that ran out of memory says so by this exit status.
inline constexpr int kReaderOutOfMemoryStatus = 3;

// All that a descriptor gives until its end; and `bytes` sent whole over a
// socket (false when the other end is gone).
std::string readAllFrom(int fd);
// All of a file from its start, by position (its offset stays).
std::string readAllAt(int fd);
bool sendAllTo(int fd, std::string_view bytes);

// Records: a four-byte little-endian length and the bytes.
void appendRecord(std::string& out, std::string_view record);
// The length that begins a record of `size` bytes.
std::string recordPrefix(std::size_t size);
// Takes the whole record at the front of `bytes` into `record`; false
// (and nothing taken) when what is there is not a whole record.
bool takeRecord(std::string_view& bytes, std::string_view& record);

}
