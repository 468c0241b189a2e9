/*
 * Checks the time picker alone and in the day screen. The first two tests open it on a bare view
 * with a host that counts its calls, then press its bar buttons and read its frames, dates and
 * parent view. The last test reaches it by tapping the day screen's title. Time is simulated:
 * settle() moves the clock on, so a slide is tested by how many seconds have been let pass.
 */
#include "shell/TimePickerView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIToolbar.h"
#include "tests/support/Screenshots.h"
#include "tests/views/DayScreenFixture.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::at;

// A host that counts what the picker told it.
class PickerHost : public TimePickerHost {
public:
    void confirmDatePicker(TimePickerView& picker) override
    {
        ++confirms;
        // The date is read during the call, so a test can later compare what the host saw at the
        // moment of confirming.
        picked = picker.datePicker()->date();
    }
    void cancelDeadline(TimePickerView&) override { ++deadlineCancels; }

    int confirms { 0 };
    int deadlineCancels { 0 };
    // Empty until a confirm arrives, which tells "no confirm" apart from a confirm with some date.
    std::optional<NSDate> picked;
};

class TimePicker : public ::testing::Test {
protected:
    // Opens a picker of the given type the way a screen would and waits until it has slid in. The
    // date set here is the current time of the simulated clock; a test that needs another day sets
    // it afterwards.
    std::shared_ptr<TimePickerView> open(std::int32_t type)
    {
        auto picker = TimePickerView::loadFromNib(root->bounds());
        picker->setDelegate(&host);
        picker->setType(type);
        picker->customInit();
        picker->datePicker()->setDate(NSDate::date());
        root->addSubview(picker);
        picker->animationShowPicker();
        world.settle();
        return picker;
    }

    // Declared before root, because root's initialiser adds its view to this world's window and
    // members are built in declaration order.
    test::CalendarWorld world { test::august10th2015 };
    std::shared_ptr<UIView> root = [this] {
        auto view = std::make_shared<UIView>(CGRectMake(0, 20, 320, 460));
        world.window().addSubview(view);
        return view;
    }();
    PickerHost host;
};

TEST_F(TimePicker, TheDeadlineModeOffersNoEarlierDayAndReachesTheHostsNoDeadline)
{
    struct Case {
        const char* name;
        std::int32_t type;
        bool deadline;
    };
    const Case cases[] = { { "note deadline", 100, true }, { "plain date", 0, false }, { "another host value", 3, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host object stays at the same address and only its counts restart, so each case
        // expects its own 1 or 0 and not a running total.
        host = {};
        auto picker = open(c.type);
        EXPECT_EQ(picker->datePicker()->datePickerMode(), UIDatePickerMode::Date);
        EXPECT_EQ(picker->confirmBBItm()->title(), "确定");
        EXPECT_FALSE(picker->datePicker()->maximumDate());
        // Up from below the screen: toolbar and wheels end at the bottom.
        EXPECT_EQ(CGRectGetMaxY(picker->datePicker()->frame()), 460);
        // The toolbar sits directly on the wheels: with wheels 216 points high, for instance, its
        // top would be at 460 - 44 - 216 = 200.
        EXPECT_EQ(picker->toolbar()->frame().origin.y, 460 - 44 - picker->datePicker()->frame().size.height);
        EXPECT_DOUBLE_EQ(picker->maskBtn()->alpha(), 0.5);

        // 1 August lies before the clock's 10 August. The deadline mode must pull it up to its
        // minimum date, the other types must keep it.
        picker->datePicker()->setDate(at(2015, 8, 1));
        if (c.deadline) {
            ASSERT_TRUE(picker->datePicker()->minimumDate());
            EXPECT_EQ(*picker->datePicker()->minimumDate(), at(2015, 8, 10));
            EXPECT_EQ(getDatePart(picker->datePicker()->date()), at(2015, 8, 10));
            EXPECT_EQ(picker->descBBItm()->title(), "无截止时间");
            EXPECT_EQ(picker->descBBItm()->style(), UIBarButtonItemStyle::Bordered);
        } else {
            EXPECT_FALSE(picker->datePicker()->minimumDate());
            EXPECT_EQ(getDatePart(picker->datePicker()->date()), at(2015, 8, 1));
            EXPECT_EQ(picker->descBBItm()->title(), "请选择日期");
        }
        // The same button is pressed for each type, but only the deadline type may pass it on; for
        // the others it is a plain label.
        picker->descBBItm()->trigger();
        EXPECT_EQ(host.deadlineCancels, c.deadline ? 1 : 0);
        // Also clears root for the next case, since the removal waits for the slide to end.
        picker->cancel();
        world.settle();
        EXPECT_FALSE(picker->superview());
    }
}

TEST_F(TimePicker, ConfirmLeavesItToTheHostAndCancelRemovesItAfterTheSlide)
{
    auto picker = open(0);
    picker->datePicker()->setDate(at(2015, 9, 1));
    picker->confirmBBItm()->trigger();
    // Two seconds is well past the length of the closing slide, so a picker that closed itself on
    // confirm would be gone by now.
    world.settle(2);
    EXPECT_EQ(host.confirms, 1);
    ASSERT_TRUE(host.picked);
    EXPECT_EQ(getDatePart(*host.picked), at(2015, 9, 1));
    EXPECT_EQ(picker->superview(), root.get());

    picker->cancel();
    // 0.39 and then 0.02 seconds bracket the removal at about 0.4. Just before it the mask and
    // toolbar already read their end values, 460 being the bottom edge of root, yet the picker is
    // still in the tree.
    world.settle(0.39);
    EXPECT_EQ(picker->superview(), root.get());
    EXPECT_DOUBLE_EQ(picker->maskBtn()->alpha(), 0);
    EXPECT_EQ(picker->toolbar()->frame().origin.y, 460);
    world.settle(0.02);
    EXPECT_FALSE(picker->superview());
}

// The day screen's date title opens the picker on the shown day; a confirm
// shows the picked day and slides the picker away.
TEST_F(TimePicker, TheDayScreensTitleJumpsToThePickedDay)
{
    root->removeFromSuperview();
    test::FakeStore store;
    auto screen = std::make_shared<DayViewController>();
    screen->setSources(store.sources());
    world.window().setRootViewController(screen);
    world.settle(0);
    // Moves from 10 to 11 August, so the picker's opening date proves that it takes the shown day
    // and not the clock's day.
    world.host().tap(*screen->nextBtn());
    world.host().tap(*screen->dateBtn());
    world.settle();
    auto pickers = world.host().findAll<TimePickerView>();
    ASSERT_EQ(pickers.size(), 1u);
    auto picker = pickers.front();
    EXPECT_EQ(picker->type(), 0);
    EXPECT_EQ(picker->datePicker()->date(), at(2015, 8, 11));
    EXPECT_FALSE(test::writeScreenshot(world.host(), "day_view_time_picker.png").empty());

    // The picked time is 16:00, while the screen is expected at midnight of 1 October: confirming
    // drops the time of day.
    picker->datePicker()->setDate(at(2015, 10, 1, 16));
    world.host().tap(*world.host().findByText("确定"));
    EXPECT_EQ(screen->currentDate(), at(2015, 10, 1));
    EXPECT_EQ(screen->dateBtn()->titleForState(UIControlStateNormal), "10-01  星期四");
    world.settle(1);
    EXPECT_TRUE(world.host().findAll<TimePickerView>().empty());
}

}
}
