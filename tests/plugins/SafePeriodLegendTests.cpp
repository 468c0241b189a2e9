/*
 * Checks the legend of the safe period pages, where a row opens a chooser of icons. A choice is
 * made by tapping a radio in the open group and is stored when the chooser closes, as a file name
 * in the user defaults; the legend row and the month grid then show the new picture. The helpers
 * read these places, selection() the radios, legendIcon() a row and monthIcon() a day, while
 * closeChooser() sets off the storing. Each test makes its own SafePeriodScreens and so starts
 * without a stored icon.
 */
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/safe_period/SafePeriodHelpViewController.h"
#include "plugins/safe_period/SafePeriodViewController.h"
#include "plugins/safe_period/UIRadio.h"
#include "tests/plugins/SafePeriodScreenSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace daymark {
namespace {

using test::SafePeriodScreens;

// Gives one flag per option in the group's order, so a test sees both which radio is on and that
// the others are off.
std::vector<bool> selection(const UIRadioGroup& group)
{
    std::vector<bool> selected;
    for (const auto& option : group.iconRadios())
        selected.push_back(option->radioView()->isSelected());
    return selected;
}

// Taps the dim background beside the chooser.
void closeChooser(SafePeriodScreens& s, SafePeriodHelpViewController& legend)
{
    ASSERT_TRUE(legend.dimBackground());
    // The point is given in the background's own coordinates and turned into window ones, which
    // the host taps by. The touch closes the chooser, and the closing stores the selection.
    s.skins.host().tap(legend.dimBackground()->convertPointToView({ 160, 20 }, nullptr));
    s.settle();
}

// The picture on a legend row, at the row's icon frame.
std::shared_ptr<const UIImage> legendIcon(SafePeriodHelpViewController& legend, int row)
{
    auto cell = legend.helpMenusTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
    if (!cell)
        return nullptr;
    // A cell may hold several image views; the icon is the one whose frame equals the iconFrame of
    // the row's mark. A missing cell or no match gives null.
    for (const auto& view : cell->contentView()->subviews()) {
        auto image = std::dynamic_pointer_cast<UIImageView>(view);
        if (image && image->frame() == SafePeriodHelpViewController::marks()[std::size_t(row)].iconFrame)
            return image->image();
    }
    return nullptr;
}

// The phase picture of a day of the month screen's July 2012.
std::shared_ptr<const UIImage> monthIcon(SafePeriodViewController& month, int day)
{
    // The 1st is at column 6 of row 0.
    const int index = day - 1 + 6;
    // Day 10 gives index 9 + 6 = 15, which is row 2, column 1. A cell that is null leads to an
    // empty list and so to a null picture.
    auto cell = month.gridViewViewForRowColumnInSection(*month.gridView(), index / 7, index % 7, 0);
    for (const auto& view : cell ? cell->subviews() : std::vector<std::shared_ptr<UIView>> {}) {
        if (auto image = std::dynamic_pointer_cast<UIImageView>(view))
            return image->image();
    }
    return nullptr;
}

TEST(SafePeriodLegend, TheIconInUseIsMarkedAndAChoiceShowsInTheLegendAndTheMonth)
{
    struct Case {
        const char* name;
        int row;
        int day;
        const char* inUse;
        std::size_t choice;
    };
    // With settings of 28 and 5 from 1 July, the 1st shows the menstruation picture, the 6th the
    // safe one and the 10th the fertile one. The last column is the option to pick, which has to
    // differ from the one in use.
    const Case cases[] = {
        { "safe days", SafePeriodHelpViewController::kSafeRow, 6, "sp_life_buoy.png", 1 },
        { "fertile window", SafePeriodHelpViewController::kFertileRow, 10, "ovulation_period_icon.png", 0 },
        { "menstruation", SafePeriodHelpViewController::kMenstrualRow, 1, "sp_sanitary_towel.png", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens s;
        SafePeriodScreens::storeSettings(28, 5, test::localTime(2012, 7, 1));
        auto month = s.push(std::make_shared<SafePeriodViewController>());
        const auto inUse = UIImage::imageNamed(c.inUse);
        ASSERT_TRUE(inUse);
        // Shared pointers compare by address, so these checks rely on imageNamed giving the same
        // object for the same name.
        EXPECT_EQ(monthIcon(*month, c.day), inUse);
        auto legend = s.push(std::make_shared<SafePeriodHelpViewController>());
        EXPECT_EQ(legendIcon(*legend, c.row), inUse);

        legend->showChooser(c.row);
        s.settle();
        auto group = legend->openGroup();
        ASSERT_TRUE(group && group->selectedIconRadio());
        EXPECT_EQ(group->selectedIconRadio()->radioView()->key, c.inUse) << "the chooser marks the icon in use";
        const auto options = group->iconRadios();
        ASSERT_LT(c.choice, options.size());
        const std::string chosen = options[c.choice]->radioView()->key;
        ASSERT_NE(chosen, c.inUse);
        s.tap(*options[c.choice]->radioView());
        closeChooser(s, *legend);

        const auto picture = UIImage::imageNamed(chosen);
        ASSERT_TRUE(picture);
        EXPECT_EQ(legendIcon(*legend, c.row), picture);
        // Goes back to the month screen made before the choice, so its grid has to take up the new
        // picture rather than start with it.
        s.navigation->popViewControllerAnimated(false);
        s.settle();
        EXPECT_EQ(s.top(), month);
        EXPECT_EQ(monthIcon(*month, c.day), picture);
    }
}

// The average colour of a picture's ink (its opaque pixels).
UIColor::Components inkColour(const UIImage& image)
{
    UIColor::Components sum { 0, 0, 0, 0 };
    int count = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const auto pixel = image.colorAtPixel(x, y);
            // Faint pixels, such as smoothed edges, are left out of both the sum and the count.
            if (pixel.alpha < 0.5)
                continue;
            sum.red += pixel.red;
            sum.green += pixel.green;
            sum.blue += pixel.blue;
            ++count;
        }
    }
    // With no opaque pixel the division would be by zero; the result is then zeros with alpha 0.
    return count ? UIColor::Components { sum.red / count, sum.green / count, sum.blue / count, 1 } : sum;
}

