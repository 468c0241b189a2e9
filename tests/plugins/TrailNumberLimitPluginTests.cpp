/*
 * Checks the plug-in that turns stored cars and a rotation of restricted tail numbers into icons
 * for the calendar bar. Cars go in through the plug-in's own operations, and a helper asks it for
 * a date's entries and reduces them to icon names after checking what they carry. The rotation is
 * stored before each test and the cars live in the world's database, so a test that loops over
 * cases has to remove them in between. The last test leaves cars aside and looks at how the class
 * registry makes the plug-in.
 */
#include "plugins/driving_restriction/TrailNumberLimitPlugin.h"
#include "plugins/framework/PluginRows.h"
#include "tests/plugins/RestrictionTestSupport.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

using test::carOf;
using test::localTime;

class TrailNumberLimitPluginTest : public test::WorldTest {
protected:
    void SetUp() override { test::storeRotation(); }

    // Appending writes the new id back into the car that was passed in, so an id above zero shows
    // that the row was really inserted. The icon id has to be set before that call to be stored
    // with it.
    void store(const char* plate, std::int32_t icon)
    {
        auto car = carOf(plate);
        car->iconId = icon;
        ASSERT_TRUE(plugin->appendCar(*car)) << plate;
        EXPECT_GT(car->carId, 0) << plate;
    }
    // The bar icons for the date; every entry names the adapter and the date.
    std::vector<std::string> icons(NSDate date)
    {
        // No array and an empty array mean different things: a date gives an array even when no
        // car is restricted, and a missing date gives none.
        auto entries = plugin->pluginBarInfoWithDate(date);
        EXPECT_TRUE(entries) << "an array, never nil, for a date";
        std::vector<std::string> names;
        if (!entries)
            return names;
        for (const auto& entry : *entries) {
            const auto* row = entry.dictionary();
            EXPECT_TRUE(row);
            if (!row)
                continue;
            // Compares identity, so an entry that carried another instance of the same class would
            // fail.
            EXPECT_EQ(Plugin::fromValue(row->at(PluginRowKey::plugin)).get(), plugin.get());
            const NSDate* asked = row->at(PluginRowKey::date).date();
            EXPECT_TRUE(asked && *asked == date);
            names.push_back(row->at(PluginRowKey::showIcon).stringValue());
        }
        return names;
    }

    std::shared_ptr<TrailNumberLimitPlugin> plugin = TrailNumberLimitPlugin::defaultPlugin();
};

