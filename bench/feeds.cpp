/*
 * Times how long FeedManager takes to turn one content reply into records, beside the cost of only
 * parsing the same JSON. Both benchmarks build the reply through the same function before their
 * timed loop, so building it is not measured and the two inputs are byte for byte equal. The gap
 * between the two times is what the record reading adds to the parse.
 */
#include "bench/BenchWorld.h"
#include "feeds/FeedManager.h"
#include "platform/foundation/Value.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace daymark;

// The feeds home's reply: a page of 500 contents of a user's followed
// categories, each in two categories and a tag group, a fifth of them
// with duplicates elsewhere, and the page's tag groups.
Bytes contentByUserReply()
{
    constexpr int kContents = 500;
    std::string json = R"({"more":"true","content":[)";
    for (int i = 0; i < kContents; ++i) {
        if (i)
            json += ",";
        // Content 13 gets id 1013, tag and sortvalue 5 (13 % 8), and a start 13 hours after the
        // first; each content ends two hours after it starts.
        json += R"({"id":)" + std::to_string(1000 + i) + R"(,"title":"周末市集与手作展览第)" + std::to_string(i)
            + R"(期","image":"http://img.daymark.invalid/c/)" + std::to_string(i)
            + R"(.jpg","categories":[{"id":3,"name":"展览"},{"id":7,"name":"亲子"}],"start_time":)"
            + std::to_string(1349366400000LL + i * 3600000LL) + R"(,"end_time":)"
            + std::to_string(1349373600000LL + i * 3600000LL) + R"(,"like_count":)" + std::to_string(i % 40)
            + R"(,"tag":"第)" + std::to_string(i % 8) + R"(组","sortvalue":)" + std::to_string(i % 8) + "}";
    }
    json += R"(],"dup":[)";
    // Every fifth content gives a triple led by its own id, such as [1005,5005,6005]; the other
    // two ids lie outside the page's 1000 to 1499.
    for (int i = 0; i < kContents; i += 5) {
        if (i)
            json += ",";
        json += "[" + std::to_string(1000 + i) + "," + std::to_string(5000 + i) + "," + std::to_string(6000 + i) + "]";
    }
    json += R"(],"tags":[)";
    // Groups run from 7 down to 0, against their sortvalue order, and only group 0 is open.
    for (int i = 7; i >= 0; --i) {
        json += R"({"tag":"第)" + std::to_string(i) + R"(组","sortvalue":)" + std::to_string(i) + R"(,"isopen":)"
            + (i == 0 ? "1" : "0") + "}" + (i ? "," : "");
    }
    json += "]}";
    return Bytes(json.begin(), json.end());
}

void BM_ContentByUserIntoRecords(benchmark::State& state)
{
    bench::BenchWorld world;
    const std::optional<Bytes> body = contentByUserReply();
    for (auto _ : state) {
        FeedManager::ContentPage page = FeedManager::readContentsByUser(body, true);
        benchmark::DoNotOptimize(page);
    }
    // An item is one whole reply, not one of its 500 contents.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body->size()));
}
BENCHMARK(BM_ContentByUserIntoRecords)->Unit(benchmark::kMicrosecond);

// The floor: the same body only decoded as JSON.
void BM_ContentByUserBareJson(benchmark::State& state)
{
    bench::BenchWorld world;
    const Bytes body = contentByUserReply();
    for (auto _ : state) {
        auto json = Value::fromJson(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_ContentByUserBareJson)->Unit(benchmark::kMicrosecond);

}