// The fertile window and the ovulation day inside it are marked with
// pictures told apart at a glance: by their colour, not only their shape.
TEST(SafePeriodLegend, TheOvulationDaysMarkStandsApartFromTheFertileWindows)
{
    SafePeriodScreens s;
    const auto& marks = SafePeriodHelpViewController::marks();
    // The rows are addressed by number below, so the captions are pinned first; a moved row stops
    // the test here.
    ASSERT_STREQ(marks[3].caption, "预测受孕期");
    ASSERT_STREQ(marks[4].caption, "预测排卵日");
    const auto window = UIImage::imageNamed(SafePeriodHelpViewController::iconInUse(3));
    const auto day = UIImage::imageNamed(SafePeriodHelpViewController::iconInUse(4));
    ASSERT_TRUE(window && day);
    const auto a = inkColour(*window);
    const auto b = inkColour(*day);
    // Sums the differences of the three channels, from 0 to 3: 0.3, 0.2 and 0.1 make 0.6 and pass,
    // 0.1 in each makes 0.3 and fails.
    const double apart = std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
    EXPECT_GE(apart, 0.4) << "rgb " << a.red << " " << a.green << " " << a.blue << " against " << b.red << " "
                          << b.green << " " << b.blue;
}

TEST(SafePeriodLegend, WithNothingStoredTheFallbackIsChosenAndStoredOnClose)
{
    SafePeriodScreens s;
    auto legend = s.push(std::make_shared<SafePeriodHelpViewController>());
    auto& defaults = NSUserDefaults::standardUserDefaults();
    ASSERT_FALSE(defaults.stringForKey("sp_red_heart"));
    legend->tableViewDidSelectRowAtIndexPath(*legend->helpMenusTableView(), NSIndexPath::indexPathForRow(1, 0));
    s.settle();
    auto group = legend->openGroup();
    ASSERT_TRUE(group);
    // The fallback of row 1 is its third option.
    EXPECT_EQ(selection(*group), (std::vector { false, false, true }));
    ASSERT_TRUE(group->selectedIconRadio());
    EXPECT_EQ(group->selectedIconRadio()->radioView()->key, "sp_red_heart.png");
    closeChooser(s, *legend);
    EXPECT_FALSE(legend->dimBackground());
    // Closing stores the fallback without a tap; the key is the name without .png, the value the
    // whole file name.
    EXPECT_EQ(defaults.stringForKey("sp_red_heart"), "sp_red_heart.png");
}

