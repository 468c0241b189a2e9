/*
 * Drives the location, map and description screens that the schedule editor opens, through taps,
 * typing and search answers handed in by hand, and checks what each shows and what it writes back.
 * A test stores schedules, opens an editor, reaches a sub-screen through the More sheet or the
 * location button, and returns by confirm, cancel or a pop. Each step is followed by a settle,
 * because the next screen is read from the editor's navigation stack. FloatingPanel is one shared
 * instance, so a test that leaves the city panel open would hand it on to whatever runs next. The
 * last test writes screenshots per skin.
 */
#include "editor/CityListViewController.h"
#include "editor/LocationSetViewController.h"
#include "editor/MapViewController.h"
#include "editor/ScheduleNoteViewController.h"
#include "platform/foundation/World.h"
#include "platform/kits/Location.h"
#include "platform/kits/MapKit.h"
#include "platform/ui/FloatingPanel.h"
#include "platform/ui/UIAlertView.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Screenshots.h"

#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::L;
using test::topScreen;

// Helpers that act on the screen settle before they return, so a test can read the resulting state
// straight away.
class EditorSubScreensTest : public test::EditorTest {
protected:

    // Opens an entry of the editor's More sheet (one calendar: 1 location,
    // 3 description).
    template<class Screen>
    std::shared_ptr<Screen> openFromMore(AddViewController& editor, int entry)
    {
        // The sheet has to be up before one of its buttons can be tapped, hence the settle between
        // the two taps. An entry the sheet does not have makes at() throw.
        host().tap(*editor.moreBtn());
        settle();
        host().tap(*editor.moreSheet()->buttons().at(static_cast<std::size_t>(entry)));
        settle();
        return topScreen<Screen>(editor);
    }

    // Stores schedules with these locations in the default calendar.
    void storeLocations(const std::vector<std::string>& locations)
    {
        // One schedule per location, stored in the given order; the tests compare the suggestion
        // rows in that same order.
        for (const auto& location : locations)
            storeSchedule([&](Schedule& s) { s.location = location; });
    }

    // The texts of the rows the table shows.
    static std::vector<std::string> rowTexts(UITableView& table)
    {
        // Layout comes first so that the cells exist when they are asked for. A row without a cell
        // adds a placeholder, which keeps one text per row and makes the mismatch readable.
        // Section 0 alone is read.
        table.layoutIfNeeded();
        std::vector<std::string> texts;
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
            texts.push_back(cell ? cell->textLabel()->text() : "<no cell>");
        }
        return texts;
    }

    // Empties a field by focusing it and pressing backspace once per character. The count is in
    // characters, not bytes: "旧地点" takes 3 although it is 9 bytes in UTF-8. With 0 it just gives
    // the field focus.
    void clearField(UIView& field, std::size_t characters)
    {
        host().tap(field);
        for (std::size_t i = 0; i < characters; ++i)
            host().pressBackspace();
        settle();
    }

    // Looks the city up in the same table the application uses, so expectations need no copied
    // numbers. An unknown name records a failure and returns a zero coordinate, because a fatal
    // assertion cannot be used in a function that returns a value.
    static CLLocationCoordinate2D cityCoordinate(const std::string& name)
    {
        for (const auto& city : World::current().service<CityTable>().cities()) {
            if (city.name == name)
                return city.coordinate;
        }
        ADD_FAILURE() << "no city " << name;
        return {};
    }

    // Titles come in the order the map holds its annotations, so a comparison checks order and
    // number as well as names.
    static std::vector<std::string> pinTitles(const MKMapView& map)
    {
        std::vector<std::string> titles;
        for (const auto& annotation : map.annotations())
            titles.push_back(annotation->title);
        return titles;
    }

    // The map of a schedule at "州" (several cities in the table): the
    // appearance search shows the city panel, which is closed before the
    // case hands the screen its own answers.
    std::shared_ptr<MapViewController> openMap(AddViewController& editor)
    {
        // The tap reaches the map only if the editor has a location, since the button is hidden
        // for an empty one.
        host().tap(*editor.locationBtn());
        settle();
        auto map = topScreen<MapViewController>(editor);
        if (map)
            FloatingPanel::sharedInstance().dismissAnimated(false);
        settle();
        return map;
    }

    // Stores a new schedule on each call, so repeated calls in a loop do not share a schedule.
    std::shared_ptr<AddViewController> openEditorAt(const std::string& location)
    {
        return openSchedule(storeSchedule([&](Schedule& s) { s.location = location; }));
    }
};

