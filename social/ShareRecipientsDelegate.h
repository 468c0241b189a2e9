#pragma once

#include "social/ShareToObject.h"

namespace daymark {

// What a screen offers to the recipient pickers: its current recipients,
// and where a changed choice goes back.
class ShareRecipientsDelegate {
public:
    virtual ~ShareRecipientsDelegate() = default;
    virtual const ShareToObjectList& scheduleShareArray() const = 0;
    virtual void setScheduleShareArray(ShareToObjectList list) = 0;
    // After setScheduleShareArray, once the list is in place.
    virtual void didChangeContacts() = 0;
    // Whether anything is chosen as a picker closes.
    virtual void confirmShareState(bool) { }
};

}
