/*
 * Lists the three libsndfile calls made here, each with its result type, parameters and argument
 * names, and passes the list to the lazy-library macro, which ties sf_open, sf_readf_float and
 * sf_close to sndfileLibrary().
 */
#include "platform/kits/SndfileLinking.h"

#include <sndfile.h>

#define DAYMARK_SNDFILE_FUNCTIONS(X)                                                                                   \
    X(sndfileLibrary(), SNDFILE*, sf_open, (const char* path, int mode, SF_INFO* info), (path, mode, info))            \
    X(sndfileLibrary(), sf_count_t, sf_readf_float, (SNDFILE * file, float* samples, sf_count_t frames),               \
        (file, samples, frames))                                                                                       \
    X(sndfileLibrary(), int, sf_close, (SNDFILE * file), (file))

DAYMARK_LAZY_LIBRARY(sndfileLibrary, sndfileFunctions, DAYMARK_SNDFILE_SONAME, DAYMARK_SNDFILE_FUNCTIONS)
