#pragma once

#include <array>
#include <string>
#include <string_view>

namespace daymark {

// One of the twelve star signs of the constellation plug-in. The table of
// them (plugins/data/Constellation.cpp) is the only place that knows a
// sign's key, name, colour, web page and boundaries: the date-to-sign rule,
// the fortune store, the bar icons and the screens all read it.
struct StarSign {
    // The position in the sign chooser; the server's day-info number is
    // index + 1.
    int index { 0 };
    // The pinyin key stored with a person ("baiyang").
    const char* key { "" };
    // The name shown ("白羊座"; "魔羯座" is written as users know it).
    const char* name { "" };
    // Six hexadecimal digits without "#".
    const char* htmlColor { "" };
    // The name the content server's pages use ("aries").
    const char* webName { "" };
    // The month and day on which the sign begins.
    int firstMonth { 0 };
    int firstDay { 0 };

    // "constellation_<key>.png", the plug-ins bar icon in the package.
    std::string iconName() const;
    // The first day as "MM-dd".
    std::string firstDayText() const;

    static const std::array<StarSign, 12>& all();
    // nullptr for an index outside 0-11 or an unknown key.
    static const StarSign* atIndex(int index);
    static const StarSign* withKey(std::string_view key);
};

}
