/*
 * Replays the stored corpus of each fuzz target as ordinary tests. The target names give one test
 * each, which finds the folder of that name and feeds its files to the target. A last test checks
 * the other direction, that no folder lacks a target.
 */
#include "fuzz/FuzzTarget.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace daymark {
namespace {

namespace fs = std::filesystem;

// Falls back to the current directory when the variable is unset.
fs::path corpusFolder()
{
    const char* source = std::getenv("DAYMARK_SOURCE_DIR");
    return fs::path(source ? source : ".") / "fuzz" / "corpus";
}

// Sorted because the corpus test looks names up with a binary search.
std::vector<std::string> targetNames()
{
    std::vector<std::string> names;
    for (const auto& target : fuzz::fuzzTargets())
        names.push_back(target.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Records a test failure and returns, so the remaining inputs still run.
void reportBrokenProperty(const char* what)
{
    ADD_FAILURE() << "property broken: " << what;
}

// Every kept input of a target (its seeds and each input that once found
// a fault) runs clean: no sanitizer report, no broken property.
class FuzzReplay : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { fuzz::setFuzzFailureHook(reportBrokenProperty); }
    void TearDown() override { fuzz::setFuzzFailureHook(nullptr); }
};

TEST_P(FuzzReplay, KeptInputsRunClean)
{
    const auto& targets = fuzz::fuzzTargets();
    auto target = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return GetParam() == t.name; });
    ASSERT_NE(target, targets.end());
    fs::path folder = corpusFolder() / GetParam();
    ASSERT_TRUE(fs::is_directory(folder)) << "no kept inputs in " << folder;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder))
        inputs.push_back(entry.path());
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << folder;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        // A fresh home per input, as a store or file left by one must not
        // hide what the next does.
        test::TestWorld world;
        std::ifstream file(input, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        target->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targetNames()),
    [](const auto& info) { return info.param; });

// Catches a folder left behind by a renamed target, whose inputs would no longer run.
TEST(FuzzCorpus, EveryFolderBelongsToATarget)
{
    auto names = targetNames();
    for (const auto& entry : fs::directory_iterator(corpusFolder())) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), entry.path().filename().string()));
    }
}

}
}
