#pragma once

#include "plugins/framework/Plugin.h"

#include <memory>
#include <optional>
#include <vector>

namespace daymark {

class CarInformation;

// The driving-restriction tool as the framework sees it: one bar icon per
// stored car that may not be driven on the asked date (the car's picture),
// no calendar or list rows, and the car operations of the car editor over
// the plug-in data layer. It keeps no state: every call reads the plug-ins
// database afresh, so the bar may ask from its background queue while the
// editor writes on the main thread.
class TrailNumberLimitPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "TrailNumberLimitPlugin";
    // Filled with the car's picture, 0 to 6; images of the package.
    static constexpr const char* kBarIconFormat = "bar_car_%d.png";

    static void registerPlugin();
    // A fresh adapter with both flags off.
    static std::shared_ptr<TrailNumberLimitPlugin> defaultPlugin() { return std::make_shared<TrailNumberLimitPlugin>(); }

    // An empty array on a day without a restricted car; none for no date.
    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    std::optional<ValueArray> pluginBarInfoWithDate(const std::optional<NSDate>& date);
    // The tool has no data rows: an empty array.
    Value getPluginDataOfDate(NSDate date) override;
    Value getPluginDataWithParameter(const Value& parameter) override;

    // The data layer's results, so that the editor can tell a refused write.
    // appendCar sets the car's id to its new row.
    bool appendCar(CarInformation& car);
    bool updateCar(CarInformation& car);
    bool removeCar(const CarInformation& car);
    std::vector<std::shared_ptr<CarInformation>> listAllCars();

    // Read by nothing; kept with the registry's other plug-ins' flags.
    bool showInCalendar { false };
    bool showOnlyAtToday { false };
};

}