// The last character of the plate decides: 1 on Monday, 3 on Wednesday, 5 and 0 on Friday, none at
// weekends. A letter counts as 0, so 京A1234B is restricted on Friday, while an empty plate has no
// tail and is free. The icon id becomes part of the file name, as 3 gives bar_car_3.png.
TEST_F(TrailNumberLimitPluginTest, OneIconPerRestrictedCarInCarOrder)
{
    struct StoredCar {
        const char* plate;
        std::int32_t icon;
    };
    struct Case {
        const char* name;
        std::vector<StoredCar> cars;
        NSDate date;
        std::vector<std::string> expected;
    };
    const NSDate monday = localTime(2013, 4, 15, 9);
    const NSDate wednesday = localTime(2013, 4, 17, 9);
    const NSDate friday = localTime(2013, 4, 19, 9);
    // The dates around the rule's end are a week apart: 1 July 2013 is the last Monday inside it,
    // 8 July the first one outside. In the last case tails 5 and 0 are restricted on Friday and
    // tail 1 is not, so icons 5 and 2 remain, in the order of insertion.
    const Case cases[] = {
        { "no car", {}, friday, {} },
        { "tail 5 on Friday", { { "京A12345", 3 } }, friday, { "bar_car_3.png" } },
        { "tail 5 on Monday", { { "京A12345", 3 } }, monday, {} },
        { "tail 5 on Saturday", { { "京A12345", 3 } }, localTime(2013, 4, 20, 9), {} },
        { "tail 5 on Sunday", { { "京A12345", 3 } }, localTime(2013, 4, 21, 9), {} },
        { "tail 3 on a Wednesday", { { "京A12343", 2 } }, wednesday, { "bar_car_2.png" } },
        { "tail 3 on the exception Wednesday", { { "京A12343", 2 } }, localTime(2013, 5, 1, 9), {} },
        { "tail 1 on the rule's last Monday", { { "京A12341", 0 } }, localTime(2013, 7, 1, 9), { "bar_car_0.png" } },
        { "tail 1 on the Monday after the rule", { { "京A12341", 0 } }, localTime(2013, 7, 8, 9), {} },
        { "letter counts as 0 on Friday", { { "京A1234B", 6 } }, friday, { "bar_car_6.png" } },
        { "letter counts as 0, not on Monday", { { "京A1234B", 6 } }, monday, {} },
        { "empty plate on Friday", { { "", 1 } }, friday, {} },
        { "empty plate on Monday", { { "", 1 } }, monday, {} },
        { "two equal cars give two equal icons", { { "京A11110", 4 }, { "京B22220", 4 } }, friday,
            { "bar_car_4.png", "bar_car_4.png" } },
        { "restricted cars in table order, free ones left out",
            { { "京A00005", 5 }, { "京A00001", 1 }, { "京A00000", 2 } }, friday, { "bar_car_5.png", "bar_car_2.png" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so cars left from the case before would add their icons to
        // this one.
        for (const auto& car : plugin->listAllCars())
            ASSERT_TRUE(plugin->removeCar(*car));
        for (const auto& car : c.cars)
            store(car.plate, car.icon);
        EXPECT_EQ(icons(c.date), c.expected);
    }
}

TEST_F(TrailNumberLimitPluginTest, NoDateNoEntriesAndNoDataRows)
{
    // Tail 5 is restricted on the Friday used below, so the empty data rows do not come from a
    // lack of restricted cars.
    store("京A12345", 1);
    EXPECT_FALSE(plugin->pluginBarInfoWithDate(std::optional<NSDate>()));
    auto rows = plugin->getPluginDataOfDate(localTime(2013, 4, 19, 9));
    ASSERT_TRUE(rows.array());
    EXPECT_TRUE(rows.array()->empty());
    EXPECT_FALSE(plugin->showInCalendar);
    EXPECT_FALSE(plugin->showOnlyAtToday);
    // Each call makes a new object. Both results live until the comparison is over, so their
    // addresses cannot coincide by reuse.
    EXPECT_NE(TrailNumberLimitPlugin::defaultPlugin(), TrailNumberLimitPlugin::defaultPlugin());
}

TEST_F(TrailNumberLimitPluginTest, CarOperationsPassTheDataLayersResultOn)
{
    // The car has one alarm, which must survive an update that changes the plate and the icon.
    auto car = carOf("京A12345", { 30 });
    ASSERT_TRUE(plugin->appendCar(*car));
    // The tail goes from 5 to 1, so the car is now restricted on Monday the 15th, with the new
    // icon 5.
    car->licensePlates = "京A12341";
    car->iconId = 5;
    EXPECT_TRUE(plugin->updateCar(*car));
    auto cars = plugin->listAllCars();
    ASSERT_EQ(cars.size(), 1U);
    EXPECT_EQ(cars[0]->carId, car->carId);
    EXPECT_EQ(cars[0]->licensePlates.value_or(""), "京A12341");
    EXPECT_EQ(cars[0]->alarms.size(), 1U);
    EXPECT_EQ(icons(localTime(2013, 4, 15, 9)), std::vector<std::string> { "bar_car_5.png" });
    EXPECT_TRUE(plugin->removeCar(*car));
    EXPECT_TRUE(plugin->listAllCars().empty());

    // A refused insert is told, and the car keeps no id.
    PluginDataManager::defaultManager().dbManager().inDatabase(
        [](SqliteDatabase& db) { ASSERT_TRUE(db.executeUpdate("DROP TABLE car")); });
    // Without its table the insert must fail. This has to stay at the end of the test, since no
    // car can be stored afterwards.
    auto refused = carOf("京A12346");
    EXPECT_FALSE(plugin->appendCar(*refused));
    EXPECT_EQ(refused->carId, 0);
}

TEST_F(TrailNumberLimitPluginTest, TheRegistryClassMakesTheAdapter)
{
    // The registry is process-wide: a launch elsewhere may have left it.
    PluginClasses::unregisterClass(TrailNumberLimitPlugin::kClassName);
    EXPECT_FALSE(std::dynamic_pointer_cast<TrailNumberLimitPlugin>(
        PluginClasses::pluginWithClassName(TrailNumberLimitPlugin::kClassName)));
    TrailNumberLimitPlugin::registerPlugin();
    auto made = PluginClasses::pluginWithClassName(TrailNumberLimitPlugin::kClassName);
    // Unregistered before the assertion, because a failed ASSERT_TRUE leaves the test at once and
    // would leave the class behind for others.
    PluginClasses::unregisterClass(TrailNumberLimitPlugin::kClassName);
    ASSERT_TRUE(std::dynamic_pointer_cast<TrailNumberLimitPlugin>(made));
}

}
}
