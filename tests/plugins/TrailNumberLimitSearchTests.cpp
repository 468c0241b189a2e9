/*
 * Exercises the screen on which a user picks a date and reads which tail numbers are restricted
 * that day. A helper sets up the world at a fixed time, pushes the screen, and offers the taps and
 * look-ups the tests share: opening the sheet, picking a date, and finding the alert and the note.
 * A pick either closes the sheet and changes both labels, or raises an alert and leaves everything
 * as it was. The tests build a new helper for each case, so no rule, date or alert carries over.
 * Three answers are kept apart: a pair of numbers, no restriction, and not known.
 */
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/driving_restriction/TrailNumberLimitSearchViewController.h"
#include "shell/NavHeaderView.h"
#include "tests/plugins/RestrictionTestSupport.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <string>

namespace daymark {
namespace {

using test::localTime;

// Shared by the tests with and without a rule, since the lower bound does not depend on one.
constexpr const char* kBeforeToday = "只能查询今天以后的限行尾号";

// The search screen pushed over a root screen, on Tuesday 2013-04-16 10:00,
// with the stored rotation unless told otherwise.
class RestrictionSearch {
public:
    // The order counts: skin, clock and rule are in place before the screen is made, because it
    // shows today's date and pair as soon as it opens. The member skins is built before this body
    // and provides the world whose clock is set here.
    explicit RestrictionSearch(bool withRule = true, int skin = SkinManager::White)
    {
        skins.app->index = skin;
        // The cast to a reference throws if the world runs on another kind of clock, so a wrong
        // setup fails here and not later through a changing date.
        dynamic_cast<VirtualClock&>(World::current().clock()).set(localTime(2013, 4, 16, 10).timeIntervalSince1970());
        if (withRule)
            test::storeRotation();
        navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        // The screen has a header with a back button of its own, so the system's bar is switched
        // off.
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        screen = std::make_shared<TrailNumberLimitSearchViewController>();
        navigation->pushViewController(screen, false);
        skins.settle();
    }

    HeadlessHost& ui() { return skins.host(); }
    std::string date() const { return screen->dateLabel()->text(); }
    std::string limit() const { return screen->limitNumberLabel()->text(); }

    // A failed assertion returns from this helper alone and not from the test, so callers check
    // the sheet again before they use it.
    void openSheet()
    {
        auto cell = screen->aTabelView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
        ASSERT_TRUE(cell);
        ui().tap(*cell);
        skins.settle();
    }
    // Opens the sheet, turns its picker to the date and confirms.
    void pick(NSDate date, bool byCover = false)
    {
        // The date is set on the picker directly; what is under test is how it is taken over.
        // Confirming and tapping the cover beside the sheet are two ways to the same check.
        openSheet();
        ASSERT_TRUE(screen->monthPickerVwCtrl());
        screen->monthPickerVwCtrl()->datePicker()->setDate(date);
        if (byCover) {
            // Above the sheet, on the cover.
            CGRect cover = screen->coverButton()->convertRectToView(screen->coverButton()->bounds(), nullptr);
            ui().tap(CGPointMake(cover.origin.x + 160, cover.origin.y + 60));
        } else {
            ui().tap(*screen->monthPickerVwCtrl()->confirmBBItm()->barView());
        }
        skins.settle();
    }
    // The sheet on screen, slid all the way up.
    bool sheetShown() const
    {
        // Being in the view tree is not enough, as the sheet is also there while it slides. At
        // rest its bottom edge is at 460, so a sheet 260 high, for example, would have its top at
        // 200.
        auto sheet = screen->monthPickerVwCtrl();
        if (!sheet || sheet->view()->superview() != screen->view().get())
            return false;
        return sheet->view()->frame().origin.y == 460 - sheet->view()->frame().size.height;
    }
    std::shared_ptr<UIAlertView> alert()
    {
        // Visible alerts alone count; null means that none is on screen.
        for (const auto& shown : ui().findAll<UIAlertView>()) {
            if (HeadlessHost::isVisible(*shown))
                return shown;
        }
        return nullptr;
    }
    std::string note()
    {
        // The note is recognised by its opening word, as the search runs over all labels in the
        // interface. An empty string means that no such label is visible.
        for (const auto& label : ui().findAll<UILabel>()) {
            if (label->text().starts_with("说明") && HeadlessHost::isVisible(*label))
                return label->text();
        }
        return {};
    }

