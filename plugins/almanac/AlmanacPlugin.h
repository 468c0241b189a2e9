#pragma once

#include "plugins/framework/Plugin.h"

#include <memory>

namespace daymark {

// The almanac's adapter. Its one setting, the show-on-calendar switch,
// decides whether the almanac shows as a row of the day in the calendar
// views (on) or as an icon of the plug-ins bar (off).
class AlmanacPlugin : public Plugin {
public:
    // The user-defaults key of the switch. No default is registered: an
    // absent key reads as off.
    static constexpr const char* kShowOnCalendarKey = "almanacShowOnCalendar";

    static std::shared_ptr<AlmanacPlugin> defaultPlugin() { return std::make_shared<AlmanacPlugin>(); }

    // Read from the defaults every time: every instance sees the latest
    // write at once, there is no cached copy.
    bool getShowOnCalendarValue() const;
    // Stores the switch and writes the defaults file at once.
    void setShowOnCalendarValue(bool value);
};

}
