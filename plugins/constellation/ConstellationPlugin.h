#pragma once

#include "plugins/framework/Plugin.h"

namespace daymark {

// The constellation plug-in as the framework sees it: a bar icon per
// person, a calendar row per shown person whose sign has a fortune on the
// day, and opening the fortune pages on a person's page. The month fetch
// fills the day-fortune store that the calendar rows read. It keeps
// nothing between calls, so the hooks run on any thread.
class ConstellationPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "ConstellationPlugin";
    static constexpr double kPageWidth = 320;

    // Registers the plug-in class and the plug-in's screens.
    static void registerPlugin();

    // Fetches the current month's day fortunes from the content server and
    // stores them, unless the store already holds this month or a fetch is
    // under way in the process. Blocks for the request: call it off the
    // main thread.
    void getXingzuoDataAndSaveToDB();

    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    std::optional<ValueArray> showOnCalendarInfoWithDate(NSDate date) override;
    bool getShowOnListViewOnlyToday() override { return true; }
    // Opens the fortune pages on the page of the entry's "index".
    void openPluginWithParams(const ValueDictionary& params, UIViewController* viewController) override;

    // The hooks with an absent date: no entries and no rows.
    std::optional<ValueArray> pluginBarInfoWithDate(const std::optional<NSDate>& date);
    ValueArray showOnCalendarInfoWithDate(const std::optional<NSDate>& date);
};

}
