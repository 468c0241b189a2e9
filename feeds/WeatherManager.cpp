/*
 * Downloads a city's forecast page, scrapes its table into one dictionary per day and keeps the
 * result as a property list in the documents directory. An update runs the whole chain: the page
 * is requested and decoded, the table is located, its rows are read one by one into the days, and
 * the days are filed under their calendar dates beside the time of the fetch. A load reads that
 * file back and checks its age without using the network. The two sides share only the file, so a
 * load yields nothing until an update has succeeded.
 */
#include "feeds/WeatherManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"

namespace daymark {

namespace {

// The marks are matched byte for byte, attribute order and spacing included. Without the table
// mark the parse fails; a missing cell mark only leaves keys out of the days.
constexpr std::string_view kTableMark = R"(<table width="700" borderColorDark="#ffffff" borderColorLight="#008000" border="1" cellspacing="0" cellpadding="1" align="center">)";
constexpr std::string_view kDateCellMark = R"(<th class="tdc1" style="white-space:nowrap;">)";
constexpr std::string_view kImageMark = R"(<td><img src=")";
constexpr std::string_view kImageEndMark = R"(" alt=")";
constexpr std::string_view kTextMark = R"(" /><br/>)";

// The search resumes where the text was cut, not at the start, so removing "ab" from "aabb" leaves
// "ab". `part` must not be empty, or the loop would never end.
std::string removing(std::string text, std::string_view part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

// The text after `mark` (from `from`) up to `end`; advances `from` past
// the end mark. Nothing when either mark is missing.
std::optional<std::string> cell(std::string_view row, std::size_t& from, std::string_view mark, std::string_view end)
{
    const auto start = row.find(mark, from);
    if (start == std::string_view::npos)
        return std::nullopt;
    const auto textStart = start + mark.size();
    const auto stop = row.find(end, textStart);
    if (stop == std::string_view::npos)
        return std::nullopt;
    // Moved only once both marks are found, so a failed call leaves `from` where it was.
    from = stop + end.size();
    return std::string(row.substr(textStart, stop - textStart));
}

// The label found in the row picks the key, and the cells fill the days from left to right. Each
// kind of row adds its own keys to the same dictionaries, so the order of the rows does not
// matter. A row that runs out of cells leaves the remaining days without that key. Each element of
// `days` must already hold a dictionary.
void readRow(std::string_view row, ValueArray& days)
{
    auto put = [&](std::size_t day, const char* key, std::string text) {
        (*days[day].dictionary())[key] = Value(std::move(text));
    };
    std::size_t from = 0;
    if (row.find("日期") != std::string_view::npos) {
        for (std::size_t day = 0; day < days.size(); ++day) {
            auto text = cell(row, from, kDateCellMark, "</td>");
            if (!text)
                break;
            put(day, "weekday", std::move(*text));
        }
    } else if (row.find("天气") != std::string_view::npos) {
        for (std::size_t day = 0; day < days.size(); ++day) {
            const auto start = row.find(kImageMark, from);
            if (start == std::string_view::npos)
                break;
            const auto imageStart = start + kImageMark.size();
            const auto imageEnd = row.find(kImageEndMark, imageStart);
            const auto cellEnd = row.find("</td>", imageStart);
            if (imageEnd == std::string_view::npos || cellEnd == std::string_view::npos)
                break;
            // An image path of "/image/b3.gif" is stored as "3".
            put(day, "iconName",
                removing(removing(std::string(row.substr(imageStart, imageEnd - imageStart)), "/image/b"), ".gif"));
            const auto textAt = row.find(kTextMark, imageEnd);
            // A mark beyond this cell's end belongs to a later day, so this day then gets an icon
            // but no condition.
            if (textAt != std::string_view::npos && textAt < cellEnd) {
                const auto textStart = textAt + kTextMark.size();
                put(day, "condition", std::string(row.substr(textStart, cellEnd - textStart)));
            }
            // 5 is the length of "</td>"; the next day's search starts behind it.
            from = cellEnd + 5;
        }
    } else {
        const char* key = row.find("气温") != std::string_view::npos ? "temperature"
            : row.find("风向") != std::string_view::npos             ? "windCondition"
                                                                    : nullptr;
        // Rows with none of the known labels are skipped.
        if (!key)
            return;
        for (std::size_t day = 0; day < days.size(); ++day) {
            // Matches only cells whose tag has no attributes; others do not count as a day.
            auto text = cell(row, from, "<td>", "</td>");
            if (!text)
                break;
            put(day, key, std::move(*text));
        }
    }
}

std::string weatherFile() { return stringByAppendingPathComponent(World::current().documentsPath(), WeatherManager::kFileName); }

}

