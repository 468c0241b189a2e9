#include "platform/kits/SndfileLinking.h"

#include <sndfile.h>

#define DAYMARK_SNDFILE_FUNCTIONS(X)                                                                                   \
    X(sndfileLibrary(), SNDFILE*, sf_open, (const char* path, int mode, SF_INFO* info), (path, mode, info))            \
    X(sndfileLibrary(), sf_count_t, sf_readf_float, (SNDFILE * file, float* samples, sf_count_t frames),               \
        (file, samples, frames))                                                                                       \
    X(sndfileLibrary(), int, sf_close, (SNDFILE * file), (file))

namespace daymark {

LazyLibrary& sndfileLibrary()
{
    static LazyLibrary library(DAYMARK_SNDFILE_SONAME);
    return library;
}

const std::vector<const char*>& sndfileFunctions()
{
    static const std::vector<const char*> names { DAYMARK_SNDFILE_FUNCTIONS(DAYMARK_LAZY_NAME) };
    return names;
}

}

using daymark::sndfileLibrary;
DAYMARK_SNDFILE_FUNCTIONS(DAYMARK_LAZY_STUB)