// ---- Location -----------------------------------------------------------------

TEST_F(EditorSubScreensTest, TheLocationListNarrowsToTheLocationsHoldingTheTypedText)
{
    storeLocations({ "ABC大厦", "XYZ hall", "三楼A区", "北京西站" });
    // A deleted schedule's location is never offered.
    std::uint64_t gone = addCalendar("已删除", Calendar::kAccessOwner);
    // The shaping function runs after the defaults are filled in, so this calendar replaces the
    // default one.
    storeSchedule([&](Schedule& s) {
        s.calendarId = gone;
        s.location = "Atlantis";
    });
    ASSERT_TRUE(store().updateScheduleSyncState(std::string("D"), 0, gone));

    struct Case {
        std::string name;
        std::string typed;
        std::vector<std::string> rows;
    };
    // Matching is by substring and respects case. "A" finds "ABC大厦" and "三楼A区" but not "XYZ hall",
    // whose single a is small; "a" finds just that one. Rows keep the stored order.
    const std::vector<Case> cases {
        { "empty field lists all", "", { "ABC大厦", "XYZ hall", "三楼A区", "北京西站" } },
        { "capital A", "A", { "ABC大厦", "三楼A区" } },
        { "small a matches only small a", "a", { "XYZ hall" } },
        { "Chinese text", "西站", { "北京西站" } },
        { "nothing matches", "z", {} },
    };
    auto editor = openNew(test::localTime(2012, 12, 21, 10, 30));
    ASSERT_TRUE(editor);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openFromMore<LocationSetViewController>(*editor, 1);
        ASSERT_TRUE(screen);
        // Read before anything is typed: the full list the filter works from, still without
        // "Atlantis".
        EXPECT_EQ(screen->usualLocationArr(), (std::vector<std::string> { "ABC大厦", "XYZ hall", "三楼A区", "北京西站" }));
        host().tap(*screen->locationFld());
        host().type(c.typed);
        settle();
        EXPECT_EQ(screen->locationFld()->text(), c.typed);
        EXPECT_EQ(rowTexts(*screen->navTableVw()), c.rows);
        // Leaving by cancel lets the next case open a fresh screen from the same editor, with an
        // empty field again.
        host().tap(*screen->cancelBtn());
        settle();
        EXPECT_EQ(topScreen<AddViewController>(*editor), editor);
        // Cancel writes nothing.
        EXPECT_EQ(editor->schedule()->location.value_or(""), "");
    }
}

TEST_F(EditorSubScreensTest, PickingAUsualLocationFillsTheFieldAndListsItsMatches)
{
    // Two of the three contain "会议室", so picking that row has to narrow the list from three rows
    // to two.
    storeLocations({ "三楼会议室", "会议室", "食堂" });
    auto editor = openNew(test::localTime(2012, 12, 21, 10, 30));
    ASSERT_TRUE(editor);
    auto screen = openFromMore<LocationSetViewController>(*editor, 1);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->headerVw()->titleLbl()->text(), L("Set location"));
    EXPECT_TRUE(screen->headerVw()->backBtn()->isHidden());
    host().tap(*screen->locationFld());
    ASSERT_TRUE(screen->locationFld()->isFirstResponder());
    ASSERT_EQ(rowTexts(*screen->navTableVw()), (std::vector<std::string> { "三楼会议室", "会议室", "食堂" }));

    // Row 1 is "会议室" in the list just checked.
    auto cell = screen->navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
    ASSERT_TRUE(cell);
    host().tap(*cell);
    settle();
    EXPECT_EQ(screen->locationFld()->text(), "会议室");
    // The picked text acts as a filter like typed text: "三楼会议室" contains it and stays, "食堂" drops
    // out. The field also gives up focus, which typing does not ask of it.
    EXPECT_EQ(rowTexts(*screen->navTableVw()), (std::vector<std::string> { "三楼会议室", "会议室" }));
    EXPECT_FALSE(screen->locationFld()->isFirstResponder());
}

