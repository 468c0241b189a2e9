#pragma once

#include <string>
#include <vector>

namespace daymark {

// The ringtone table as the alarm settings screen shows it. It answers from
// the alarm manager's one table, which the alarm registrars also read, and
// keeps no copy of its own.
class NotifyManager {
public:
    static NotifyManager& defaultManager();

    // The seven display names, looked up in the localized strings.
    std::vector<std::string> getNotifSoundNameArray() const;
    // The seven sound names, the platform's default sound first.
    std::vector<std::string> getNotifSoundFileameArray() const;

private:
    NotifyManager() = default;
};

}
