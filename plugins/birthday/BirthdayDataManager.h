#pragma once

#include "Library/CalendarLib/PluginRecords.h"

#include <mutex>

namespace daymark {

// The stored birthdays in next-birthday order, shared by the birthday list
// screen and the address-book import, and the import's duplicate test.
// The import's worker thread reads the list while the main thread may
// reload it, so the list is only ever read as a copy taken under the lock
// and replaced whole.
class BirthdayDataManager {
public:
    // The one instance of the process (of the world), made on first use.
    static BirthdayDataManager& defaultBirthdayDataManager();

    // A copy of the list as the last load left it (empty before any).
    BirthdayList BirthdayArray() const;
    // Reloads the list from the plug-ins database: every live birthday,
    // its next birthday recomputed, soonest first.
    void loadinitBirthdays();
    // The candidates, in their order, without those that a stored birthday
    // already covers: a live one of exactly the same name (no case
    // folding, no trimming) born on the same date, solar or lunar, whatever
    // the time of day. The list is taken as it is at the call;
    // the input is not changed.
    BirthdayList removeExistBirthdayFromArray(const BirthdayList& candidates) const;
    // Whether a stored record covers the candidate, as above.
    static bool isSameBirthday(const Birthday& stored, const Birthday& candidate);

private:
    mutable std::mutex m_mutex;
    BirthdayList m_birthdays;
};

}
