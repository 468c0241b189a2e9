/*
 * Puts picker wheels, a date picker, a switch, segments, a progress view and a toolbar through
 * simulated taps and drags. The fixture is itself the picker's data source and delegate: a test
 * fills rows and, if it wants fixed widths, widths, then calls picker(), and the selections told
 * to the delegate gather in selections. Drag tables run their cases on one control, so a case
 * starts from the row or date the case before it left. What a drag did is read after settle(),
 * when the wheel has come to rest on a row.
 */
#include "platform/foundation/NSCalendar.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIToolbar.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

class Pickers : public test::ControllerTest, public UIPickerViewDataSource, public UIPickerViewDelegate {
protected:
    int numberOfComponentsInPickerView(UIPickerView&) override { return static_cast<int>(rows.size()); }
    int pickerViewNumberOfRowsInComponent(UIPickerView&, int component) override { return rows[component]; }
    std::string pickerViewTitleForRowForComponent(UIPickerView&, int row, int component) override
    {
        return std::to_string(component) + ":" + std::to_string(row);
    }
    // An empty widths leaves the width to the picker. Once it holds anything it needs an entry for
    // every component, as the index is not checked.
    std::optional<CGFloat> pickerViewWidthForComponent(UIPickerView&, int component) override
    {
        return widths.empty() ? std::nullopt : std::optional<CGFloat>(widths[component]);
    }
    // Stored as component then row, the reverse of the argument order, so { 1, 5 } means row 5 of
    // wheel 1.
    void pickerViewDidSelectRowInComponent(UIPickerView&, int row, int component) override
    {
        selections.push_back({ component, row });
    }

    // Lays the window out before returning, so that viewForRow() and the row sizes can be used at
    // once. Set rows and widths before the call; after a later change the picker must be told with
    // reloadAllComponents().
    std::shared_ptr<UIPickerView> picker()
    {
        auto p = std::make_shared<UIPickerView>(CGRectMake(0, 264, 320, 216));
        p->setDataSource(this);
        p->setDelegate(this);
        window().addSubview(p);
        window().layoutIfNeeded();
        return p;
    }
    // The window point at the middle of a component's wheel.
    CGPoint middleOf(UIPickerView& p, int component)
    {
        // The component must have a selected row, because the row view is used without a null
        // check. Converting to a null view gives window coordinates, which are what the host's
        // touches take.
        auto row = p.viewForRow(p.selectedRowInComponent(component), component);
        return row->convertPointToView({ row->bounds().size.width / 2, row->bounds().size.height / 2 }, nullptr);
    }

    std::vector<int> rows { 16 };
    std::vector<CGFloat> widths;
    std::vector<std::pair<int, int>> selections;
};

