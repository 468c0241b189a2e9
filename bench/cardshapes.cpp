// Reading vCard shapes that once took time in the square of their size
// (a property of many parameters and many components; a first line without
// ":" folded again and again), at doubling sizes: the time per byte stays
// flat when the reading is linear. Compare "per_byte" across sizes.

#include "platform/kits/VCardReader.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

std::string repeat(std::string_view piece, long times)
{
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(times));
    for (long i = 0; i < times; ++i)
        text += piece;
    return text;
}

const std::string kName = "N:王;五;;;\r\nFN:王五\r\nEND:VCARD\r\n";

std::string parametersAndComponents(long n)
{
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nX-NOTE;CHARSET=GBK;ENCODING=QUOTED-PRINTABLE" + repeat(";P=v", n) + ":"
        + repeat("=CD=F5;", n) + "\r\n" + kName;
}

std::string foldedFirstLine(long n)
{
    return "X" + repeat("\r\n =", n) + "\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n" + kName;
}

void readShape(benchmark::State& state, std::string (*shape)(long))
{
    const std::string text = shape(state.range(0));
    for (auto _ : state) {
        auto cards = daymark::readVCards(text);
        benchmark::DoNotOptimize(cards);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["per_byte"] = benchmark::Counter(static_cast<double>(text.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ManyParametersAndComponents(benchmark::State& state) { readShape(state, parametersAndComponents); }
BENCHMARK(BM_ManyParametersAndComponents)->RangeMultiplier(2)->Range(10000, 80000)->Unit(benchmark::kMillisecond);

void BM_FirstLineFoldedManyTimes(benchmark::State& state) { readShape(state, foldedFirstLine); }
BENCHMARK(BM_FirstLineFoldedManyTimes)->RangeMultiplier(2)->Range(40000, 320000)->Unit(benchmark::kMillisecond);

}
