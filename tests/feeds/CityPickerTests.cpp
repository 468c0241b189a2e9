/*
 * Drives the city picker panel and the city list screen inside a simulated app and checks what
 * reaches the user defaults, the delegate and the screen. The tests of the panel alone go through
 * Panel, whose open() must run before the wheels are touched, and anything the picker should find
 * stored must be written before that. The tests turn a wheel with selectRow and then call the row
 * callback themselves, because that callback is what fills the city column. Timed steps move a
 * simulated clock, so nothing waits in real time. The list screen and the screenshot tests instead
 * get their cities from a fake server.
 */
#include "feeds/CityPickerView.h"
#include "feeds/FeedViewController.h"
#include "feeds/LocationManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Location.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// Three provinces with ids 1 to 3. Only 广东 has two cities, which lets a test tell a real choice of
// row 1 from a default of row 0. Ids differ from row numbers on purpose: province 2 sits in row 1
// and city 21 in row 1 of its province, so mixing up id and row shows in the results.
std::vector<ProvinceItem> provinces()
{
    auto city = [](std::int32_t id, const char* name, const char* pinyin, std::int32_t province) {
        CityItem item;
        item.cityId = id;
        item.name = name;
        item.pinyin = pinyin;
        // The province id is repeated in each city and has to agree with the province that holds
        // it, as nothing here checks the two against each other.
        item.provinceId = province;
        return item;
    };
    ProvinceItem beijing { 1, "北京", { city(10, "北京", "beijing", 1) } };
    ProvinceItem guangdong { 2, "广东", { city(20, "广州", "guangzhou", 2), city(21, "深圳", "shenzhen", 2) } };
    ProvinceItem sichuan { 3, "四川", { city(30, "成都", "chengdu", 3) } };
    return { beijing, guangdong, sichuan };
}

// Records what the picker reports and takes the view down when told to hide. The tests' checks of
// superview() therefore observe this removal, not one made by the picker itself. With no picker
// set, a hide is only counted.
class Delegate : public CityPickerDelegate {
public:
    void confirmPickerVw(const std::string& name) override { confirmed.push_back(name); }
    void hidePickerVw() override
    {
        ++hidden;
        // Asking first keeps a hide from loading a view merely to remove it.
        if (picker && picker->isViewLoaded())
            picker->view()->removeFromSuperview();
    }
    std::vector<std::string> confirmed;
    int hidden { 0 };
    CityPickerView* picker { nullptr };
};

// The panel shown in a window of its own, its delegate recording.
struct Panel {
    Panel()
    {
        // The picker is given the address of the delegate member, so a Panel has to stay where it
        // was built for as long as the picker is in use.
        picker = std::make_shared<CityPickerView>();
        delegate.picker = picker.get();
        picker->setDelegate(&delegate);
    }
    void open()
    {
        // The provinces go in before customInit, and the view joins the window before the slide-in
        // starts. Settling at the end lets the tests look at the panel in its shown state.
        picker->setProvinceArray(provinces());
        picker->customInit();
        skins.window().addSubview(picker->view());
        picker->animationShowPicker();
        skins.settle();
    }
    std::vector<std::string> column(int component)
    {
        std::vector<std::string> names;
        // Titles are asked of the picker row by row, in the way the wheel would ask, so the result
        // is the picker's data and not the drawn labels. A column without rows gives an empty
        // list.
        UIPickerView& wheel = *picker->pickerVw();
        for (int row = 0; row < wheel.numberOfRowsInComponent(component); ++row)
            names.push_back(picker->pickerViewTitleForRowForComponent(wheel, row, component));
        return names;
    }
    void store(std::int32_t province, std::int32_t city, const char* name)
    {
        // Writes the same three keys that confirm() fills, so a test can start as if an earlier
        // choice had been confirmed. Call it before open().
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(name), LocationManager::selectedCityNameKey);
        defaults.setInteger(city, LocationManager::selectedCityIdKey);
        defaults.setInteger(province, LocationManager::selectedProvinceIdKey);
    }

    // Members are destroyed in reverse order: the reference to the picker goes first, then the
    // delegate it points to, and the world last.
    test::SkinWorld skins;
    Delegate delegate;
    std::shared_ptr<CityPickerView> picker;
};