TEST_F(Pickers, DragByTwoRowsSelectsTwoOnAfterSnapping)
{
    rows = { 10, 30, 6 };
    widths = { 80, 80, 60 };
    auto p = picker();
    p->selectRow(3, 1, false);
    EXPECT_EQ(p->selectedRowInComponent(1), 3);
    EXPECT_TRUE(selections.empty()) << "selection by call is not told";
    EXPECT_EQ(p->rowSizeForComponent(1).width, 80);

    struct Case {
        const char* name;
        CGFloat rowsDragged; // up is positive: later rows come to the band
        int expected;
    };
    // The cases follow on from one another, starting at row 3: 3 + 2 = 5, then 5 + 1.7 = 6.7 snaps
    // to 7, 7 - 4 = 3, and 3 - 20 is held at 0. Reordering them changes the expected rows.
    const Case cases[] = {
        { "two rows up", 2, 5 },
        { "a little short of two rows", 1.7, 7 },
        { "four rows down", -4, 3 },
        { "past the top stops at row 0", -20, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selections.clear();
        CGPoint from = middleOf(*p, 1);
        // Screen y grows downwards, so a positive count is subtracted to move the finger up.
        host().drag(from, { from.x, from.y - c.rowsDragged * UIPickerView::kDefaultRowHeight });
        settle();
        EXPECT_EQ(p->selectedRowInComponent(1), c.expected);
        // One entry for a whole drag: the rows that pass through the band on the way are not told.
        EXPECT_EQ(selections, (std::vector<std::pair<int, int>> { { 1, c.expected } }));
        EXPECT_EQ(p->selectedRowInComponent(0), 0) << "other wheels stay";
    }
    // The row in the band is the selected one.
    auto band = p->convertPointToView({ 160, 108 }, nullptr);
    // The last case left wheel 1 at row 0. The band is half way down the 216-point picker, at 108;
    // x comes from the wheel itself, since 160 need not lie over wheel 1.
    auto row = p->viewForRow(0, 1);
    EXPECT_TRUE(CGRectContainsPoint(row->convertRectToView(row->bounds(), nullptr), { middleOf(*p, 1).x, band.y }));

    rows = { 4, 2, 1 };
    p->reloadAllComponents();
    EXPECT_EQ(p->numberOfRowsInComponent(1), 2);
    EXPECT_EQ(p->selectedRowInComponent(1), 0);
    // With no components the picker must answer -1 by itself; asking the data source would index
    // an empty vector.
    rows = {};
    p->reloadAllComponents();
    EXPECT_EQ(p->numberOfComponents(), 0);
    EXPECT_EQ(p->selectedRowInComponent(0), -1);
}

TEST_F(Pickers, DatePickerKeepsToItsMinimum)
{
    NSCalendar calendar = NSCalendar::currentCalendar();
    NSDateComponents today;
    today.year = 2026, today.month = 3, today.day = 10;
    NSDate minimum = calendar.dateFromComponents(today);
    auto dp = std::make_shared<UIDatePicker>(CGRectMake(0, 264, 320, 216));
    dp->setDatePickerMode(UIDatePickerMode::Date);
    dp->setMinimumDate(minimum);
    // Two days and an hour past the minimum, so the date starts on the 12th with room to move both
    // ways.
    dp->setDate(minimum.dateByAddingTimeInterval(2 * 86400 + 3600));
    window().addSubview(dp);
    window().layoutIfNeeded();
    std::vector<NSDate> changes;
    dp->addTarget(this, [&](UIControl& c) { changes.push_back(static_cast<UIDatePicker&>(c).date()); },
        UIControlEventValueChanged);

    auto dayOf = [&](NSDate d) {
        auto c = calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, d);
        return std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
    };
    EXPECT_EQ(dayOf(dp->date()), "2026-3-12");
    // Component 2 is the day wheel and its rows count from 0, so the 12th is row 11. Components 0
    // and 1 are year and month, as the cases below use them.
    EXPECT_EQ(dp->pickerView().selectedRowInComponent(2), 11);

    struct Case {
        const char* name;
        int component;
        CGFloat rows;
        std::string day;
    };
    // Each case moves on from the date kept before it: 12 + 3 = 15; 15 - 8 = 7 is under the
    // minimum and becomes 10; February 10 goes back to March 10; one year on is 2027-3-10.
    const Case cases[] = {
        { "a later day is taken", 2, 3, "2026-3-15" },
        { "a day before the minimum turns back to it", 2, -8, "2026-3-10" },
        { "an earlier month turns back too", 1, -1, "2026-3-10" },
        { "a later year is taken", 0, 1, "2027-3-10" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        auto& wheels = dp->pickerView();
        auto row = wheels.viewForRow(wheels.selectedRowInComponent(c.component), c.component);
        CGPoint from = row->convertPointToView({ row->bounds().size.width / 2, row->bounds().size.height / 2 }, nullptr);
        host().drag(from, { from.x, from.y - c.rows * UIPickerView::kDefaultRowHeight });
        settle();
        // Turning back to the minimum must not send a second event. The size is asserted because
        // changes[0] is read next.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(dayOf(changes[0]), c.day);
        EXPECT_EQ(dayOf(dp->date()), c.day);
        EXPECT_GE(dp->date(), minimum);
        auto shown = calendar.components(NSDayCalendarUnit, dp->date()).day;
        // In the second case the day wheel was dragged to row 6, for the 7th, and has to come back
        // to row 9.
        EXPECT_EQ(wheels.selectedRowInComponent(2), shown - 1) << "the wheels show the date kept";
    }

    dp->setDate(minimum.dateByAddingTimeInterval(-86400 * 40));
    EXPECT_EQ(dp->date(), minimum) << "set below the minimum";
}

TEST_F(Pickers, SmallControlsSendValueChanged)
{
    auto toggle = std::make_shared<UISwitch>(CGRectMake(200, 100, 0, 0));
    auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string> { "阳历", "农历" });
    segments->setFrame(CGRectMake(20, 200, 200, 30));
    segments->setSelectedSegmentIndex(0);
    window().addSubview(toggle);
    window().addSubview(segments);
    std::vector<std::string> events;
    toggle->addTarget(this, [&](UIControl& c) { events.push_back(static_cast<UISwitch&>(c).isOn() ? "on" : "off"); },
        UIControlEventValueChanged);
    segments->addTarget(this,
        [&](UIControl& c) { events.push_back("segment " + std::to_string(static_cast<UISegmentedControl&>(c).selectedSegmentIndex())); },
        UIControlEventValueChanged);

    host().tap(*toggle);
    settle();
    EXPECT_EQ(toggle->knobPosition(), 1);
    // Switching by call sends no event, which is why the expected list has "on" and no "off".
    toggle->setOn(false, true);
    // The control spans x 20 to 220 in two halves, so 170 falls in the second segment and 60 in
    // the first; 215 is the middle of its height.
    host().tap({ 170, 215 });
    host().tap({ 170, 215 }); // the selected one again: no change
    host().tap({ 60, 215 });
    EXPECT_EQ(events, (std::vector<std::string> { "on", "segment 1", "segment 0" }));
    EXPECT_FALSE(toggle->isOn());
    // Seven is past the two segments and reads back as no segment, not as the last one.
    segments->setSelectedSegmentIndex(7);
    EXPECT_EQ(segments->selectedSegmentIndex(), UISegmentedControl::UISegmentedControlNoSegment);

    UIProgressView progress;
    // One value under the range, one inside it and one over it: they read back as 0, 0.25 and 1.
    for (float value : { -1.0f, 0.25f, 3.0f }) {
        progress.setProgress(value);
        EXPECT_EQ(progress.progress(), std::clamp(value, 0.0f, 1.0f));
    }
}

