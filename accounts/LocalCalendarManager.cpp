#include "accounts/LocalCalendarManager.h"

#include "platform/kits/EventKit.h"

namespace daymark {

LocalCalendarManager::LocalCalendarManager()
    : m_eventStore(std::make_shared<EKEventStore>())
{
}

}
