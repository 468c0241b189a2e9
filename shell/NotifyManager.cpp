/*
 * Answers both ringtone lists by asking AlarmManager afresh at each call, through one shared
 * instance made when defaultManager is first called.
 */
#include "shell/NotifyManager.h"

#include "Library/CalendarLib/AlarmManager.h"

namespace daymark {

NotifyManager& NotifyManager::defaultManager()
{
    // Stateless, so one instance serves every world.
    static NotifyManager manager;
    return manager;
}

std::vector<std::string> NotifyManager::getNotifSoundNameArray() const
{
    return AlarmManager::getNotifSoundNameArray();
}

std::vector<std::string> NotifyManager::getNotifSoundFileameArray() const
{
    return AlarmManager::getNotifSoundFileameArray();
}

}
