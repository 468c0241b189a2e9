#include "plugins/birthday/BirthdayDataManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/World.h"
#include "plugins/data/PluginDataManager.h"

#include <algorithm>

namespace daymark {

BirthdayDataManager& BirthdayDataManager::defaultBirthdayDataManager()
{
    return World::current().service<BirthdayDataManager>();
}

BirthdayList BirthdayDataManager::BirthdayArray() const
{
    std::lock_guard lock(m_mutex);
    return m_birthdays;
}

void BirthdayDataManager::loadinitBirthdays()
{
    // Read and sort outside the lock: readers keep the old list meanwhile.
    BirthdayList loaded = PluginDataManager().listAllBirthdaysOrderByNextBirthday();
    for (const auto& birthday : loaded)
        birthday->nextBirthdayDateTime = birthday->calculateNextBirthday();
    std::stable_sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) {
        // A birthday without a next one goes last.
        if (!a->nextBirthdayDateTime || !b->nextBirthdayDateTime)
            return a->nextBirthdayDateTime.has_value() && !b->nextBirthdayDateTime.has_value();
        return *a->nextBirthdayDateTime < *b->nextBirthdayDateTime;
    });
    std::lock_guard lock(m_mutex);
    m_birthdays = std::move(loaded);
}

bool BirthdayDataManager::isSameBirthday(const Birthday& stored, const Birthday& candidate)
{
    // The same person: the exact name and the same date of birth, whatever
    // the calendar the stored birthday is kept in (a lunar birthday holds
    // its solar date of birth too). Dates, not instants: the editor stores
    // local midnights while the address book's dates carry their own time
    // of day. Another year is another person's birthday.
    if (stored.name != candidate.name || !stored.birthdayDateTime || !candidate.birthdayDateTime)
        return false;
    return isSameDay(*stored.birthdayDateTime, *candidate.birthdayDateTime);
}

BirthdayList BirthdayDataManager::removeExistBirthdayFromArray(const BirthdayList& candidates) const
{
    const BirthdayList stored = BirthdayArray();
    BirthdayList remaining;
    for (const auto& candidate : candidates) {
        bool exists = std::any_of(stored.begin(), stored.end(),
            [&](const auto& birthday) { return isSameBirthday(*birthday, *candidate); });
        if (!exists)
            remaining.push_back(candidate);
    }
    return remaining;
}

}
