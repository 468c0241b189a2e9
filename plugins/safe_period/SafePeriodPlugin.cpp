/*
 * Turns a day into its phase and hands that out in three forms: the bare period, a wrapped array
 * for plug-in data, and a row for the bar. The first two share periodOfDate, which loads the
 * settings record and lets it work out the phase. The bar path loads the record itself, because it
 * needs the calendar switch from the same record as the phase.
 */
#include "plugins/safe_period/SafePeriodPlugin.h"

#include "plugins/framework/PluginRows.h"

namespace daymark {

void SafePeriodPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<SafePeriodPlugin>(); });
}

const char* SafePeriodPlugin::barIconOfPhase(std::int32_t phase)
{
    switch (phase) {
    case SafePeriod::Period::kSafe:
        return kSafeIcon;
    case SafePeriod::Period::kMenstrual:
        return kMenstrualIcon;
    case SafePeriod::Period::kOvulation:
        return kOvulationIcon;
    default:
        return nullptr;
    }
}

std::optional<SafePeriod::Period> SafePeriodPlugin::periodOfDate(NSDate date)
{
    auto settings = SafePeriod::defaultSafePeriod();
    return settings ? settings->periodOfDate(date) : std::nullopt;
}

Value SafePeriodPlugin::getPluginDataOfDate(NSDate date)
{
    ValueArray periods;
    if (auto period = periodOfDate(date))
        periods.push_back(Value::object(std::make_shared<SafePeriod::Period>(*period)));
    return Value(std::move(periods));
}

Value SafePeriodPlugin::getPluginDataWithParameter(const Value& parameter)
{
    return parameter.date() ? getPluginDataOfDate(*parameter.date()) : Value();
}

std::optional<ValueArray> SafePeriodPlugin::pluginBarInfoWithDate(NSDate date)
{
    // The explicit optional selects the overload below; a bare date would match this one again and
    // recurse without end.
    return pluginBarInfoWithDate(std::optional<NSDate>(date));
}

std::optional<ValueArray> SafePeriodPlugin::pluginBarInfoWithDate(const std::optional<NSDate>& date)
{
    if (!date)
        return std::nullopt;
    // The privacy settings can keep the tracker out of the calendar.
    auto settings = SafePeriod::defaultSafePeriod();
    if (!settings || !settings->showInCalendar)
        return std::nullopt;
    auto period = settings->periodOfDate(*date);
    // No period and a phase code without an icon both end as a null pointer, so one check covers
    // them.
    const char* icon = period ? barIconOfPhase(period->period) : nullptr;
    if (!icon)
        return std::nullopt;
    return ValueArray { Value(pluginRow({ { PluginRowKey::plugin, asValue() },
        { PluginRowKey::showIcon, Value(std::string(icon)) }, { PluginRowKey::date, Value(*date) } })) };
}

}
