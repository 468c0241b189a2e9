// The car and driving-restriction rule records' operations on the plug-ins
// database, the rule evaluation and the rules download.

#include "plugins/data/LimitCaseStore.h"
#include "plugins/data/ModelClasses.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"

namespace daymark {

namespace {

// The owner id that cars made from the template keep until an account
// takes them over, when the package does not set one.
constexpr std::uint64_t kDefaultPlaceholderOwnerId = 10000;
constexpr const char* kPlaceholderOwnerIdKey = "CarPlaceholderOwnerId";
constexpr const char* kLimitCasePath = "/data/carlimitcase";
constexpr double kLimitCaseTimeout = 60;

}

// The setting counts only as a number above 0; a missing entry, a text, 0 or a negative number
// gives 10000.
std::uint64_t CarInformation::placeholderOwnerId()
{
    Value setting = NSBundle::mainBundle().objectForInfoDictionaryKey(kPlaceholderOwnerIdKey);
    if (setting.isNumber() && setting.longLongValue() > 0)
        return static_cast<std::uint64_t>(setting.longLongValue());
    return kDefaultPlaceholderOwnerId;
}

std::shared_ptr<CarInformation> CarInformation::defaultCar()
{
    auto car = std::make_shared<CarInformation>();
    car->description = "我的车";
    car->licensePlates = "N W12345";
    car->iconId = 1;
    car->showInCalendar = true;
    car->showOnlyAtToday = false;
    car->ownerId = placeholderOwnerId();
    return car;
}

std::shared_ptr<CarInformation> CarInformation::objWithSimpleODBCConverter(const Value& row)
{
    auto car = SimpleODBCConverter::createCarInformation(row);
    car->alarms = PluginDataManager::defaultManager().listPluginAlarmsByPlugin(PluginAlarm::kPluginCar, car->carId);
    return car;
}

bool CarInformation::save()
{
    // The plate identifies a car here: a stored car with the same plate lends its carId and is
    // updated, whatever carId this object had. Without a plate, or with one not stored, a new row
    // is made.
    PluginDataManager manager;
    if (licensePlates) {
        if (auto stored = manager.findCarByLicensePlates(*licensePlates)) {
            carId = stored->carId;
            return manager.updateCar(*this);
        }
    }
    return manager.createCar(*this);
}

void CarInformation::registerAlarm() const
{
    // The time of day is cut off first, so the lookup is by day. rule is null when none is found
    // for today, and it is held only until this method ends, so the callee must not keep the
    // pointer.
    auto rule = TrailNumberLimitCase::limitCaseWithDate(getDatePart(NSDate::date()));
    PluginAlarmManager::registerAlarmForCar(*this, rule.get());
}

void CarInformation::registerAlarmInNewThread() const
{
    // Captures a copy, so the thread neither needs this object to live on nor sees later changes
    // to it.
    NSThread::detachNewThread([car = *this] { car.registerAlarm(); }, "register car alarms");
}

std::shared_ptr<TrailNumberLimitCase> TrailNumberLimitCase::limitCaseWithDate(NSDate date)
{
    return PluginDataManager::defaultManager().findFullLimitCaseByDate(date);
}

bool TrailNumberLimitCase::isDateInExceptions(NSDate date)
{
    return PluginDataManager::defaultManager().isDateInLimitException(date);
}

// No value means that the day has no numbers to compare, which is not the same as an empty list.
// Exceptions are tested first, so an excepted day has no limit even when a weekday rule covers it.
std::optional<std::vector<std::int32_t>> TrailNumberLimitCase::limitNumberOfDate(NSDate date)
{
    if (isDateInExceptions(date))
        return std::nullopt;
    auto rule = limitCaseWithDate(date);
    if (!rule || rule->caseType != kWeekdayRotation)
        return std::nullopt;
    // Weekday 1 is Sunday; entry 1 of the rule is Monday.
    const std::int32_t entry = dateInformation(date).weekday - 1;
    // With five entries, Wednesday is weekday 4, entry 3 and index 2; Sunday gives entry 0 and
    // Saturday entry 6, and both are turned away.
    if (entry < 1 || entry > static_cast<std::int32_t>(rule->content.size()))
        return std::nullopt;
    return rule->content[static_cast<std::size_t>(entry - 1)];
}

std::optional<std::int32_t> TrailNumberLimitCase::tailNumberOfPlate(const OptionalText& plate)
{
    if (!plate || plate->empty())
        return std::nullopt;
    // The last byte is the last character whenever it is a digit: every
    // byte of a longer UTF-8 character is above the ASCII range.
    const char last = plate->back();
    // "N W12345" gives 5; a plate that ends in a letter counts as 0.
    return last >= '0' && last <= '9' ? last - '0' : 0;
}

bool TrailNumberLimitCase::isTailLimited(std::optional<std::int32_t> tail, const std::optional<std::vector<std::int32_t>>& numbers)
{
    // Exactly two numbers are expected, so a list of another length limits nobody here, whereas
    // isCar compares a list of any length.
    if (!tail || !numbers || numbers->size() != 2)
        return false;
    return (*numbers)[0] == *tail || (*numbers)[1] == *tail;
}

// Answers 1 for limited, 0 for not limited and -1 when the day has no numbers. The plate is tested
// first, so a car without one gives 0 on such a day too. A plate ending in 5 gives 1 for the
// numbers 0 and 5, and 0 for 1 and 6.
std::int32_t TrailNumberLimitCase::isCar(const CarInformation& car, NSDate limitedAtDate)
{
    const auto tail = tailNumberOfPlate(car.licensePlates);
    if (!tail)
        return 0;
    auto numbers = limitNumberOfDate(limitedAtDate);
    if (!numbers)
        return -1;
    for (auto number : *numbers) {
        if (number == *tail)
            return 1;
    }
    return 0;
}

std::optional<NSDate> TrailNumberLimitCase::lastLimitCaseEndTime()
{
    return PluginDataManager::defaultManager().lastLimitCaseEndTime();
}

// The file is an array of objects whose keys name model classes; anything
// else in it means the body is not the rules file, and nothing of it is taken.
std::optional<std::vector<std::shared_ptr<TrailNumberLimitCase>>> TrailNumberLimitCase::limitCasesOfReply(const Value& file)
{
    const ValueArray* elements = file.array();
    if (!elements)
        return std::nullopt;
    for (const auto& element : *elements) {
        if (!element.isDictionary())
            return std::nullopt;
    }
    std::vector<std::shared_ptr<TrailNumberLimitCase>> rules;
    for (const auto& element : *elements) {
        for (const auto& [name, properties] : *element.dictionary()) {
            const ModelClass* modelClass = modelClassNamed(name);
            if (!modelClass || !properties.isDictionary()) {
                NSLog("rules file: skipped %@", name);
                continue;
            }
            // Only rules can be saved from this file.
            auto rule = modelClass->initWithProperties(properties).object<TrailNumberLimitCase>();
            if (!rule) {
                NSLog("rules file: skipped %@", name);
                continue;
            }
            rules.push_back(std::move(rule));
        }
    }
    // May be empty, for an empty array or when each entry was skipped; that still counts as a
    // rules file, unlike no value.
    return rules;
}

std::optional<std::vector<std::shared_ptr<TrailNumberLimitCase>>> TrailNumberLimitCase::downloadLimitCases()
{
    ServerRequest request(ServerHosts::shared().url(ServerHosts::pluginData, kLimitCasePath));
    request.setTimeoutInterval(kLimitCaseTimeout);
    // Blocks until the reply or an error is there, so a caller on the main thread would hold up
    // the screen.
    ServerReply reply = request.send();
    if (reply.error) {
        NSLog("error:%@ reason:%@", reply.error->localizedDescription(), reply.error->localizedFailureReason());
        return std::nullopt;
    }
    auto rules = limitCasesOfReply(reply.json);
    if (!rules)
        NSLog("error:%@ reason:%@", "The rules file is not a list of objects.", kLimitCasePath);
    return rules;
}

// True means that the rules were fetched, even if they could not be stored; only that last case
// passes true to noteLimitCaseFetch. A failed download passes false and returns false.
bool TrailNumberLimitCase::updateLocalLimitCase()
{
    auto rules = downloadLimitCases();
    const bool stored = rules && storeLimitCases(*rules);
    PluginDataManager::defaultManager().noteLimitCaseFetch(rules && !stored);
    if (!rules)
        return false;
    // The next fetch tries again.
    if (!stored)
        NSLog("driving-restriction rules not stored: the plug-ins' database cannot be written");
    return true;
}

bool TrailNumberLimitCase::save()
{
    PluginDataManager manager;
    // Rules are matched by uuid and take the stored caseId; one without a uuid goes in as a new
    // row.
    if (uuid) {
        if (auto stored = manager.findLimitCaseByUuid(*uuid)) {
            caseId = stored->caseId;
            return manager.updateLimitCase(*this);
        }
    }
    return manager.createLimitCase(*this);
}

}
