#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "plugins/framework/Plugin.h"

#include <memory>
#include <optional>

namespace daymark {

// The safe-period tracker as the framework sees it: one bar icon for the
// phase of the asked day (safe, menstruation, ovulation window), no calendar
// or list rows. It keeps no state and reads the settings afresh on every
// call, so the bar may ask from its background queue while the settings
// screens write on the main thread.
class SafePeriodPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "SafePeriodPlugin";
    static constexpr const char* kSafeIcon = "period_safe.png";
    static constexpr const char* kMenstrualIcon = "period_mestrual.png";
    static constexpr const char* kOvulationIcon = "period_ovulation.png";

    static void registerPlugin();

    // The bar icon of a phase code; nullptr for a code without one.
    static const char* barIconOfPhase(std::int32_t phase);
    // The day's phase, or none without settings or with settings that give
    // no phase.
    static std::optional<SafePeriod::Period> periodOfDate(NSDate date);

    // An array holding the day's Period (Value::object), empty without one.
    Value getPluginDataOfDate(NSDate date) override;
    // As getPluginDataOfDate for a date; nothing (a missing value) for
    // anything else.
    Value getPluginDataWithParameter(const Value& parameter) override;
    // One entry {"plugin", "showIcon", "date"}; none without a phase or
    // while the settings keep the tracker out of the calendar.
    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    std::optional<ValueArray> pluginBarInfoWithDate(const std::optional<NSDate>& date);
};

}
