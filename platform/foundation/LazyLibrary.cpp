/*
 * Loads a shared library with dlopen once, at the first lookup, and resolves names in it with
 * dlsym; one lookup ends the program when it finds nothing, the other only collects the names not
 * found.
 */
#include "platform/foundation/LazyLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace daymark {

void* LazyLibrary::handle()
{
    std::call_once(m_once, [this] {
        // Local: the library's names stay out of the program's global
        // scope, where the stubs of the same names are.
        m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            // Reading dlerror() also clears it, so its text is kept here for function() to print
            // later; the soname stands in when there is no text.
            const char* error = dlerror();
            m_error = error ? error : m_soname;
        }
    });
    return m_handle;
}

void* LazyLibrary::function(const char* name)
{
    void* library = handle();
    void* found = library ? dlsym(library, name) : nullptr;
    if (!found) {
        std::fprintf(stderr, "daymark: %s: %s\n", m_soname,
            library ? "a function is missing" : m_error.c_str());
        std::fprintf(stderr, "daymark: cannot call %s\n", name);
        std::abort();
    }
    return found;
}

std::vector<std::string> LazyLibrary::missingFunctions(const std::vector<const char*>& names)
{
    void* library = handle();
    std::vector<std::string> missing;
    for (const char* name : names) {
        if (!library || !dlsym(library, name))
            missing.emplace_back(name);
    }
    return missing;
}

}