bool WeatherManager::hasHost() { return ServerHosts::shared().isConfigured(ServerHosts::weather); }

std::string WeatherManager::pageURL()
{
    std::string code = NSUserDefaults::standardUserDefaults().stringForKey(kCityCodeKey).value_or(kDefaultCityCode);
    return ServerHosts::shared().url(ServerHosts::weather, formatString("%@%@%@", "/weather/", code, ".htm"));
}

// Zero padding keeps the keys uniform: year 2024, month 3, day 5 gives "2024-03-05".
std::string WeatherManager::dayKey(NSDate date, int plusDays)
{
    const DateInformation info = dateInformation(dateByAddingDays(date, plusDays));
    return formatString("%04d-%02d-%02d", info.year, info.month, info.day);
}

// Gives nothing only when the table is missing. A table without known rows still yields kDays
// empty dictionaries.
std::optional<ValueArray> WeatherManager::parseDays(std::string_view page)
{
    const auto tableAt = page.find(kTableMark);
    if (tableAt == std::string_view::npos)
        return std::nullopt;
    const auto tableEnd = page.find("</table>", tableAt);
    // An unclosed table runs to the end of the page; otherwise 8 takes in "</table>" itself.
    std::string_view table = page.substr(tableAt,
        tableEnd == std::string_view::npos ? std::string_view::npos : tableEnd + 8 - tableAt);
    ValueArray days(kDays, Value(ValueDictionary {}));
    std::size_t from = 0;
    while (true) {
        const auto rowAt = table.find("<tr", from);
        if (rowAt == std::string_view::npos)
            break;
        const auto rowEnd = table.find("</tr>", rowAt);
        // An unclosed row takes the rest of the table, which also makes it the last one.
        const std::size_t end = rowEnd == std::string_view::npos ? table.size() : rowEnd + 5;
        readRow(table.substr(rowAt, end - rowAt), days);
        from = end;
    }
    return days;
}

// Without `fetch` the result has the same date keys, but each day's dictionary is empty.
std::optional<ValueDictionary> WeatherManager::getData(bool fetch)
{
    // Taken once, before the request, so the stored date and the day keys come from the same
    // instant even if midnight passes meanwhile.
    const NSDate now = NSDate::date();
    ValueArray days(kDays, Value(ValueDictionary {}));
    if (fetch) {
        ServerRequest request(pageURL());
        request.setTimeoutInterval(kTimeout);
        const ServerReply reply = request.send();
        if (!reply.response || reply.response->statusCode() != 200)
            return std::nullopt;
        // Must come before parsing, because the row labels are compared as UTF-8.
        const auto text = gb18030ToUtf8(std::string_view(reinterpret_cast<const char*>(reply.body.data()), reply.body.size()));
        if (!text)
            return std::nullopt;
        auto parsed = parseDays(*text);
        if (!parsed)
            return std::nullopt;
        days = std::move(*parsed);
    }
    ValueDictionary forecast;
    forecast["date"] = Value(now);
    // The first column is filed under today, the next under tomorrow, whatever date text the page
    // itself shows.
    for (int day = 0; day < kDays; ++day)
        forecast[dayKey(now, day)] = days[static_cast<std::size_t>(day)];
    return forecast;
}

// Writing starts only after a complete fetch and parse, so a failure in either leaves the previous
// forecast on disk.
bool WeatherManager::updateWeatherData()
{
    auto forecast = getData(true);
    if (!forecast) {
        NSLog("fetch weather data from web failed.");
        return false;
    }
    if (!writePropertyList(Value(std::move(*forecast)), weatherFile(), true)) {
        NSLog("write weather data to file failed");
        return false;
    }
    return true;
}

std::optional<ValueDictionary> WeatherManager::loadWeatherData()
{
    const std::string file = weatherFile();
    if (!NSFileManager::defaultManager().fileExistsAtPath(file)) {
        NSLog("Weather Data File Not Exist");
        return std::nullopt;
    }
    auto forecast = dictionaryWithContentsOfFile(file);
    if (!forecast)
        return std::nullopt;
    const Value& date = (*forecast)["date"];
    // A file without a date is refused like an outdated one, and that test must come first because
    // the age is computed from the date. An age of exactly kLifetime still passes.
    if (!date.date() || NSDate::date().timeIntervalSinceDate(*date.date()) > kLifetime) {
        NSLog("Weather Data is too old.");
        return std::nullopt;
    }
    return forecast;
}

}
