#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace daymark::fuzz {

// One reader of outside input driven by arbitrary bytes. The same body is
// built twice: into a libFuzzer executable of its own (clang, `make fuzz`)
// and into the replay test, which runs it over every kept input of
// fuzz/corpus/<name>/ under `make test`.
using FuzzFunction = void (*)(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    const char* name;
    FuzzFunction run;
};

std::vector<FuzzTarget>& fuzzTargets();

struct FuzzRegistration {
    FuzzRegistration(const char* name, FuzzFunction run) { fuzzTargets().push_back({ name, run }); }
};

// A property that a reader keeps for any input (read-back equals written,
// no more than the cap). A broken one is reported by the hook the replay
// test sets; without one (the fuzzer) it aborts, which libFuzzer reports as
// a crash with the input.
void fuzzCheck(bool condition, const char* what);
using FuzzFailureHook = void (*)(const char* what);
void setFuzzFailureHook(FuzzFailureHook hook);

inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// The input cut at the first "\n----\n" marks: several texts from one input.
std::vector<std::string_view> partsOf(std::string_view text, std::size_t most);

}

#define DAYMARK_FUZZ_TARGET(name)                                                                 \
    static void fuzzBody_##name(const std::uint8_t* data, std::size_t size);                    \
    static const ::daymark::fuzz::FuzzRegistration fuzzRegistration_##name(#name, fuzzBody_##name); \
    static void fuzzBody_##name(const std::uint8_t* data, std::size_t size)
