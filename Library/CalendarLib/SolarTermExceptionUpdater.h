#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

class Value;

// Corrections of solar-term days that the maker's web server publishes
// after the app shipped. The list is cached in the caches folder and held
// in memory for the whole world; a download replaces both at once, and
// lookups on other threads see either the old or the new list, never a
// mixture.
//
// Shape, three levels of decimal text keys: year -> month of the term ->
// the term's day before this step -> the corrected day (1-31).
class SolarTermExceptionUpdater {
public:
    static constexpr const char* kPath = "/dl/android/solarterm/SolarTermException";
    static constexpr const char* kFileName = "SolarTermException.json";

    // The list's day for (year, month of the term, day), else the day given.
    static int amendmentDayOfTerm(int term, int inYear, int originalDay);
    // The list in memory, read from the cache file when needed; nullopt
    // when there is none.
    static std::optional<Value> loadExceptionDictionary();
    static bool isExceptionExists();
    // Downloads the list from the web host and, when the reply is a whole
    // list of that shape, stores it and makes it current. Any other outcome
    // (no reply, an HTTP error, a reply that is not such a list) keeps the
    // old list. Blocks the calling thread.
    static void updateSolarTermException();

    // The list in a downloaded or cached text, when it is a whole list of
    // that shape; none for anything else.
    static std::optional<Value> readExceptionList(std::string_view text);

    // The cache file's path in the current world.
    static std::string exceptionFilePath();
};

}
