#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace daymark::test {

// Whether the tests run under CI: the variable CI set to anything but
// empty ("true", "1", "yes": each service has its own). There a case that
// cannot run for want of something fails, never skips.
inline bool underCI()
{
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

// Whether a case, or a row of one, can run here: `missing` names what it
// needs and this machine lacks (null: nothing). A developer's machine
// without it leaves it out, saying so; under CI it fails.
inline bool canRunHere(const std::string& name, const char* missing)
{
    if (!missing)
        return true;
    if (underCI()) {
        ADD_FAILURE() << name << ": " << missing;
        return false;
    }
    std::cout << "[ skipped  ] " << name << ": " << missing << "\n";
    return false;
}

}