TEST(CityPicker, OpensOnTheStoredChoice)
{
    struct Case {
        const char* name;
        bool stored;
        int provinceRow;
        int cityRow;
        std::vector<std::string> cities;
    };
    // With nothing stored the province wheel rests on row 0, yet the city wheel has no rows and
    // reports -1: 北京 is not filled in until it is chosen. With province 2 and city 21 stored, the
    // picker finds 广东 in row 1, loads its two cities and finds 深圳 in row 1 of those.
    const Case cases[] = {
        { "nothing stored", false, 0, -1, {} },
        { "a stored choice", true, 1, 1, { "广州", "深圳" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel;
        if (c.stored)
            panel.store(2, 21, "深圳");
        panel.open();
        UIPickerView& wheel = *panel.picker->pickerVw();
        EXPECT_EQ(panel.column(0), (std::vector<std::string> { "北京", "广东", "四川" }));
        EXPECT_EQ(wheel.selectedRowInComponent(0), c.provinceRow);
        EXPECT_EQ(wheel.selectedRowInComponent(1), c.cityRow);
        EXPECT_EQ(panel.column(1), c.cities);
        EXPECT_EQ(wheel.rowSizeForComponent(0).width, 150);
        EXPECT_EQ(wheel.rowSizeForComponent(1).width, 150);
        // Shown: the shade half dark, the wheel's foot on the lower edge.
        EXPECT_DOUBLE_EQ(panel.picker->maskBtn()->alpha(), 0.5);
        EXPECT_EQ(wheel.frame().origin.y + wheel.frame().size.height, CityPickerView::kScreenHeight);
    }
}

TEST(CityPicker, ChoosingAProvinceFillsItsCities)
{
    Panel panel;
    panel.open();
    UIPickerView& wheel = *panel.picker->pickerVw();
    // Row comes before component: this is row 2, 四川, on wheel 0. The callback on the next line
    // takes them in the same order.
    wheel.selectRow(2, 0, false);
    panel.picker->pickerViewDidSelectRowInComponent(wheel, 2, 0);
    EXPECT_EQ(panel.column(1), (std::vector<std::string> { "成都" }));
}

TEST(CityPicker, ConfirmStoresTheCityAndSlidesOut)
{
    Panel panel;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // Both lists are filled beforehand so that finding them gone later proves confirm() removed
    // them.
    defaults.setObject(Value(ValueArray { Value("a") }), "big_ima_adv_show_list");
    defaults.setObject(Value(ValueArray { Value("b") }), "big_ima_adv_hide_list");
    panel.open();
    UIPickerView& wheel = *panel.picker->pickerVw();
    // The province has to be chosen and reported first, since the city wheel has no row 1 until 广东
    // has filled it. No callback follows the city selection, and confirm() must still pick 深圳 and
    // not 广州.
    wheel.selectRow(1, 0, false);
    panel.picker->pickerViewDidSelectRowInComponent(wheel, 1, 0);
    wheel.selectRow(1, 1, false);
    panel.picker->confirm();

    // These checks come before the clock moves: the choice is stored and the delegate told at
    // once, while the hide comes later.
    EXPECT_EQ(defaults.stringForKey(LocationManager::selectedCityNameKey), "深圳");
    EXPECT_EQ(defaults.integerForKey(LocationManager::selectedCityIdKey), 21);
    EXPECT_EQ(defaults.integerForKey(LocationManager::selectedProvinceIdKey), 2);
    EXPECT_TRUE(defaults.objectForKey("big_ima_adv_show_list").isNil());
    EXPECT_TRUE(defaults.objectForKey("big_ima_adv_hide_list").isNil());
    EXPECT_EQ(panel.delegate.confirmed, (std::vector<std::string> { "深圳" }));

    // The two steps add up to 0.41 seconds and bracket the end of the slide. At 0.39 the shade is
    // already clear but the delegate has not been told to hide; by 0.41 it has, exactly once.
    panel.skins.host().advanceClock(0.39);
    panel.skins.host().runUntilIdle();
    EXPECT_EQ(panel.delegate.hidden, 0);
    EXPECT_DOUBLE_EQ(panel.picker->maskBtn()->alpha(), 0);
    panel.skins.host().advanceClock(0.02);
    panel.skins.host().runUntilIdle();
    EXPECT_EQ(panel.delegate.hidden, 1);
    EXPECT_FALSE(panel.picker->view()->superview());
}

TEST(CityPicker, ConfirmWithoutACityKeepsTheStoredChoice)
{
    Panel panel;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(ValueArray { Value("a") }), "big_ima_adv_show_list");
    // No province is reported as chosen after opening, so the city wheel stays empty and confirm()
    // has no city to store. It must then leave the defaults and the seeded list alone and skip
    // confirmPickerVw, but the panel still slides out.
    panel.open();
    panel.picker->confirm();
    EXPECT_TRUE(defaults.objectForKey(LocationManager::selectedCityNameKey).isNil());
    EXPECT_FALSE(defaults.objectForKey("big_ima_adv_show_list").isNil());
    EXPECT_TRUE(panel.delegate.confirmed.empty());
    panel.skins.host().advanceClock(0.5);
    panel.skins.host().runUntilIdle();
    EXPECT_EQ(panel.delegate.hidden, 1);
}

TEST(CityPicker, LocateRemovesThePanelAtOnceOnlyWithASourceOfPositions)
{
    struct Case {
        const char* name;
        bool source;
    };
    for (const Case& c : { Case { "a source of positions", true }, Case { "none", false } }) {
        SCOPED_TRACE(c.name);
        Panel panel;
        // The provider must be in place before the button is tapped, because the tap is where the
        // picker decides between locating and showing the alert.
        if (c.source)
            World::current().setService<LocationProvider>(std::make_shared<ScriptedLocationProvider>());
        panel.open();
        panel.skins.host().tap(*panel.skins.host().findByText("定位"));
        panel.skins.settle();
        if (c.source) {
            EXPECT_EQ(panel.delegate.hidden, 1);
            EXPECT_FALSE(panel.picker->view()->superview());
            EXPECT_FALSE(panel.picker->noPositionAlert());
        } else {
            // Nothing would ever be found: the panel stays for a choice
            // on the wheels and says why.
            EXPECT_EQ(panel.delegate.hidden, 0);
            EXPECT_TRUE(panel.picker->view()->superview());
            ASSERT_TRUE(panel.picker->noPositionAlert());
            EXPECT_TRUE(panel.picker->noPositionAlert()->isVisible());
            EXPECT_EQ(panel.picker->noPositionAlert()->message(), CityPickerView::kNoPositionMessage);
            EXPECT_FALSE(LocationManager::defaultManager().locationManager());
        }
        // The location manager is not owned by the panel, so updates the tap may have started are
        // stopped here before the next case.
        LocationManager::defaultManager().stopUpdatingLocation("test");
    }
}

TEST(CityList, LocalityMatchesByNameOrPinyin)
{
    struct Case {
        const char* name;
        const char* locality;
        std::optional<std::string> stored;
    };
    // 北京市 has to match 北京 despite the extra character, and Beijing has to match the pinyin beijing
    // despite the capital. Both lead to city 10. An unknown place must leave the city name unset.
    const Case cases[] = {
        { "a name followed by 市", "北京市", "北京" },
        { "Latin letters", "Beijing", "北京" },
        { "no such city", "Lhasa", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SkinWorld skins;
        auto screen = std::make_shared<CityViewController>();
        std::vector<CityItem> cities;
        // The screen takes one flat list, so the cities of all provinces are joined in order. The
        // locality is then handed over directly, with no position looked up.
        for (const auto& province : provinces())
            cities.insert(cities.end(), province.citiesAry.begin(), province.citiesAry.end());
        screen->setCityArray(cities);
        screen->didFindLocation(c.locality);
        EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("city_name"), c.stored);
        if (c.stored) {
            EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("city_id"), 10);
        }
    }
}

