#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace daymark {

// A shared library the program links at its first call rather than at its
// start. The window, the sound and the HTTP libraries bring some ninety
// libraries of their own, which the loader would map and relocate before
// every start, also for a start that never opens a window or the network.
//
// The program calls such a library's functions by their own names: a file
// of stubs defines each of them, and the stub calls the library's function,
// looked up once. A library or a function that cannot be found ends the
// program with the loader's message, as the loader did when it linked them
// at start.
class LazyLibrary {
public:
    explicit constexpr LazyLibrary(const char* soname)
        : m_soname(soname)
    {
    }
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    const char* soname() const { return m_soname; }

    // The library's function of that name; ends the program when missing.
    void* function(const char* name);

    // The names of those functions that the library does not have; every
    // one of them when the library itself cannot be loaded.
    std::vector<std::string> missingFunctions(const std::vector<const char*>& names);

private:
    void* handle();

    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
    std::string m_error;
};

}

// The stub of a lazily linked function: `DAYMARK_LAZY_STUB(library, int,
// SDL_Init, (Uint32 flags), (flags))` defines SDL_Init, which calls the
// library's own SDL_Init.
#define DAYMARK_LAZY_STUB(library, result, name, parameters, arguments)                                             \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        static const auto real = reinterpret_cast<decltype(&::name)>((library).function(#name));                       \
        return real arguments;                                                                                         \
    }

// The name of a stub, for the lists that missingFunctions() checks.
#define DAYMARK_LAZY_NAME(library, result, name, parameters, arguments) #name,

// A lazily linked library in one place, at the top level of its file: its
// accessor, the names of the functions the program calls (those of the
// list, then any given after it, whose stubs are written by hand) and the
// stubs of the list. The list's entries name the library by its accessor.
#define DAYMARK_LAZY_LIBRARY(accessor, functionNames, soname, FUNCTIONS, ...)                                          \
    namespace daymark {                                                                                                \
    LazyLibrary& accessor()                                                                                            \
    {                                                                                                                  \
        static LazyLibrary library(soname);                                                                            \
        return library;                                                                                                \
    }                                                                                                                  \
    const std::vector<const char*>& functionNames()                                                                    \
    {                                                                                                                  \
        static const std::vector<const char*> names { FUNCTIONS(DAYMARK_LAZY_NAME) __VA_ARGS__ };                      \
        return names;                                                                                                  \
    }                                                                                                                  \
    }                                                                                                                  \
    using daymark::accessor;                                                                                           \
    FUNCTIONS(DAYMARK_LAZY_STUB)