TEST_F(Pickers, ToolbarSpreadsItemsAroundFlexibleSpace)
{
    int done = 0;
    auto toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 220, 320, 44));
    auto cancel = UIBarButtonItem::initWithTitle("取消", UIBarButtonItemStyle::Bordered, nullptr);
    auto title = UIBarButtonItem::initWithTitle("选择时间", UIBarButtonItemStyle::Plain, nullptr);
    auto finish = UIBarButtonItem::initWithTitle("完成", UIBarButtonItemStyle::Done, [&](UIBarButtonItem&) { ++done; });
    // Makes a new item at every call, so that the two gaps are separate items in the bar.
    auto space = [] { return UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr); };
    toolbar->setItems({ cancel, space(), title, space(), finish });
    window().addSubview(toolbar);
    window().layoutIfNeeded();
    CGRect left = cancel->barView()->frame(), middle = title->barView()->frame(), right = finish->barView()->frame();
    // If both spaces take equal shares, the title is off the centre at 160 by half the difference
    // between the outer buttons' widths, hence the tolerance of 25.
    EXPECT_LT(left.origin.x, 20);
    EXPECT_GT(CGRectGetMaxX(right), 300);
    EXPECT_NEAR(CGRectGetMidX(middle), 160, 25);
    host().tap(*finish->barView());
    EXPECT_EQ(done, 1);
    finish->setEnabled(false);
    host().tap(*finish->barView());
    EXPECT_EQ(done, 1) << "a disabled item does nothing";
}

}
}
