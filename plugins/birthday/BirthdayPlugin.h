#pragma once

#include "plugins/framework/Plugin.h"

namespace daymark {

// The birthday plug-in as the framework sees it: a bar entry for a day on
// which somebody has a birthday, one calendar row per birthday of the day
// (lunar ones first), and opening a tapped row's birthday in its editor.
// It keeps nothing between calls, so the hooks run on any thread.
class BirthdayPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "BirthdayPlugin";

    // Registers the plug-in class and the birthday editor's screen.
    static void registerPlugin();

    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    std::optional<ValueArray> showOnCalendarInfoWithDate(NSDate date) override;
    // A row's "bid" opens that birthday's editor (a new birthday when the
    // row is gone); anything else opens the plug-in's screen.
    void openPluginWithParams(const ValueDictionary& params, UIViewController* viewController) override;

    // The hooks with an absent date: no entry and no rows.
    std::optional<ValueArray> pluginBarInfoWithDate(const std::optional<NSDate>& date);
    ValueArray showOnCalendarInfoWithDate(const std::optional<NSDate>& date);
};

}