TEST_F(EditorSubScreensTest, ConfirmingTheLocationWritesItIntoTheEditor)
{
    // erase is the number of characters to delete before typing; location is what the editor must
    // hold afterwards. "旧地点" has 3 characters, so erasing 3 leaves the field empty.
    struct Case {
        std::string name;
        std::size_t erase;
        std::string typed;
        bool confirm;
        std::string location;
    };
    const std::vector<Case> cases {
        { "typed text", 3, "二号楼", true, "二号楼" },
        { "empty field", 3, "", true, "" },
        { "cancel", 0, "隔壁", false, "旧地点" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openEditorAt("旧地点");
        ASSERT_TRUE(editor);
        // Starting hidden makes the later check meaningful: the buttons must appear because of the
        // confirm.
        ASSERT_TRUE(editor->editingButtonsVw()->isHidden());
        auto screen = openFromMore<LocationSetViewController>(*editor, 1);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->locationFld()->text(), "旧地点");
        clearField(*screen->locationFld(), c.erase);
        host().type(c.typed);
        settle();
        host().tap(c.confirm ? *screen->confirmBtn() : *screen->cancelBtn());
        settle();
        EXPECT_EQ(topScreen<AddViewController>(*editor), editor);
        EXPECT_EQ(editor->schedule()->location.value_or("<none>"), c.location);
        // Confirming counts as an edit even when the new text is empty; cancelling leaves the
        // buttons hidden.
        EXPECT_EQ(editor->editingButtonsVw()->isHidden(), !c.confirm);
        // Both sides are booleans, so this also checks that the new text is absent in the two
        // cases that do not confirm it.
        EXPECT_EQ(editor->getLocationStr().find("二号楼") != std::string::npos, c.location == "二号楼");
        // With no location there is nothing to show on a map, so the button goes away in the empty
        // case and stays in the other two.
        EXPECT_EQ(editor->locationBtn()->isHidden(), c.location.empty());
        // The next case presents its own editor over the month screen, so this one has to leave
        // first.
        editor->back();
        settle();
    }
}

TEST_F(EditorSubScreensTest, ALocationJustConfirmedOpensOnTheMapFromThePin)
{
    // The schedule is new and never saved here, so the map can get "北京" only from what the editor
    // holds after the confirm.
    auto editor = openNew(test::localTime(2012, 12, 21, 10, 30));
    ASSERT_TRUE(editor);
    auto screen = openFromMore<LocationSetViewController>(*editor, 1);
    ASSERT_TRUE(screen);
    host().tap(*screen->locationFld());
    host().type("北京");
    host().tap(*screen->confirmBtn());
    settle();
    ASSERT_FALSE(editor->locationBtn()->isHidden());
    host().tap(*editor->locationBtn());
    settle();
    auto map = topScreen<MapViewController>(*editor);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->searchStr(), "北京");
    EXPECT_EQ(pinTitles(*map->mapVw()), (std::vector<std::string> { "北京" }));
}

// ---- Map ----------------------------------------------------------------------

