#pragma once

#include "plugins/framework/Plugin.h"

#include <memory>
#include <optional>

namespace daymark {

// The almanac's adapter. Its one setting, the show-on-calendar switch,
// decides whether the almanac shows as a row of the day in the calendar
// views (on) or as an icon of the plug-ins bar (off). A tap on either opens
// the almanac home on the entry's day. The hooks read the switch and the
// common database on the caller's thread and keep no state.
class AlmanacPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "AlmanacPlugin";
    // The user-defaults key of the switch. No default is registered: an
    // absent key reads as off.
    static constexpr const char* kShowOnCalendarKey = "almanacShowOnCalendar";

    static std::shared_ptr<AlmanacPlugin> defaultPlugin() { return std::make_shared<AlmanacPlugin>(); }
    // The class and the home screen, by the names the registry gives them.
    static void registerPlugin();

    // Read from the defaults every time: every instance sees the latest
    // write at once, there is no cached copy.
    bool getShowOnCalendarValue() const;
    // Stores the switch and writes the defaults file at once.
    void setShowOnCalendarValue(bool value);

    // One bar entry {"plugin", "showIcon", "date"} while the switch is off;
    // nil for no date or while it is on.
    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    std::optional<ValueArray> pluginBarInfoWithDate(const std::optional<NSDate>& date);
    // One row "宜：%@ 忌：%@" / "今日黄历" while the switch is on, none while
    // it is off; never nil. A day without an almanac record reads "宜： 忌：".
    std::optional<ValueArray> showOnCalendarInfoWithDate(NSDate date) override;
    ValueArray showOnCalendarInfoWithDate(const std::optional<NSDate>& date);
    // The list view takes the almanac row on today only.
    bool getShowOnListViewOnlyToday() override { return true; }
    // Pushes the almanac home on the entry's day onto a navigation
    // controller; from any other controller nothing is shown.
    void openPluginWithParams(const ValueDictionary& params, UIViewController* viewController) override;
};

}