// The city list screen pushed in a launched window: the header, the row
// of the located city and every city of the server.
TEST(CityList, ShowsTheLocatedCityAndAllCities)
{
    test::SkinWorld skins;
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    test::FakePeer peer;
    peer.route("/subscribe/listCities.do", test::FakeReply::json(
        R"([{"id":10,"name":"北京","pinyin":"beijing","sub_province_id":1,"sub_province":{}},)"
        R"({"id":20,"name":"广州","pinyin":"guangzhou","sub_province_id":2,"sub_province":{}}])"));
    // The peer is started before its host is read. The redirect is declared after the peer, so it
    // ends before the peer goes away.
    peer.start();
    test::ScopedServerHost host(ServerHosts::subscription, peer.host());
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("77"), "userid");
    defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
    auto navigation = std::make_shared<UINavigationController>(std::make_shared<CityViewController>());
    navigation->setNavigationBarHidden(true, false);
    skins.window().setRootViewController(navigation);
    skins.settle();
    EXPECT_TRUE(skins.host().findByText("城市选择"));
    // No position has been supplied, so the located row still shows its waiting text. 广州 below
    // appears only in the server's reply, which shows that the list was fetched.
    EXPECT_TRUE(skins.host().findByText(CityViewController::kLocating));
    EXPECT_TRUE(skins.host().findByText("广州"));
    // The manager must not go on calling a screen that ends with this test, so it is both stopped
    // and detached.
    LocationManager::defaultManager().stopUpdatingLocation("test");
    LocationManager::defaultManager().setDelegate(nullptr);
}