TEST_F(EditorSubScreensTest, TheSuggestedCitiesLeadToAPlaceSearchOrToTheCityPanel)
{
    // panelRows has three meanings: nullopt expects no panel, an empty vector expects a panel
    // without rows, and a filled one gives its rows in order.
    struct Case {
        std::string name;
        std::vector<std::string> cities;
        int error;
        std::optional<std::vector<std::string>> panelRows;
        std::vector<std::string> pins;
        bool alert;
    };
    // Three times "杭州" is one distinct city, so it is searched at once and gets a pin. "杭州", "广州",
    // "杭州" gives a panel with counts in order of first appearance, "杭州（2）" then "广州（1）". An empty
    // name still leads to the panel but gets no row. With an error code the city list is ignored,
    // as the last case shows by passing "杭州".
    const std::vector<Case> cases {
        { "one city three times", { "杭州", "杭州", "杭州" }, MKSearchErrorNone, std::nullopt, { "杭州" }, false },
        { "A, B, A", { "杭州", "广州", "杭州" }, MKSearchErrorNone,
            std::vector<std::string> { "杭州（2）", "广州（1）" }, {}, false },
        { "a city and an empty name", { "杭州", "" }, MKSearchErrorNone, std::vector<std::string> { "杭州（1）" }, {},
            false },
        { "no cities", {}, MKSearchErrorNone, std::vector<std::string> {}, {}, false },
        { "nothing found", {}, MKSearchErrorResultNotFound, std::nullopt, {}, true },
        { "another error", { "杭州" }, 3, std::nullopt, {}, false },
    };
    auto editor = openEditorAt("州");
    ASSERT_TRUE(editor);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The editor is shared by the cases, but each gets a new map screen, so pins and alerts do
        // not carry over.
        auto map = openMap(*editor);
        ASSERT_TRUE(map);
        // Both must hold before the answer is given, or a panel or pin from the appearance search
        // could pass for a result of the case.
        ASSERT_FALSE(FloatingPanel::sharedInstance().isShowing());
        ASSERT_TRUE(map->mapVw()->annotations().empty());

        MKSuggestionResult result;
        result.cityList = c.cities;
        // Calls the search callback directly in place of the kit. The settle then gives the
        // follow-up place search for a single city time to drop its pin.
        map->onGetSuggestionResult(result, c.error);
        settle();

        auto& panel = FloatingPanel::sharedInstance();
        EXPECT_EQ(panel.isShowing(), c.panelRows.has_value());
        if (c.panelRows) {
            // Without a panel the cast gets a null pointer and the assertion below reports it, so
            // a wrong state ends the test instead of being dereferenced.
            auto list = std::dynamic_pointer_cast<CityListViewController>(
                panel.isShowing() ? panel.navigationController()->topViewController() : nullptr);
            ASSERT_TRUE(list);
            EXPECT_EQ(list->cityArr(), *c.panelRows);
            EXPECT_EQ(rowTexts(*list->tableView()), *c.panelRows);
            auto title = std::dynamic_pointer_cast<UILabel>(list->navigationItem().titleView);
            ASSERT_TRUE(title);
            EXPECT_EQ(title->text(), CityListViewController::kTitle);
            // The panel is shared and would otherwise still be showing when the next case opens
            // its map.
            panel.dismissAnimated(false);
        }
        EXPECT_EQ(pinTitles(*map->mapVw()), c.pins);
        EXPECT_EQ(map->shownAlert() != nullptr, c.alert);
        if (c.alert) {
            EXPECT_EQ(map->shownAlert()->title(), "提示");
            EXPECT_EQ(map->shownAlert()->message(), "搜索结果未找到");
            EXPECT_EQ(map->shownAlert()->buttonTitleAtIndex(0), "确定");
            // Closes the alert through its button before the map screen is popped.
            host().tap(*map->shownAlert()->buttons().at(0));
        }
        // Back to the editor, where the next openMap looks for the location button.
        editor->navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(EditorSubScreensTest, ACityFromThePanelIsSearchedAndThePanelCloses)
{
    auto editor = openEditorAt("州");
    ASSERT_TRUE(editor);
    // Does openMap's steps by hand, because openMap closes the panel this test needs.
    host().tap(*editor->locationBtn());
    settle();
    auto map = topScreen<MapViewController>(*editor);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->headerVw()->titleLbl()->text(), "州");
    // The appearance search finds several cities in the table.
    auto& panel = FloatingPanel::sharedInstance();
    ASSERT_TRUE(panel.isShowing());
    auto list = map->cityList();
    ASSERT_TRUE(list);
    // suggestCityArr holds plain names and cityArr the labels with counts; both use the same
    // index, so the position of "杭州" is also its row. The label check below confirms that.
    auto it = std::find(map->suggestCityArr().begin(), map->suggestCityArr().end(), "杭州");
    ASSERT_NE(it, map->suggestCityArr().end());
    auto index = static_cast<int>(it - map->suggestCityArr().begin());
    EXPECT_EQ(list->cityArr().at(static_cast<std::size_t>(index)), "杭州（1）");

    // A table makes cells for rows in view, so the row is scrolled in and laid out before its cell
    // is requested.
    list->tableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(index, 0), UITableViewScrollPosition::Middle, false);
    list->tableView()->layoutIfNeeded();
    auto cell = list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(index, 0));
    ASSERT_TRUE(cell);
    host().tap(*cell);
    settle();
    EXPECT_FALSE(panel.isShowing());
    // The pin bears the plain name, which shows that the search used "杭州" and not the label
    // "杭州（1）".
    EXPECT_EQ(pinTitles(*map->mapVw()), (std::vector<std::string> { "杭州" }));
}

