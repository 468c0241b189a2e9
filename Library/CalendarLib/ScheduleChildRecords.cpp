/*
 * Builds excluded-day and user records from dictionaries and compares excluded days by their
 * instant.
 */
#include "Library/CalendarLib/ScheduleChildRecords.h"

#include "platform/foundation/Value.h"

#include <algorithm>

namespace daymark {

std::shared_ptr<ScheduleExcept> ScheduleExcept::scheduleExceptWithExceptDate(NSDate exceptDate)
{
    // Only the day is set: both ids stay 0 and the times of change stay empty.
    auto except = std::make_shared<ScheduleExcept>();
    except->exceptDate = exceptDate;
    return except;
}

std::shared_ptr<ScheduleExcept> ScheduleExcept::initWithDictionary(const Value& dictionary)
{
    auto except = std::make_shared<ScheduleExcept>();
    except->ID = static_cast<std::uint64_t>(dictionary["id"].longLongValue());
    except->scheduleId = static_cast<std::uint64_t>(dictionary["schedule_id"].longLongValue());
    // Read as doubles, so fractions of a second survive; isEqual compares the excluded day at that
    // precision.
    except->created = NSDate::dateWithTimeIntervalSince1970(dictionary["created"].doubleValue());
    except->modified = NSDate::dateWithTimeIntervalSince1970(dictionary["modified"].doubleValue());
    except->exceptDate = NSDate::dateWithTimeIntervalSince1970(dictionary["except_date"].doubleValue());
    return except;
}

bool ScheduleExcept::isEqual(const ScheduleExcept* other) const
{
    // Tested before the missing-day check, so a record without a day still equals itself.
    if (other == this)
        return true;
    if (!other || !exceptDate || !other->exceptDate)
        return false;
    return exceptDate->isEqual(*other->exceptDate);
}

bool containsObject(const ScheduleExceptList& list, const ScheduleExcept& except)
{
    // Null entries are skipped, and an empty list gives false.
    return std::any_of(list.begin(), list.end(), [&](const auto& item) { return item && item->isEqual(&except); });
}

std::shared_ptr<User> User::initWithDictionary(const Value& dictionary)
{
    auto user = std::make_shared<User>();
    user->ID = static_cast<std::uint64_t>(dictionary["id"].longLongValue());
    user->userIdAtServer = static_cast<std::uint64_t>(dictionary["user_id"].longLongValue());
    // Without a text the username stays unset, which keeps a missing name distinct from an empty
    // one.
    if (auto text = dictionary["username"].text())
        user->username = *text;
    return user;
}

}
