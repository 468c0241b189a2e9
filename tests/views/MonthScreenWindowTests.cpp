// The month screen as it looks and costs in a window: the tiles' text, the
// rows' separators, the picker's range and the images decoded per frame.
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageDecoding.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "shell/MonthPickerViewController.h"
#include "shell/SkinManager.h"
#include "tests/support/Screenshots.h"
#include "tests/views/MonthScreenFixture.h"
#include "views/ListScheduleButton.h"
#include "views/MonthTileView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>

namespace daymark {
namespace {

using test::at;
using test::gregorian;

std::shared_ptr<UIImage> render(UIView& view, CGFloat scale)
{
    UIGraphicsBeginImageContextWithOptions(view.bounds().size, false, scale);
    view.layer().renderInContext(*UIGraphicsGetCurrentContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

CGRect grown(const CGRect& rect, CGFloat by) { return CGRectInset(rect, -by, -by); }

bool inside(const CGRect& rect, CGFloat x, CGFloat y)
{
    return x >= rect.origin.x && x <= CGRectGetMaxX(rect) && y >= rect.origin.y && y <= CGRectGetMaxY(rect);
}

const char* const kSkinNames[] = { "white", "brown", "pink" };

// Every day of two months (leap month, festivals, solar terms, two-digit
// days) in every skin at scale 1 and 2: the day number's glyphs and the
// caption's stay apart, inside the tile, and what is drawn is where the
// layout says.
TEST(MonthTileText, DayNumberAndCaptionNeverTouch)
{
    test::CalendarWorld world(test::may15th2012);
    const std::pair<int, int> months[] = { { 2012, 5 }, { 2012, 10 } };
    for (int skin = 0; skin < SkinManager::skinCount; ++skin) {
        world.app->skin = skin;
        for (CGFloat scale : { 1.0, 2.0 }) {
            for (auto [year, month] : months) {
                for (int day = 1; day <= 31; ++day) {
                    SCOPED_TRACE(std::string(kSkinNames[skin]) + " skin, scale " + std::to_string(int(scale)) + ", "
                        + std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
                    MonthTileView tile(CGRectMake(0, 0, 45, 39));
                    tile.setGregorianDate(gregorian(year, month, day));
                    auto layout = tile.textLayoutWithInk();
                    const CGRect& number = layout.dayNumberInk;
                    const CGRect& caption = layout.captionInk;
                    ASSERT_GT(number.size.height, 0);
                    ASSERT_GT(caption.size.height, 0);
                    EXPECT_LE(CGRectGetMaxY(number) + 1, caption.origin.y) << "a point of air between the lines";
                    EXPECT_GE(number.origin.y, 0);
                    EXPECT_LE(CGRectGetMaxY(caption), 39);

                    auto image = render(tile, scale);
                    ASSERT_TRUE(image);
                    // Antialiasing may reach one pixel past the outlines.
                    const CGRect numberArea = grown(number, 1 / scale);
                    const CGRect captionArea = grown(caption, 1 / scale);
                    int stray = 0, inNumber = 0, inCaption = 0;
                    for (int y = 0; y < image->pixelHeight(); ++y) {
                        for (int x = 0; x < image->pixelWidth(); ++x) {
                            if (image->colorAtPixel(x, y).alpha < 0.05)
                                continue;
                            CGFloat px = (x + 0.5) / scale, py = (y + 0.5) / scale;
                            if (inside(numberArea, px, py))
                                ++inNumber;
                            else if (inside(captionArea, px, py))
                                ++inCaption;
                            else
                                ++stray;
                        }
                    }
                    EXPECT_EQ(stray, 0);
                    EXPECT_GT(inNumber, 0);
                    EXPECT_GT(inCaption, 0);
                }
            }
        }
    }
}

// The White skin's dashed separator runs from x 8 to 311 under every row
// that has one: each 8-point step of the row holds a dash.
TEST(MonthRowSeparator, DashesRunTheWholeRow)
{
    test::CalendarWorld world(test::may15th2012);
    world.app->skin = SkinManager::White;
    for (auto type : { ListScheduleButton::kListRow, ListScheduleButton::kMonthWeekRow }) {
        SCOPED_TRACE(type);
        ListScheduleButton button(CGRectMake(0, 0, 320, 45));
        button.setShowType(type);
        auto image = render(button, 2);
        ASSERT_TRUE(image);
        const int row = 2 * 44 + 1;
        // A dash pixel differs from the row's background just above it.
        auto dash = [&](int x) {
            auto p = image->colorAtPixel(x, row);
            auto b = image->colorAtPixel(x, row - 4);
            return std::fabs(p.red - b.red) + std::fabs(p.green - b.green) + std::fabs(p.blue - b.blue)
                    + std::fabs(p.alpha - b.alpha)
                > 0.1;
        };
        int steps = 0, dashed = 0;
        for (int from = 8; from + 8 <= 311; from += 8) {
            ++steps;
            bool ink = false;
            for (int x = 2 * from; x < 2 * (from + 8); ++x)
                ink = ink || dash(x);
            dashed += ink ? 1 : 0;
        }
        EXPECT_EQ(dashed, steps);
        // Dashes with gaps between, not one line.
        int gaps = 0;
        for (int x = 2 * 8; x < 2 * 311; ++x)
            gaps += dash(x) ? 0 : 1;
        EXPECT_GT(gaps, 2 * 303 / 4);
        EXPECT_FALSE(dash(2 * 318)) << "the row ends at 311";
    }
}

// The marks of a month change come from the skin's images, decoded once:
// the frames of the slide decode nothing.
TEST(MonthGridFrames, DecodeNoImagesWhileTheMonthSlides)
{
    test::CalendarWorld world(test::may15th2012);
    auto grid = CalendarMonthView::initWithCoder(CGRectMake(0, 20, 320, 300));
    world.window().addSubview(grid);
    for (int day = 1; day <= 31; day += 2)
        grid->setDayFlag(day, 1);
    grid->reloadTileViews();
    world.settle();
    ASSERT_TRUE(world.host().snapshot());
    std::uint64_t before = imageDecodeCount();
    grid->moveNextMonth();
    for (int day = 1; day <= 30; day += 2)
        grid->setDayFlag(day, 1);
    grid->reloadTileViews();
    for (int frame = 0; frame < 12; ++frame) {
        world.host().advanceClock(1.0 / 20);
        ASSERT_TRUE(world.host().snapshot());
    }
    EXPECT_EQ(grid->currentMonthDate().month, 6);
    EXPECT_EQ(imageDecodeCount() - before, 0u);
}

using MonthPicker = test::MonthScreen;

// The picker offers the years the grid shows, and neither goes past them.
TEST_F(MonthPicker, OffersTheGridsYearsAndTheGridStopsThere)
{
    show();
    world.host().tap(*screen->monthBtn());
    world.settle();
    auto picker = screen->monthPickerVwCtrl();
    ASSERT_TRUE(picker);
    auto& wheels = picker->datePicker()->pickerView();
    EXPECT_EQ(wheels.numberOfRowsInComponent(0), CalendarMonthView::lastYear - CalendarMonthView::firstYear + 1);
    struct Case {
        const char* name;
        NSDate asked;
        int year;
        int month;
    };
    const Case cases[] = {
        { "past the last year", at(2100, 2, 1), 2050, 12 },
        { "before the first year", at(1880, 3, 1), 1901, 1 },
        { "inside", at(2049, 7, 9), 2049, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker->datePicker()->setDate(c.asked);
        CFGregorianDate shown = getGregorianDate(picker->datePicker()->date());
        EXPECT_EQ(shown.year, c.year);
        EXPECT_EQ(shown.month, c.month);
        EXPECT_EQ(wheels.selectedRowInComponent(0), c.year - CalendarMonthView::firstYear);
    }

    // A date handed to the grid directly stops at its last month too, and
    // the next-month move goes no further.
    screen->monthVw()->swichToDate(gregorian(2100, 2, 1));
    EXPECT_EQ(screen->monthVw()->currentMonthDate().year, 2050);
    EXPECT_EQ(screen->monthVw()->currentMonthDate().month, 12);
    screen->monthVw()->moveNextMonth();
    screen->monthVw()->moveNextYear();
    EXPECT_EQ(screen->monthVw()->currentMonthDate().year, 2050);
    EXPECT_EQ(screen->monthVw()->currentMonthDate().month, 12);
    picker->cancel();
    world.settle();
    waitForLoader();
}

// The month screen in each skin, and the picker open over it, kept in the
// build tree's screenshots folder.
class MonthScreenPictures : public test::MonthScreen, public ::testing::WithParamInterface<int> { };

TEST_P(MonthScreenPictures, InEachSkinAndWithThePickerOpen)
{
    const int skin = GetParam();
    world.app->skin = skin;
    world.app->holidayFlags = ValueDictionary { { "2012-05-01", Value(1) }, { "2012-05-02", Value(1) } };
    for (int day : { 8, 15, 21 }) {
        auto id = static_cast<std::uint64_t>(day);
        store.schedules[id] = test::schedule(id, day == 21 ? "项目评审" : "读书会", at(2012, 5, day, 14));
        store.addInstance(id, at(2012, 5, day, 14));
    }
    store.schedules[99] = test::schedule(99, "端午节前采购", at(2012, 5, 15), true);
    store.addInstance(99, at(2012, 5, 15));
    show();
    waitForLoader();
    auto folder = test::screenshotFolder();
    auto path = folder / (std::string("month_screen_") + kSkinNames[skin] + ".png");
    ASSERT_TRUE(world.host().writeScreenshot(path.string()));
    std::cout << "screenshot: " << std::filesystem::canonical(path).string() << "\n";

    world.host().tap(*screen->monthBtn());
    world.settle();
    auto picker = screen->monthPickerVwCtrl();
    ASSERT_TRUE(picker);
    auto shot = world.host().snapshot();
    ASSERT_TRUE(shot);
    // Each label of the toolbar has light text on the dark bar.
    struct Label {
        std::shared_ptr<UIBarButtonItem> item;
        const char* text;
    };
    const Label labels[] = {
        { picker->cancelBBItm(), "取消" },
        { picker->pickDateBBItm(), "请选择日期" },
        { picker->confirmBBItm(), "确定" },
    };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.text);
        auto button = std::dynamic_pointer_cast<UIButton>(label.item->barView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->titleForState(UIControlStateNormal), label.text);
        CGRect frame = button->convertRectToView(button->bounds(), nullptr);
        int light = 0;
        for (int y = int(frame.origin.y * 2); y < int(CGRectGetMaxY(frame) * 2); ++y)
            for (int x = int(frame.origin.x * 2); x < int(CGRectGetMaxX(frame) * 2); ++x) {
                auto c = shot->colorAtPixel(x, y);
                light += c.red > 0.8 && c.green > 0.8 && c.blue > 0.8 ? 1 : 0;
            }
        EXPECT_GT(light, 20) << "the title is drawn";
    }
    if (skin == SkinManager::White) {
        auto pickerPath = folder / "month_picker_open.png";
        ASSERT_TRUE(world.host().writeScreenshot(pickerPath.string()));
        std::cout << "screenshot: " << std::filesystem::canonical(pickerPath).string() << "\n";
    }
    picker->cancel();
    world.settle();
}

INSTANTIATE_TEST_SUITE_P(Skins, MonthScreenPictures, ::testing::Values(0, 1, 2));

}
}