TEST(SafePeriodLegend, OptionsAreSpacedByTheGap)
{
    SafePeriodScreens s;
    auto legend = s.push(std::make_shared<SafePeriodHelpViewController>());
    struct Case {
        const char* name;
        int row;
        int gap;
    };
    const Case cases[] = { { "three options", 0, 32 }, { "five options", 3, 5 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& mark = SafePeriodHelpViewController::marks()[c.row];
        auto options = legend->loadAllOptions(mark.options);
        ASSERT_EQ(options.size(), mark.options.size());
        EXPECT_EQ(SafePeriodHelpViewController::gapForOptions(int(options.size())), c.gap);
        // Follows the layout by hand: the first option starts one gap in, at 32 for three options,
        // and the next one starts a width and a gap further on. The last has to end by 280.
        CGFloat x = c.gap;
        for (size_t i = 0; i < options.size(); ++i) {
            EXPECT_EQ(options[i]->frame().origin, CGPointMake(x, 15)) << i;
            EXPECT_EQ(options[i]->radioView()->key, mark.options[i]);
            x += options[i]->frame().size.width + c.gap;
        }
        EXPECT_LE(options.back()->frame().origin.x + options.back()->frame().size.width, 280);
    }
}

TEST(SafePeriodLegend, AnUnknownStoredNameSelectsNoneAndStaysStored)
{
    SafePeriodScreens s;
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(std::string("gone.png")), "sp_ovulation");
    auto legend = s.push(std::make_shared<SafePeriodHelpViewController>());
    legend->showChooser(4);
    s.settle();
    auto group = legend->openGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(selection(*group), (std::vector { false, false, false }));
    EXPECT_FALSE(group->selectedIconRadio());
    closeChooser(s, *legend);
    // With no radio selected there is nothing to store, so closing leaves the old name in place.
    EXPECT_EQ(defaults.stringForKey("sp_ovulation"), "gone.png");
}

TEST(SafePeriodLegend, TappingARadioSelectsItAloneAndASecondTapKeepsIt)
{
    SafePeriodScreens s;
    auto legend = s.push(std::make_shared<SafePeriodHelpViewController>());
    legend->showChooser(0);
    s.settle();
    auto group = legend->openGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(selection(*group), (std::vector { true, false, false }));
    auto options = group->iconRadios();
    s.tap(*options[1]->radioView());
    EXPECT_EQ(selection(*group), (std::vector { false, true, false }));
    // A radio is no switch: tapping the selected one again leaves it on.
    s.tap(*options[1]->radioView());
    EXPECT_EQ(selection(*group), (std::vector { false, true, false }));
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().stringForKey("sp_mestrual")) << "nothing stored before closing";
    closeChooser(s, *legend);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("sp_mestrual"), "sp_mestrual_icon_2.png");
}

TEST(SafePeriodLegend, Screenshots)
{
    for (const auto& c : test::kWhiteAndPink) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens s(c.skin);
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        auto legend = s.push(std::make_shared<SafePeriodHelpViewController>());
        // Row 3 has five options and a gap of 5, the fuller of the two layouts measured above.
        legend->showChooser(3);
        s.settle();
        s.skins.host().snapshot();
        EXPECT_FALSE(test::writeScreenshot(s.skins.host(), std::string("safe_period_chooser_") + c.name + ".png").empty());
    }
}

}
}
