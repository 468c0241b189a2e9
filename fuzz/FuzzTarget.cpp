/*
 * Keeps the process-wide list of targets and the failure hook, and cuts one input into several
 * texts.
 */
#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace daymark::fuzz {

namespace {

FuzzFailureHook& failureHook()
{
    static FuzzFailureHook hook = nullptr;
    return hook;
}

}

std::vector<FuzzTarget>& fuzzTargets()
{
    // Built on the first call, because registrations in other files run during static
    // initialization, in no fixed order.
    static std::vector<FuzzTarget> targets;
    return targets;
}

void fuzzCheck(bool condition, const char* what)
{
    if (condition)
        return;
    if (FuzzFailureHook hook = failureHook()) {
        hook(what);
        return;
    }
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

void setFuzzFailureHook(FuzzFailureHook hook)
{
    failureHook() = hook;
}

std::vector<std::string_view> partsOf(std::string_view text, std::size_t most)
{
    constexpr std::string_view kMark = "\n----\n";
    std::vector<std::string_view> parts;
    // With most 2, "a\n----\nb\n----\nc" gives "a" and "b\n----\nc". The rest is added even when
    // empty, so callers can read parts[0].
    while (parts.size() + 1 < most) {
        auto mark = text.find(kMark);
        if (mark == std::string_view::npos)
            break;
        parts.push_back(text.substr(0, mark));
        text.remove_prefix(mark + kMark.size());
    }
    parts.push_back(text);
    return parts;
}

}
