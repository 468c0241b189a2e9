#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark {

// The byte ranges of the Chinese words of a UTF-8 text that a wrapped line
// keeps whole: runs of two to four Chinese characters that the word
// breaker's dictionary takes as one word ("服务", "开始", "星期三"), and
// runs of two to four characters it leaves single, which are mostly words
// it does not hold ("点击", "本机"). Chinese
// has no spaces, so a line may otherwise break between any two characters,
// inside a word as readily as between two. Longer runs are left to break
// where they must. Empty for a text without Chinese characters.
std::vector<std::pair<std::size_t, std::size_t>> chineseWordRanges(std::string_view text);

}
