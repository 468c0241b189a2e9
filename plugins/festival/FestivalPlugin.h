#pragma once

#include "Library/CalendarLib/FestivalRecords.h"
#include "plugins/framework/Plugin.h"

#include <memory>
#include <vector>

namespace daymark {

// The festival plug-in as the framework sees it: one calendar row per
// festival day of every pack shown in the calendar, never a bar entry, and
// a tapped row opens that day's detail page (the festival list without a
// day). It keeps nothing between calls and reads the store afresh each
// time, so the hooks run on any thread, the bar's background queue
// included.
class FestivalPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "FestivalPlugin";
    static constexpr const char* kOtherPackName = "其他节日";

    // Registers the plug-in class and the festival screens.
    static void registerPlugin();

    // The festival days of the date's day, packs in registry order, each
    // pack's days in the pack's own order.
    std::vector<std::shared_ptr<FestivalItem>> festivalItemsOfDate(NSDate date) const;

    // The same days, each as an object value.
    Value getPluginDataOfDate(NSDate date) override;
    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    std::optional<ValueArray> showOnCalendarInfoWithDate(NSDate date) override;
    // A row's "festivalItem" opens its detail page over the days of every
    // installed pack; anything else opens the festival list.
    void openPluginWithParams(const ValueDictionary& params, UIViewController* viewController) override;
};

}
