/*
 * Answers which stored cars are restricted on a date, with one icon row for each, and passes car
 * edits on to the plug-in data layer. Both bar queries end in the overload with the optional date,
 * which lists the cars and asks the rule layer about each of them. The data queries give an empty
 * array whatever the date.
 */
#include "plugins/driving_restriction/TrailNumberLimitPlugin.h"

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/Text.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginRows.h"

namespace daymark {

void TrailNumberLimitPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<TrailNumberLimitPlugin>(); });
}

std::optional<ValueArray> TrailNumberLimitPlugin::pluginBarInfoWithDate(NSDate date)
{
    // The explicit optional picks the other overload; with the bare date this method would call
    // itself without end.
    return pluginBarInfoWithDate(std::optional<NSDate>(date));
}

std::optional<ValueArray> TrailNumberLimitPlugin::pluginBarInfoWithDate(const std::optional<NSDate>& date)
{
    if (!date)
        return std::nullopt;
    ValueArray entries;
    // Cars in table order; equal cars give equal icons, none merged.
    for (const auto& car : listAllCars()) {
        // Only the result 1 counts as restricted; with any other the car gets no icon.
        if (TrailNumberLimitCase::isCar(*car, *date) != 1)
            continue;
        // A car with picture 3 gives the icon bar_car_3.png.
        entries.push_back(Value(pluginRow({ { PluginRowKey::plugin, asValue() },
            { PluginRowKey::showIcon, Value(formatString(kBarIconFormat, car->iconId)) },
            { PluginRowKey::date, Value(*date) } })));
    }
    return entries;
}

Value TrailNumberLimitPlugin::getPluginDataOfDate(NSDate) { return Value(ValueArray {}); }

Value TrailNumberLimitPlugin::getPluginDataWithParameter(const Value& parameter)
{
    return parameter.date() ? getPluginDataOfDate(*parameter.date()) : Value(ValueArray {});
}

bool TrailNumberLimitPlugin::appendCar(CarInformation& car) { return PluginDataManager().createCar(car); }

bool TrailNumberLimitPlugin::updateCar(CarInformation& car) { return PluginDataManager().updateCar(car); }

bool TrailNumberLimitPlugin::removeCar(const CarInformation& car) { return PluginDataManager().removeCar(car); }

std::vector<std::shared_ptr<CarInformation>> TrailNumberLimitPlugin::listAllCars() { return PluginDataManager().listAllCars(); }

}
