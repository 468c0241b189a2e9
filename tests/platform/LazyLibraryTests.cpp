/*
 * Checks that libraries loaded at run time offer the functions the program needs from them.
 * missingFunctions returns the names it cannot find, so a build can be tested without calling into
 * SDL, libcurl or libsndfile. Calling function() on a library that is absent is a different
 * matter: it ends the process, which the death test observes.
 */
#include "platform/foundation/CurlLinking.h"
#include "platform/foundation/LazyLibrary.h"
#include "platform/host/SdlLinking.h"
#include "platform/kits/SndfileLinking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

using Names = std::vector<std::string>;

// A name the build got wrong, or a function a newer call site uses but no
// stub lists, shows here rather than as an abort at a user's first sound.
TEST(LazyLibraries, HaveEveryFunctionTheProgramCalls)
{
    struct Case {
        const char* name;
        LazyLibrary& library;
        const std::vector<const char*>& functions;
    };
    const Case cases[] = {
        { "SDL", sdlLibrary(), sdlFunctions() },
        { "libcurl", curlLibrary(), curlFunctions() },
        { "libsndfile", sndfileLibrary(), sndfileFunctions() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list would have nothing missing and pass the next check without testing
        // anything.
        EXPECT_FALSE(c.functions.empty());
        EXPECT_EQ(c.library.missingFunctions(c.functions), Names {}) << c.library.soname();
    }
}

TEST(LazyLibraries, NameWhatIsMissing)
{
    struct Case {
        const char* name;
        const char* soname;
        std::vector<const char*> functions;
        Names missing;
    };
    // When the library itself is absent, every requested name is reported, in the order asked.
    // When it is present, only the unknown names are; that row needs libz.so.1 on the machine.
    const Case cases[] = {
        { "a library that is not there", "libdaymark-nowhere.so.0", { "zlibVersion", "deflate" },
            { "zlibVersion", "deflate" } },
        { "a function the library lacks", "libz.so.1", { "zlibVersion", "daymark_no_such_function" },
            { "daymark_no_such_function" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Constructing the object for an absent library must not fail, since the lack is meant to
        // show in the question that follows.
        LazyLibrary library(c.soname);
        EXPECT_EQ(library.missingFunctions(c.functions), c.missing);
    }
}

TEST(LazyLibrariesDeathTest, ACallIntoAMissingLibraryEndsTheProgramWithItsName)
{
    // The threadsafe style runs the test binary afresh for the child process instead of continuing
    // from a bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LazyLibrary library("libdaymark-nowhere.so.0");
    // The message must name the library first and the wanted function on a later line.
    EXPECT_DEATH(library.function("zlibVersion"), "libdaymark-nowhere.so.0.*\n.*zlibVersion");
}

}
}
