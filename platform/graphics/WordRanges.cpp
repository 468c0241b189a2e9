#include "platform/graphics/WordRanges.h"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace daymark {

namespace {

constexpr int kShortestWord = 2;
constexpr int kLongestWord = 4;

// Each thread's own word breaker: one costs a dictionary load to make and
// is not safe to share.
icu::BreakIterator* wordBreaker()
{
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createWordInstance(icu::Locale::getChinese(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return breaker.get();
}

bool mayHoldChinese(std::string_view text)
{
    // Chinese characters and their punctuation take three bytes in UTF-8,
    // led by 0xE3 to 0xE9 (U+3000 to U+9FFF).
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0xE3 && byte <= 0xE9;
    });
}

}

std::vector<std::pair<std::size_t, std::size_t>> chineseWordRanges(std::string_view text)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (!mayHoldChinese(text))
        return ranges;
    icu::BreakIterator* breaker = wordBreaker();
    if (!breaker)
        return ranges;
    // The UTF-16 text and, for each of its units and its end, the byte
    // offset in the UTF-8 text.
    icu::UnicodeString units;
    std::vector<std::size_t> byteAt;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t taken = std::min(length, text.size() - at);
        const icu::UnicodeString piece = icu::UnicodeString::fromUTF8(text.substr(at, taken));
        for (int32_t i = 0; i < piece.length(); ++i)
            byteAt.push_back(at);
        units.append(piece);
        at += taken;
    }
    byteAt.push_back(text.size());
    breaker->setText(units);
    // The dictionary leaves words it does not hold as single characters
    // ("点击" comes out as "点", "击"; "本机" too). A run of two to four such
    // characters between words or punctuation is most likely one word, or
    // a word with a particle beside it; it is kept whole like a word.
    int32_t runStart = -1;
    int32_t runEnd = -1;
    int32_t runCharacters = 0;
    auto endRun = [&] {
        if (runCharacters >= kShortestWord && runCharacters <= kLongestWord)
            ranges.emplace_back(byteAt[static_cast<std::size_t>(runStart)], byteAt[static_cast<std::size_t>(runEnd)]);
        runStart = runEnd = -1;
        runCharacters = 0;
    };
    int32_t start = breaker->first();
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
        const int32_t status = breaker->getRuleStatus();
        const bool ideographic = status >= UBRK_WORD_IDEO && status < UBRK_WORD_IDEO_LIMIT;
        const int32_t characters = ideographic ? units.countChar32(start, end - start) : 0;
        if (characters == 1) {
            if (runStart < 0)
                runStart = start;
            runEnd = end;
            ++runCharacters;
            continue;
        }
        endRun();
        if (characters >= kShortestWord && characters <= kLongestWord)
            ranges.emplace_back(byteAt[static_cast<std::size_t>(start)], byteAt[static_cast<std::size_t>(end)]);
    }
    endRun();
    return ranges;
}

}
