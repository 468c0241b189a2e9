#include "Library/CalendarLib/SolarTermExceptionUpdater.h"

#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/World.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace daymark {
namespace {

// An immutable, checked list: the dictionary as published and its days by
// (year, month, day) for the lookups.
struct ExceptionList {
    Value dictionary;
    std::unordered_map<std::int64_t, int> days;
};

constexpr std::int64_t dayKey(std::int64_t year, int month, int day)
{
    return year * 10000 + month * 100 + day;
}

// A decimal text as "%d" writes it; the lookups format keys that way, so
// any other spelling ("02", " 3", "+4") could never be found.
std::optional<int> decimalKey(const std::string& text, int low, int high)
{
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<int> correctedDay(const Value& value)
{
    if (value.kind() == Value::Kind::Integer) {
        const std::int64_t day = value.longLongValue();
        if (day >= 1 && day <= 31)
            return static_cast<int>(day);
        return std::nullopt;
    }
    if (value.kind() == Value::Kind::Double) {
        const double day = value.doubleValue();
        if (day >= 1 && day <= 31 && day == static_cast<double>(static_cast<int>(day)))
            return static_cast<int>(day);
        return std::nullopt;
    }
    if (const std::string* text = value.text())
        return decimalKey(*text, 1, 31);
    return std::nullopt;
}

// nullopt unless the value is a whole list of the published shape. A reply
// that is anything else (an error page, a JSON array, a day of 0 or 40)
// must not replace a good list.
std::shared_ptr<const ExceptionList> checkedList(const Value& value)
{
    const ValueDictionary* years = value.dictionary();
    if (!years)
        return nullptr;
    auto list = std::make_shared<ExceptionList>();
    for (const auto& [yearText, monthsValue] : *years) {
        const auto year = decimalKey(yearText, 0, 999999999);
        const ValueDictionary* months = monthsValue.dictionary();
        if (!year || !months)
            return nullptr;
        for (const auto& [monthText, daysValue] : *months) {
            const auto month = decimalKey(monthText, 1, 12);
            const ValueDictionary* days = daysValue.dictionary();
            if (!month || !days)
                return nullptr;
            for (const auto& [dayText, correction] : *days) {
                const auto day = decimalKey(dayText, 1, 31);
                const auto corrected = correctedDay(correction);
                if (!day || !corrected)
                    return nullptr;
                list->days[dayKey(*year, *month, *day)] = *corrected;
            }
        }
    }
    list->dictionary = value;
    return list;
}

std::shared_ptr<const ExceptionList> parsedList(std::string_view text)
{
    const auto value = Value::fromJson(text);
    return value ? checkedList(*value) : nullptr;
}

std::shared_ptr<const ExceptionList> readList(const std::string& path)
{
    const auto text = stringWithContentsOfFile(path);
    return text ? parsedList(*text) : nullptr;
}

// The reply's body when the server sent a whole 2xx reply.
std::optional<std::string> download()
{
    const auto url
        = NSURL::URLWithString(ServerHosts::shared().url(ServerHosts::web, SolarTermExceptionUpdater::kPath));
    const NSURLRequest request = NSURLRequest::requestWithURL(url, NSURLRequestReloadIgnoringLocalCacheData, 60.0);
    std::optional<NSHTTPURLResponse> response;
    std::optional<NSError> error;
    const auto body = NSURLConnection::sendSynchronousRequest(request, &response, &error);
    if (!body || body->empty() || error || !response || response->statusCode() / 100 != 2)
        return std::nullopt;
    return std::string(body->begin(), body->end());
}

// The world's current list. Readers take a reference under the lock and
// use it after; a download swaps the reference.
class ExceptionState {
public:
    std::shared_ptr<const ExceptionList> current()
    {
        std::lock_guard lock(m_mutex);
        return m_list;
    }

    void replace(std::shared_ptr<const ExceptionList> list)
    {
        std::lock_guard lock(m_mutex);
        m_list = std::move(list);
    }

    // A list read from the file must not undo a download that finished
    // while it was being read.
    std::shared_ptr<const ExceptionList> adoptIfAbsent(std::shared_ptr<const ExceptionList> list)
    {
        std::lock_guard lock(m_mutex);
        if (!m_list)
            m_list = std::move(list);
        return m_list;
    }

    // One download stores at a time.
    std::mutex& storeMutex() { return m_storeMutex; }

private:
    std::mutex m_mutex;
    std::mutex m_storeMutex;
    std::shared_ptr<const ExceptionList> m_list;
};

ExceptionState& state()
{
    return World::current().service<ExceptionState>();
}

std::shared_ptr<const ExceptionList> loadedList()
{
    ExceptionState& exceptions = state();
    if (auto list = exceptions.current())
        return list;
    const std::string path = SolarTermExceptionUpdater::exceptionFilePath();
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return nullptr;
    auto list = readList(path);
    return list ? exceptions.adoptIfAbsent(std::move(list)) : nullptr;
}

}

std::optional<Value> SolarTermExceptionUpdater::readExceptionList(std::string_view text)
{
    auto list = parsedList(text);
    if (!list)
        return std::nullopt;
    return list->dictionary;
}

std::string SolarTermExceptionUpdater::exceptionFilePath()
{
    return World::current().cachesPath() + "/" + kFileName;
}

int SolarTermExceptionUpdater::amendmentDayOfTerm(int term, int inYear, int originalDay)
{
    const auto list = loadedList();
    if (!list)
        return originalDay;
    const auto found = list->days.find(dayKey(inYear, term / 2 + 1, originalDay));
    return found == list->days.end() ? originalDay : found->second;
}

std::optional<Value> SolarTermExceptionUpdater::loadExceptionDictionary()
{
    const auto list = loadedList();
    if (!list)
        return std::nullopt;
    return list->dictionary;
}

bool SolarTermExceptionUpdater::isExceptionExists()
{
    std::error_code error;
    return std::filesystem::exists(exceptionFilePath(), error);
}

void SolarTermExceptionUpdater::updateSolarTermException()
{
    const auto body = download();
    if (!body)
        return;
    auto list = parsedList(*body);
    if (!list)
        return;
    ExceptionState& exceptions = state();
    std::lock_guard lock(exceptions.storeMutex());
    // The file is replaced by a rename, so a failed write leaves the old
    // one; the new list still serves this run.
    const std::string path = exceptionFilePath();
    createPrivateFolder(std::filesystem::path(path).parent_path().string());
    writeToFile(list->dictionary.toJson(), path, true);
    exceptions.replace(std::move(list));
}

}