TEST_F(EditorSubScreensTest, PlacesDropPinsThatStayAndTheMapCentresOnTheFirst)
{
    auto editor = openEditorAt("州");
    ASSERT_TRUE(editor);
    auto map = openMap(*editor);
    ASSERT_TRUE(map);
    // Builds one result page of count places with distinct titles and positions. The base shifts
    // the latitude: places(12, 0) starts at 30, 120 and places(3, 100) at 31, 120, so the two
    // first places can be told apart by the map centre. Since base is a double, a title reads like
    // "地点100.000000".
    auto places = [](int count, double base) {
        MKPoiResult page;
        for (int i = 0; i < count; ++i)
            page.poiInfoList.push_back({ "地点" + std::to_string(base + i), "", { 30 + base / 100 + i * 0.01, 120 + i * 0.01 } });
        return std::vector<MKPoiResult> { page };
    };
    // The cases run on one map and build on each other, so their order matters: pins is the
    // running total, not the number a case adds. An empty centre means that the map must not move.
    struct Case {
        std::string name;
        std::vector<MKPoiResult> results;
        int error;
        std::size_t pins;
        std::optional<CLLocationCoordinate2D> centre;
        bool alert;
    };
    auto twelve = places(12, 0);
    auto three = places(3, 100);
    // 12 places, then 3 more, make 15; nothing after that may add or remove a pin. The "another
    // error" case passes twelve real places to show that the error code wins over the results. The
    // case that raises the alert is last, as nothing here closes it.
    const std::vector<Case> cases {
        { "twelve places", twelve, MKSearchErrorNone, 12, twelve[0].poiInfoList[0].coordinate, false },
        { "a second result adds", three, MKSearchErrorNone, 15, three[0].poiInfoList[0].coordinate, false },
        { "no results", {}, MKSearchErrorNone, 15, std::nullopt, false },
        { "a first result without places", { MKPoiResult {} }, MKSearchErrorNone, 15, std::nullopt, false },
        { "another error", twelve, 7, 15, std::nullopt, false },
        { "nothing found", {}, MKSearchErrorResultNotFound, 15, std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the centre may have been moved by the one before.
        CLLocationCoordinate2D before = map->mapVw()->centerCoordinate();
        map->onGetPoiResult(c.results, MKSearch::poiResultType, c.error);
        settle();
        EXPECT_EQ(map->mapVw()->annotations().size(), c.pins);
        CLLocationCoordinate2D centre = map->mapVw()->centerCoordinate();
        CLLocationCoordinate2D expected = c.centre.value_or(before);
        EXPECT_DOUBLE_EQ(centre.latitude, expected.latitude);
        EXPECT_DOUBLE_EQ(centre.longitude, expected.longitude);
        EXPECT_EQ(map->shownAlert() != nullptr, c.alert);
    }
    // Checks the view behind each of the 15 pins, those from both results alike.
    for (const auto& annotation : map->mapVw()->annotations()) {
        auto pin = std::dynamic_pointer_cast<MKPinAnnotationView>(map->mapVw()->viewForAnnotation(*annotation));
        ASSERT_TRUE(pin);
        EXPECT_EQ(pin->reuseIdentifier(), MapViewController::kAnnotationViewID);
        EXPECT_EQ(pin->pinColor(), MKPinAnnotationColorRed);
        EXPECT_TRUE(pin->animatesDrop());
        EXPECT_TRUE(pin->canShowCallout());
        // Raises the view by half its height so that its bottom edge, not its middle, sits on the
        // coordinate: a view 40 points high is moved up by 20.
        EXPECT_EQ(pin->centerOffset(), CGPointMake(0, -pin->frame().size.height / 2));
        EXPECT_EQ(pin->annotation(), annotation);
    }
}

TEST_F(EditorSubScreensTest, TheRealKitShowsBeijingAtTheCityTablesCoordinates)
{
    auto editor = openEditorAt("北京");
    ASSERT_TRUE(editor);
    // No answer is handed in here; the map screen's own search on appearing has to supply the pin.
    // "北京" leads straight to it without the city panel, unlike "州".
    host().tap(*editor->locationBtn());
    settle();
    auto map = topScreen<MapViewController>(*editor);
    ASSERT_TRUE(map);
    EXPECT_FALSE(FloatingPanel::sharedInstance().isShowing());
    auto annotations = map->mapVw()->annotations();
    ASSERT_EQ(annotations.size(), 1u);
    CLLocationCoordinate2D beijing = cityCoordinate("北京");
    EXPECT_EQ(annotations[0]->title, "北京");
    EXPECT_DOUBLE_EQ(annotations[0]->coordinate.latitude, beijing.latitude);
    EXPECT_DOUBLE_EQ(annotations[0]->coordinate.longitude, beijing.longitude);
    EXPECT_DOUBLE_EQ(map->mapVw()->centerCoordinate().latitude, beijing.latitude);
    EXPECT_TRUE(map->mapVw()->showsUserLocation());

    // Coming into view again searches again; the earlier pin stays.
    editor->navigationController()->pushViewController(std::make_shared<UIViewController>(), false);
    settle();
    editor->navigationController()->popViewControllerAnimated(false);
    settle();
    // Each appearance drops its own pin and old ones are not removed, so two appearances make two.
    EXPECT_EQ(map->mapVw()->annotations().size(), 2u);
}

TEST_F(EditorSubScreensTest, AnAnswerAfterTheMapScreenWentReachesNothing)
{
    auto editor = openEditorAt("北京");
    ASSERT_TRUE(editor);
    host().tap(*editor->locationBtn());
    settle();
    // Held weakly so that the test does not keep the screen alive; popping it must be enough to
    // destroy it.
    std::weak_ptr<MapViewController> gone = topScreen<MapViewController>(*editor);
    std::shared_ptr<MKMapView> mapView;
    {
        auto map = gone.lock();
        ASSERT_TRUE(map);
        // The map view is held strongly on purpose, so it outlives its screen and can be examined
        // afterwards.
        mapView = map->mapVw();
        // Both searches are started and the screen is popped without a settle between, so the
        // answers are still due when it goes.
        ASSERT_TRUE(map->search()->suggestionSearch("北京"));
        ASSERT_TRUE(map->search()->poiSearchInCity("北京", "北京", 0));
        editor->navigationController()->popViewControllerAnimated(false);
    }
    // Comes after the inner scope, which released the last local reference, and before the settle
    // that lets the answers arrive.
    ASSERT_TRUE(gone.expired());
    std::size_t pins = mapView->annotations().size();
    settle();
    // The answers found no screen (AddressSanitizer watches the memory),
    // and a map view that outlived the screen asks it nothing.
    EXPECT_EQ(mapView->delegate(), nullptr);
    EXPECT_EQ(mapView->annotations().size(), pins);
    // Adding a pin is when a map asks its delegate for a view, so this would reach the destroyed
    // screen if the delegate were still set.
    mapView->addAnnotation(std::make_shared<MKPointAnnotation>());
    EXPECT_EQ(mapView->annotations().size(), pins + 1);
}

TEST_F(EditorSubScreensTest, ACityPanelThatOutlivesTheMapScreenReachesNothing)
{
    auto editor = openEditorAt("州");
    ASSERT_TRUE(editor);
    host().tap(*editor->locationBtn());
    settle();
    std::weak_ptr<MapViewController> gone = topScreen<MapViewController>(*editor);
    auto& panel = FloatingPanel::sharedInstance();
    ASSERT_TRUE(panel.isShowing());
    // A strong reference to the list, while the map screen that serves as its delegate is held
    // weakly.
    auto list = std::dynamic_pointer_cast<CityListViewController>(panel.navigationController()->topViewController());
    ASSERT_TRUE(list);
    editor->navigationController()->popViewControllerAnimated(false);
    ASSERT_TRUE(gone.expired());
    // The list must not keep or point to the screen it reports to; its delegate reads as null once
    // the screen is gone.
    EXPECT_EQ(list->delegate(), nullptr);
    list->tableView()->layoutIfNeeded();
    auto cell = list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(cell);
    host().tap(*cell);
    settle();
    // Closing the panel is the map screen's answer to a picked city. With no delegate the tap has
    // no effect, so the panel stays up and the test closes it itself.
    EXPECT_TRUE(panel.isShowing());
    panel.dismissAnimated(false);
}

// ---- Description --------------------------------------------------------------

TEST_F(EditorSubScreensTest, TheDescriptionKeyboardOpensOnlyForAnEmptyDescription)
{
    struct Case {
        std::string name;
        std::optional<std::string> description;
        bool keyboard;
    };
    const std::vector<Case> cases {
        { "no description", std::nullopt, true },
        { "a description", "带上材料", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openSchedule(storeSchedule([&](Schedule& s) { s.description = c.description; }));
        ASSERT_TRUE(editor);
        auto screen = openFromMore<ScheduleNoteViewController>(*editor, 3);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->headerVw()->titleLbl()->text(), L("Schedule description"));
        EXPECT_EQ(screen->descTextVw()->text(), c.description.value_or(""));
        // An empty description is there to be written, so typing can begin at once; an existing
        // one is shown without the keyboard covering it.
        EXPECT_EQ(screen->descTextVw()->isFirstResponder(), c.keyboard);
        // The keyboard pointer may be null, which counts as not shown.
        auto* keyboard = host().window().keyboard();
        EXPECT_EQ(keyboard && keyboard->isShown(), c.keyboard);
        if (c.keyboard) {
            // A 216-point keyboard leaves the text view 196 points.
            ASSERT_EQ(UIKeyboard::kHeight, 216);
            // The text view runs from 48 to 244, and the 216 points of the keyboard bring that to
            // 460.
            EXPECT_EQ(screen->descTextVw()->frame(), CGRectMake(0, 48, 320, 196));
        }
        // Called directly rather than tapped, to get back to the editor before it is closed in
        // turn.
        screen->cancel();
        settle();
        editor->back();
        settle();
    }
}

TEST_F(EditorSubScreensTest, ConfirmingTheDescriptionWritesItIntoTheEditor)
{
    struct Case {
        std::string name;
        std::size_t erase;
        std::string typed;
        bool confirm;
        std::string description;
    };
    // "带上材料" has 4 characters, so each case starts from an emptied text. The cancel case deletes
    // and types too, which shows that neither change reaches the editor.
    const std::vector<Case> cases {
        { "new text", 4, "提前到", true, "提前到" },
        { "all text deleted", 4, "", true, "" },
        { "cancel", 4, "别存", false, "带上材料" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openSchedule(storeSchedule([](Schedule& s) { s.description = "带上材料"; }));
        ASSERT_TRUE(editor);
        auto screen = openFromMore<ScheduleNoteViewController>(*editor, 3);
        ASSERT_TRUE(screen);
        clearField(*screen->descTextVw(), c.erase);
        host().type(c.typed);
        settle();
        host().tap(c.confirm ? *screen->confirmBtn() : *screen->cancelBtn());
        settle();
        EXPECT_EQ(topScreen<AddViewController>(*editor), editor);
        // Unlike the location test, this accepts a missing description as well as an empty one
        // after the whole text was deleted.
        EXPECT_EQ(editor->schedule()->description.value_or(""), c.description);
        // The editing buttons appear after a confirm, also for an emptied text, and stay hidden
        // after a cancel.
        EXPECT_EQ(editor->editingButtonsVw()->isHidden(), !c.confirm);
        editor->back();
        settle();
    }
}

// ---- Both screens ---------------------------------------------------------------

TEST_F(EditorSubScreensTest, TheConfirmAndCancelButtonsFollowTheHeaderStyle)
{
    struct Case {
        std::string name;
        std::string screen;
        std::int32_t style;
    };
    const std::vector<Case> cases {
        { "location, default", "LocationSetViewController", 0 },
        { "location, friend", "LocationSetViewController", 1 },
        { "description, default", "ScheduleNoteViewController", 0 },
        { "description, friend", "ScheduleNoteViewController", 1 },
    };
    auto editor = openSchedule(storeSchedule([](Schedule& s) { s.description = "带上材料"; }));
    ASSERT_TRUE(editor);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is made by class name from the registry, not through the editor, so that the
        // test can choose the header style. The style is set before the push, so it is in place
        // when the screen first appears.
        auto screen = std::dynamic_pointer_cast<UINavViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(c.screen));
        ASSERT_TRUE(screen);
        screen->setNav_Header_Type(c.style);
        editor->navigationController()->pushViewController(screen, false);
        settle();
        // The two screens are handled through their own types to reach the buttons; if neither
        // cast succeeds both pointers stay null and the assertion below stops the test.
        std::shared_ptr<UIButton> confirm, cancel;
        if (auto location = std::dynamic_pointer_cast<LocationSetViewController>(screen)) {
            confirm = location->confirmBtn();
            cancel = location->cancelBtn();
            EXPECT_EQ(location->textFldBg()->image(), SkinManager::skinImage("Background/location_textfield_bg.png"));
            EXPECT_EQ(location->sectionBg()->image(), SkinManager::skinImage("Background/table_section_bg_20.png"));
            // Two missing images would compare equal, so the check above needs proof that there is
            // an image at all.
            EXPECT_TRUE(location->textFldBg()->image());
        } else if (auto note = std::dynamic_pointer_cast<ScheduleNoteViewController>(screen)) {
            confirm = note->confirmBtn();
            cancel = note->cancelBtn();
        }
        ASSERT_TRUE(confirm && cancel);
        bool friendStyle = c.style == 1;
        auto image = [](const char* name) { return UIImage::imageNamed(name); };
        // Style 1 uses one friend picture for both the normal and the highlighted state, while
        // style 0 takes a separate skin picture for each.
        EXPECT_EQ(confirm->imageForState(UIControlStateNormal),
            friendStyle ? image("friend_nav_confirm_btn.png") : SkinManager::navConfirmBtnImage());
        EXPECT_EQ(confirm->imageForState(UIControlStateHighlighted),
            friendStyle ? image("friend_nav_confirm_btn.png") : SkinManager::navConfirmBtnHighlightImage());
        EXPECT_EQ(cancel->imageForState(UIControlStateNormal),
            friendStyle ? image("friend_nav_cancel_btn.png") : SkinManager::navCancelBtnImage());
        EXPECT_EQ(cancel->imageForState(UIControlStateHighlighted),
            friendStyle ? image("friend_nav_cancel_btn.png") : SkinManager::navCancelBtnHighlightImage());
        // Guards the comparisons above against passing on two null images.
        EXPECT_TRUE(confirm->imageForState(UIControlStateNormal));
        EXPECT_TRUE(screen->headerVw()->backBtn()->isHidden());
        EXPECT_TRUE(HeadlessHost::isVisible(*confirm));
        // Checks that cancel returns to the editor in both styles, and leaves the stack ready for
        // the next case.
        host().tap(*cancel);
        settle();
        EXPECT_EQ(topScreen<AddViewController>(*editor), editor);
    }
}

