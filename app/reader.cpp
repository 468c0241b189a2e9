// The reader of outside files (device calendars, address-book cards): a
// program apart from Daymark, started by it for each file with bounds on
// its time and memory (platform/kits/ReaderProcess.h).
#include "platform/kits/ReaderProcess.h"

#include <cstddef>
#include <cstdlib>

#if !DAYMARK_READER_SANITIZED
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
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    void* block = __libc_calloc(count, size);
    if (!block && count != 0 && size != 0)
        refused();
    return block;
}

void* realloc(void* block, std::size_t size) noexcept
{
    void* moved = __libc_realloc(block, size);
    if (!moved && size != 0)
        refused();
    return moved;
}
}
#endif

int main(int argc, char** argv)
{
    return daymark::readerMain(argc, argv);
}