// The panel over the feeds home, opened by a tap on the city button.
TEST(CityPicker, ScreenshotsReadableInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        test::SkinWorld skins({}, 1368410400);
        // The skin is picked before any screen is built, so the home and the panel are both
        // created under it.
        skins.app->index = c.skin;
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        test::FakePeer peer;
        // Provinces and cities come as separate replies and are joined by sub_province_id. Cities
        // 20 and 21 both name province 2, hence the two rows expected after 广东 is chosen. The two
        // feed replies are empty, which lets the home finish loading without content.
        peer.route("/subscribe/listProvinces.do", test::FakeReply::json(
            R"([{"id":1,"name":"北京"},{"id":2,"name":"广东"}])"));
        peer.route("/subscribe/listCities.do", test::FakeReply::json(
            R"([{"id":10,"name":"北京","pinyin":"beijing","sub_province_id":1,"sub_province":{}},)"
            R"({"id":20,"name":"广州","pinyin":"guangzhou","sub_province_id":2,"sub_province":{}},)"
            R"({"id":21,"name":"深圳","pinyin":"shenzhen","sub_province_id":2,"sub_province":{}}])"));
        peer.route("/subscribe/listContentByUser3.do", test::FakeReply::json(R"({"content":[],"tags":[]})"));
        peer.route("/subscribe/listRecommendedContent.do", test::FakeReply::json("[]"));
        peer.start();
        test::ScopedServerHost host(ServerHosts::subscription, peer.host());
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("77"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        FeedViewController::registerScreen();
        CityPickerView::registerScreen();
        auto home = std::make_shared<FeedViewController>();
        auto navigation = std::make_shared<UINavigationController>(home);
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        skins.settle();
        // The button is tapped only once the home has finished loading. The guard bounds the wait,
        // so a request that never ends fails the test instead of hanging it.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !home->isLoadingData(); }, test::kHangGuard));
        skins.host().tap(*home->cityBtn());
        skins.settle();
        auto pickers = skins.host().findAll<UIPickerView>();
        ASSERT_EQ(pickers.size(), 1u);
        // The panel was opened by the app, so the test holds no picker object and reaches the row
        // callback through the wheel's own delegate.
        pickers[0]->selectRow(1, 0, false);
        pickers[0]->delegate()->pickerViewDidSelectRowInComponent(*pickers[0], 1, 0);
        skins.settle();
        EXPECT_EQ(pickers[0]->numberOfRowsInComponent(1), 2);
        EXPECT_FALSE(test::writeScreenshot(skins.host(), std::string("city_picker_") + c.name + ".png").empty());
        // The panel's buttons and the provinces and cities on its wheels.
        EXPECT_GE(test::expectAllTextReadable(skins.host(), *pickers[0]->superview()), 5);
        // Background threads are joined while the peer, the redirect and the world still exist.
        // The simulated network status is then cleared because it is set through a static call and
        // would outlast this skin's turn.
        joinTrackedThreads();
        Reachability::setSimulatedStatus(std::nullopt);
    }
}

}
}
