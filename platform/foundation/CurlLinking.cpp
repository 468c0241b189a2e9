/*
 * Routes the program's libcurl calls through functions found by name in a library object,
 * curlLibrary(). Functions with a fixed parameter list are described by one table, while
 * curl_easy_setopt and curl_easy_getinfo are written out by hand because they are variadic. Each
 * of those two takes its single extra argument off the list with the right type and hands it to
 * the real function, whose result it returns unchanged.
 */
#include "platform/foundation/CurlLinking.h"

#include <curl/curl.h>

#include <cstdarg>

// Each row gives the library, return type, name, parameter list and argument list. The two lists
// are parenthesised so that their commas do not split them into more macro arguments, and the
// argument names must match the parameters in name and order. A libcurl function that the program
// starts to call needs a row here, with the signature curl.h declares.
#define DAYMARK_CURL_FUNCTIONS(X)                                                                                      \
    X(curlLibrary(), CURLcode, curl_global_init, (long flags), (flags))                                               \
    X(curlLibrary(), CURL*, curl_easy_init, (void), ())                                                                \
    X(curlLibrary(), void, curl_easy_reset, (CURL * easy), (easy))                                                     \
    X(curlLibrary(), void, curl_easy_cleanup, (CURL * easy), (easy))                                                   \
    X(curlLibrary(), const char*, curl_easy_strerror, (CURLcode code), (code))                                         \
    X(curlLibrary(), CURLM*, curl_multi_init, (void), ())                                                              \
    X(curlLibrary(), CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))                                          \
    X(curlLibrary(), CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy))                     \
    X(curlLibrary(), CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy))                  \
    X(curlLibrary(), CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))                   \
    X(curlLibrary(), CURLMcode, curl_multi_poll,                                                                       \
        (CURLM * multi, struct curl_waitfd extra[], unsigned count, int timeout, int* ready),                          \
        (multi, extra, count, timeout, ready))                                                                         \
    X(curlLibrary(), CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left))                        \
    X(curlLibrary(), struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text),             \
        (list, text))                                                                                                  \
    X(curlLibrary(), void, curl_slist_free_all, (struct curl_slist * list), (list))                                   \
    X(curlLibrary(), CURLU*, curl_url, (void), ())                                                                     \
    X(curlLibrary(), void, curl_url_cleanup, (CURLU * url), (url))                                                     \
    X(curlLibrary(), CURLUcode, curl_url_set, (CURLU * url, CURLUPart part, const char* text, unsigned flags),        \
        (url, part, text, flags))                                                                                      \
    X(curlLibrary(), CURLUcode, curl_url_get, (CURLU * url, CURLUPart part, char** text, unsigned flags),              \
        (url, part, text, flags))                                                                                      \
    X(curlLibrary(), void, curl_free, (void* pointer), (pointer))

// The two names given as strings have no row in the table, since a fixed argument list cannot
// forward an ellipsis.
DAYMARK_LAZY_LIBRARY(
    curlLibrary, curlFunctions, DAYMARK_CURL_SONAME, DAYMARK_CURL_FUNCTIONS, "curl_easy_setopt", "curl_easy_getinfo")

// The two variadic functions take one value after the option; its type
// follows from the option's number, as libcurl itself reads it. (The
// names in parentheses keep curl.h's type-checking macros off them.)
// Their last named parameter is an enumeration, as curl.h declares them:
// int-sized, it reaches va_start as libcurl's own definitions take it, which
// clang's check of promoted types does not know.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" CURLcode(curl_easy_setopt)(CURL* easy, CURLoption option, ...)
{
    using Real = CURLcode (*)(CURL*, CURLoption, ...);
    // Looked up once, on the first call; initialisation of a local static is thread-safe. The
    // pointer type keeps its ellipsis because some platforms pass variadic arguments differently
    // from named ones.
    static const auto real = reinterpret_cast<Real>(curlLibrary().function("curl_easy_setopt"));
    std::va_list values;
    va_start(values, option);
    CURLcode result;
    // Option numbers are grouped by type in steps of 10000: CURLOPT_TIMEOUT (13) takes a long,
    // CURLOPT_URL (10002) a pointer, CURLOPT_INFILESIZE_LARGE (30115) a curl_off_t. Blob options
    // start at 40000 and so fall through to the pointer case.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        // Callers must pass a real long, as in 1L: reading a plain int as long is undefined.
        result = real(easy, option, va_arg(values, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        // Needs its own case because curl_off_t is 64 bits wide even where long and pointers have
        // 32.
        result = real(easy, option, va_arg(values, curl_off_t));
    } else {
        // Data, strings, lists, blobs and callbacks: all passed as pointers.
        result = real(easy, option, va_arg(values, void*));
    }
    va_end(values);
    return result;
}

extern "C" CURLcode(curl_easy_getinfo)(CURL* easy, CURLINFO info, ...)
{
    using Real = CURLcode (*)(CURL*, CURLINFO, ...);
    static const auto real = reinterpret_cast<Real>(curlLibrary().function("curl_easy_getinfo"));
    // Every kind of information is returned through a pointer.
    std::va_list values;
    va_start(values, info);
    // libcurl chooses from info the type it writes through this pointer, so the caller's variable
    // must match: CURLINFO_RESPONSE_CODE needs a long*, and an int would be overrun where long is
    // wider.
    CURLcode result = real(easy, info, va_arg(values, void*));
    va_end(values);
    return result;
}
