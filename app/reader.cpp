// The reader of outside files (device calendars, address-book cards): a
// program apart from Daymark, started by it for each file with bounds on
// its time and memory (platform/kits/ReaderProcess.h).
#include "platform/kits/ReaderProcess.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if !DAYMARK_READER_SANITIZED
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if !DAYMARK_READER_SANITIZED
namespace {

// A reader's heap is new each time and grows to tens of megabytes within
// a second (a large file's parse): faulted in a page of 4 KB at a time,
// its faults cost as much as the parse. The heap is asked for in steps of
// some megabytes, and each step, and each block large enough to be mapped
// apart (a file's text), is marked for the kernel's large pages before it
// is used: one fault then brings 2 MB.
constexpr std::size_t kHeapStep = std::size_t(16) << 20;
constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
constexpr std::size_t kMappedApart = std::size_t(4) << 20;

std::uintptr_t g_heapAdvised = 0;

void advise(std::uintptr_t from, std::uintptr_t to)
{
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void adviseGrowth(void* block, std::size_t size)
{
    // The heap's end as the C library last moved it (no call to the
    // system): what lies past the part already marked is new.
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (g_heapAdvised == 0) {
        g_heapAdvised = top;
    } else if (top > g_heapAdvised) {
        advise(g_heapAdvised & ~(kLargePage - 1) & ~std::uintptr_t(::getpagesize() - 1), top);
        g_heapAdvised = top;
    }
    if (block && size >= kMappedApart) {
        const auto start = reinterpret_cast<std::uintptr_t>(block);
        advise((start + kLargePage - 1) & ~(kLargePage - 1), (start + size) & ~(kLargePage - 1));
    }
}

}

// The reader's memory is bounded by its address space (RLIMIT_AS): past
// it, the system refuses its requests for more. libical and the other C
// code it runs do not all survive a refused request (they go on with a
// null pointer and crash), and a crash would be taken for a damaged file
// rather than one too large for the bound. So a refused request ends the
// reader then and there, saying so by its status. The requests go on to
// the C library's own allocator, as every other does.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

[[noreturn]] static void refused()
{
    std::_Exit(daymark::kReaderOutOfMemoryStatus);
}

void* malloc(std::size_t size) noexcept
{
    void* block = __libc_malloc(size);
    if (!block && size != 0)
        refused();
    adviseGrowth(block, size);
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    void* block = __libc_calloc(count, size);
    if (!block && count != 0 && size != 0)
        refused();
    adviseGrowth(block, count * size);
    return block;
}

void* realloc(void* block, std::size_t size) noexcept
{
    void* moved = __libc_realloc(block, size);
    if (!moved && size != 0)
        refused();
    adviseGrowth(moved, size);
    return moved;
}
}
#endif

int main(int argc, char** argv)
{
#if !DAYMARK_READER_SANITIZED
    ::mallopt(M_TOP_PAD, int(kHeapStep));
#endif
    return daymark::readerMain(argc, argv);
}