    // Declared first and so destroyed last: the navigation controller and the screen are released
    // while their world still exists.
    test::SkinWorld skins;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<TrailNumberLimitSearchViewController> screen;
};

// 16 April 2013 is a Tuesday, hence the pair 2 and 7. The last date in the note is that of the
// stored rule.
TEST(TrailNumberLimitSearch, OpensOnTodayWithTheNoteAndTheSheetStartsAtToday)
{
    RestrictionSearch s;
    EXPECT_EQ(s.date(), "2013年04月16日");
    EXPECT_EQ(s.limit(), "2 . 7");
    EXPECT_EQ(s.note(), "说明\n1.仅限北京地区查询;\n2.查询日期区间,即日-2013年07月07日。");
    EXPECT_TRUE(s.screen->coverButton()->isHidden());
    EXPECT_FALSE(s.screen->monthPickerVwCtrl());

    s.openSheet();
    ASSERT_TRUE(s.sheetShown());
    auto sheet = s.screen->monthPickerVwCtrl();
    EXPECT_EQ(sheet->view()->tag(), TrailNumberLimitSearchViewController::kPickerViewTag);
    // Midnight and not 10:00, the time on the clock: the picker starts on the day and carries no
    // time.
    EXPECT_EQ(sheet->datePicker()->date(), localTime(2013, 4, 16));
    EXPECT_FALSE(s.screen->coverButton()->isHidden());
    EXPECT_TRUE(CGRectEqualToRect(s.screen->coverButton()->frame(), TrailNumberLimitSearchViewController::kCoverFrame));

    // Cancel slides the sheet away and lets it go.
    s.ui().tap(*sheet->cancelBBItm()->barView());
    // The local pointer keeps the sheet alive after the screen has let it go, so that its missing
    // superview can still be checked.
    s.skins.settle();
    EXPECT_FALSE(s.screen->monthPickerVwCtrl());
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_TRUE(s.screen->coverButton()->isHidden());
    EXPECT_EQ(s.date(), "2013年04月16日");
}

// The range is judged by whole days. Midnight today is accepted although the clock says 10:00, and
// 23:59 yesterday is refused. At the far end the rule stops at 20:00 on 7 July, yet 23:59 that day
// still passes and 8 July does not.
TEST(TrailNumberLimitSearch, PickedDatesInRangeShowTheirPairOutOfRangeAlertAndKeepTheSheet)
{
    const char* afterEnd = "只能查询2013年07月07日以前的限行尾号";
    struct Case {
        const char* name;
        NSDate picked;
        bool byCover;
        const char* alert; // nullptr: accepted
        const char* date;
        const char* limit;
    };
    // After a refusal the labels still read 16 April and "2 . 7", the values from opening, which
    // shows that the refused date was not taken over even in part. Accepted days without a pair
    // read "不限行".
    const Case cases[] = {
        { "today", localTime(2013, 4, 16), false, nullptr, "2013年04月16日", "2 . 7" },
        { "Friday", localTime(2013, 4, 19), false, nullptr, "2013年04月19日", "5 . 0" },
        { "Thursday after the holiday", localTime(2013, 5, 2), false, nullptr, "2013年05月02日", "4 . 9" },
        { "exception Wednesday", localTime(2013, 5, 1), false, nullptr, "2013年05月01日", "不限行" },
        { "Saturday without a pair", localTime(2013, 4, 20), false, nullptr, "2013年04月20日", "不限行" },
        { "Sunday", localTime(2013, 4, 21), false, nullptr, "2013年04月21日", "不限行" },
        { "last day of the rule", localTime(2013, 7, 7), false, nullptr, "2013年07月07日", "不限行" },
        { "the rule's end itself", localTime(2013, 7, 7, 20), false, nullptr, "2013年07月07日", "不限行" },
        // The rule names dates: its last date holds to the day's end.
        { "a minute after the end's moment", localTime(2013, 7, 7, 20, 1), false, nullptr, "2013年07月07日", "不限行" },
        { "the last minute of the last date", localTime(2013, 7, 7, 23, 59), false, nullptr, "2013年07月07日",
            "不限行" },
        { "the day after", localTime(2013, 7, 8), false, afterEnd, "2013年04月16日", "2 . 7" },
        { "yesterday", localTime(2013, 4, 15, 23, 59), false, kBeforeToday, "2013年04月16日", "2 . 7" },
        { "cover, in range", localTime(2013, 4, 19), true, nullptr, "2013年04月19日", "5 . 0" },
        { "cover, after the end", localTime(2013, 7, 8), true, afterEnd, "2013年04月16日", "2 . 7" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestrictionSearch s;
        s.pick(c.picked, c.byCover);
        auto alert = s.alert();
        if (c.alert) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "提示");
            EXPECT_EQ(alert->message(), c.alert);
            // The sheet and its cover stay, so that another date can be picked at once.
            EXPECT_TRUE(s.sheetShown());
            EXPECT_FALSE(s.screen->coverButton()->isHidden());
        } else {
            EXPECT_FALSE(alert);
            EXPECT_FALSE(s.screen->monthPickerVwCtrl());
            EXPECT_TRUE(s.screen->coverButton()->isHidden());
        }
        EXPECT_EQ(s.date(), c.date);
        EXPECT_EQ(s.limit(), c.limit);
    }
}

// Without a rule there is no last day, so a Sunday in September is accepted, while yesterday is
// still refused. Even that Sunday reads as unknown and not as free, because nothing has been
// stored that would say so.
TEST(TrailNumberLimitSearch, WithoutAnyRuleEveryDayFromTodayIsUnknownNeverFree)
{
    struct Case {
        const char* name;
        NSDate picked;
        const char* alert; // nullptr: accepted
        const char* date;
    };
    const Case cases[] = {
        { "today", localTime(2013, 4, 16), nullptr, "2013年04月16日" },
        { "late today", localTime(2013, 4, 16, 23, 59), nullptr, "2013年04月16日" },
        { "tomorrow", localTime(2013, 4, 17), nullptr, "2013年04月17日" },
        { "a Sunday months on", localTime(2013, 9, 1), nullptr, "2013年09月01日" },
        { "yesterday", localTime(2013, 4, 15), kBeforeToday, "2013年04月16日" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestrictionSearch s(false);
        EXPECT_EQ(s.note(), "说明\n1.仅限北京地区查询;\n2.暂无限行规则。");
        EXPECT_EQ(s.limit(), "限行规则未知");
        s.pick(c.picked);
        auto alert = s.alert();
        if (c.alert) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), c.alert);
            EXPECT_TRUE(s.sheetShown());
        } else {
            EXPECT_FALSE(alert);
            EXPECT_FALSE(s.screen->monthPickerVwCtrl());
        }
        EXPECT_EQ(s.date(), c.date);
        EXPECT_EQ(s.limit(), "限行规则未知");
    }
    // As the user sees it, in every skin.
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        RestrictionSearch s(false, skin.skin);
        // Set before the pick, so that the layout which follows measures text with the real fonts.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        s.pick(localTime(2013, 4, 18));
        EXPECT_EQ(s.limit(), "限行规则未知");
        EXPECT_FALSE(
            test::writeScreenshot(s.ui(), std::string("restriction_search_unknown_") + skin.name + ".png").empty());
        // At least four texts have to be found, so the check cannot pass on a screen that shows
        // next to nothing.
        EXPECT_GE(test::expectAllTextReadable(s.ui(), *s.screen->view()), 4);
    }
}