// ---- Pictures -----------------------------------------------------------------

TEST_F(EditorSubScreensTest, WritesPicturesOfTheLocationMapAndDescriptionScreens)
{
    // Three of these contain "会议", so the filtered picture shows three rows and leaves out "食堂".
    storeLocations({ "三楼会议室", "会议室", "食堂", "二号楼会议室" });
    for (const auto& skin : test::kWhiteAndPink) {
        // The skin is switched before an editor is opened, so the screens in the picture are
        // created under it.
        app().setSkinIndex(skin.skin);
        // show takes an open editor to the state to be pictured and leaves it there; the loop
        // below takes the picture and cleans up.
        struct Case {
            std::string file;
            std::function<void(AddViewController&)> show;
        };
        const std::vector<Case> cases {
            { "location_filtered", [&](AddViewController& editor) {
                 auto screen = openFromMore<LocationSetViewController>(editor, 1);
                 ASSERT_TRUE(screen);
                 // The stored location "州" is a single character, so one backspace empties the
                 // field.
                 clearField(*screen->locationFld(), 1);
                 host().type("会议");
                 settle();
             } },
            { "map_pins", [&](AddViewController& editor) {
                 // openMap has closed the city panel, so the picture shows the three pins handed
                 // in below and no panel.
                 auto map = openMap(editor);
                 ASSERT_TRUE(map);
                 MKPoiResult page;
                 for (const char* name : { "杭州", "苏州", "温州" })
                     page.poiInfoList.push_back({ name, name, cityCoordinate(name) });
                 map->onGetPoiResult({ page }, MKSearch::poiResultType, MKSearchErrorNone);
                 map->mapVw()->setZoomLevel(6);
                 // Selecting the first pin opens its callout, so that the picture includes one.
                 map->mapVw()->selectAnnotation(map->mapVw()->annotations().front(), false);
                 settle();
             } },
            { "map_city_panel", [&](AddViewController& editor) {
                 // Taps without openMap, since here the open city panel is the subject.
                 host().tap(*editor.locationBtn());
                 settle();
             } },
            { "description_keyboard", [&](AddViewController& editor) {
                 // The schedule has no description, so the screen opens with the keyboard up and
                 // the text can be typed without a tap.
                 auto screen = openFromMore<ScheduleNoteViewController>(editor, 3);
                 ASSERT_TRUE(screen);
                 host().type("记得带上季度报告和会议纪要");
                 settle();
             } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + "_" + skin.name);
            auto editor = openSchedule(storeSchedule([](Schedule& s) { s.location = "州"; }));
            ASSERT_TRUE(editor);
            // A failed assertion inside show leaves just that function, so the picture is still
            // written and the clean-up still runs.
            c.show(*editor);
            auto path = test::writeScreenshot(host(), c.file + "_" + skin.name + ".png");
            EXPECT_FALSE(path.empty());
            // Done for each case, as the panel is shared and would appear in later pictures. The
            // sub-screen is still on top of the editor when back() is called.
            FloatingPanel::sharedInstance().dismissAnimated(false);
            editor->back();
            settle();
        }
    }
}

}
}