TEST(TrailNumberLimitSearch, ADayInRangeThatNoRuleCoversIsUnknown)
{
    // A second rule after a gap of a week: the days between are asked
    // about, and nothing is known of them.
    RestrictionSearch s;
    // The stored rule ends on 7 July and this one starts on the 15th, which leaves the 8th to the
    // 14th uncovered. The allowed range now reaches to the end of September, so a day in the gap
    // raises no alert.
    auto later = test::ruleOf("rotation-2013-q3", localTime(2013, 7, 15), localTime(2013, 9, 29, 20),
        test::kWeekdayRotation, TrailNumberLimitCase::kWeekdayRotation, {});
    // Added while the screen is already open, so the picks below give the expected answers only if
    // the rules are looked up at the time of the pick.
    ASSERT_TRUE(PluginDataManager::defaultManager().createLimitCase(*later));
    s.pick(localTime(2013, 7, 10));
    EXPECT_FALSE(s.alert());
    EXPECT_EQ(s.limit(), "限行规则未知");
    // A Tuesday under the second rule, so the pair is 2 and 7 again, as on 16 April.
    s.pick(localTime(2013, 7, 16));
    EXPECT_EQ(s.limit(), "2 . 7");
}

TEST(TrailNumberLimitSearch, BackWithTheSheetShownClosesItAndLeaves)
{
    RestrictionSearch s;
    s.openSheet();
    ASSERT_TRUE(s.sheetShown());
    auto sheet = s.screen->monthPickerVwCtrl();
    // The header stays within reach while the cover is shown, so one tap has to do two things:
    // take the sheet down and leave the screen.
    s.ui().tap(*s.screen->headerVw()->backBtn());
    s.skins.settle();
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_FALSE(s.screen->monthPickerVwCtrl());
    EXPECT_NE(s.navigation->topViewController(), s.screen);
    // The root screen alone is left, so back went a single step and nothing else stayed on the
    // stack.
    EXPECT_EQ(s.navigation->viewControllers().size(), 1U);
}

TEST(TrailNumberLimitSearch, PicturesReadInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        RestrictionSearch s(true, c.skin);
        // Measured as drawn, so that the note's three lines all show.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        // The screen was laid out with the former measurer when it was opened, so it has to settle
        // once more before the picture is taken.
        s.skins.settle();
        EXPECT_FALSE(test::writeScreenshot(s.ui(), std::string("restriction_search_") + c.name + ".png").empty());
        // The bar, the date row, the pair and the note.
        EXPECT_GE(test::expectAllTextReadable(s.ui(), *s.screen->view()), 4);
        s.openSheet();
        ASSERT_TRUE(s.sheetShown());
        EXPECT_FALSE(
            test::writeScreenshot(s.ui(), std::string("restriction_search_sheet_") + c.name + ".png").empty());
    }
}

}
}
