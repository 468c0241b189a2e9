/*
 * Drives the skinned switch, the two segments and the two check boxes through taps and code calls,
 * and compares their state, pictures, colours and delegate calls with what a small test package
 * holds. A table of cases runs against one fixture: each case sets the skin index, places its
 * controls in the test window, taps through the host and reads one shared call counter. The loop
 * resets the counter before a case and empties the window after it, so cases do not see each
 * other's controls. A second test draws the same controls in each skin of the built package and
 * writes one picture per skin.
 */
#include "platform/foundation/Localization.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/CustomCheckbox.h"
#include "shell/CustomSegment.h"
#include "shell/CustomSegmentV2.h"
#include "shell/CustomSwitch.h"
#include "shell/UICheckBox.h"
#include "shell/UIColorCategory.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Screenshots.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace daymark {
namespace {

using test::packageImageColor;
using test::Rgb;
using test::rgbOf;

const Rgb kWhite { 255, 255, 255 };

// Counts what each control told it.
struct Told : CustomSwitchDelegate,
              CustomSegmentDelegate,
              CustomSegmentV2Delegate,
              CustomCheckboxDelegate,
              UICheckBoxDelegate {
    void switchValueChanged(CustomSwitch&) override { ++count; }
    void selectedIdxHasChanged(CustomSegment&) override { ++count; }
    void selectedIdxHasChangedV2(CustomSegmentV2&) override { ++count; }
    void checkboxValueChanged(CustomCheckbox&) override { ++count; }
    void checkboxWasSelected(UICheckBox&) override { ++count; }
    // One counter serves the five protocols, so a number says how many calls came but not from
    // which control. The case loop sets it back to 0 before each case.
    int count { 0 };
};

// A delegate that does not answer the segment's operation.
struct Silent : CustomSegmentV2Delegate { };

// Adds the seven switch and segment pictures under Switch/ to the common skin images. They are 104
// x 26, the size a new switch is expected to take whatever frame it is given.
std::vector<test::TestPackage::Image> controlImages()
{
    auto images = test::testSkinImages();
    for (const char* name : { "switch_on", "switch_off", "segment_left", "segment_right", "segment_leftV2",
             "segment_middleV2", "segment_rightV2" })
        images.push_back({ std::string("Switch/") + name + ".png", 104, 26 });
    return images;
}

// The check box pictures sit outside the skin images and measure 25 x 23, the size the UICheckBox
// case expects after asking for 100 x 100.
std::vector<test::TestPackage::Image> plainImages()
{
    auto images = test::testPlainImages();
    images.push_back({ "checkbox_unselected.png", 25, 23 });
    images.push_back({ "checkbox_selected.png", 25, 23 });
    return images;
}

// The cases' lambdas reach the fixture from outside, hence public.
class SkinnedControls : public ::testing::Test {
public:
    // Identifies a picture by its top left pixel. A missing image gives -1 in each channel,
    // outside the 0 to 255 of a real colour, so the comparison fails with a readable value instead
    // of dereferencing null.
    Rgb imageOf(const std::shared_ptr<const UIImage>& image) const
    {
        return image ? rgbOf(image->colorAtPixel(0, 0)) : Rgb { -1, -1, -1 };
    }
    // Reads the skin index at the time of the call. After a case switches skins, this gives the
    // new skin's picture, even if the control still shows the old one.
    Rgb skinImage(const char* name) const
    {
        return packageImageColor(skins.app->index, std::string("Switch/") + name + ".png");
    }
    Rgb skinnedText() const { return rgbOf(SkinManager::customSwitchOnTextColor()); }
    // Puts the control in the window, where the host can tap it, and hands back the same pointer
    // with its concrete type. The window then holds the view as well, until the case loop takes it
    // out.
    template <class View> std::shared_ptr<View> place(std::shared_ptr<View> view)
    {
        skins.window().addSubview(view);
        return view;
    }

    // Must stay declared before skins, which is built from this package's path; members are made
    // in declaration order and destroyed in reverse.
    test::TestPackage package { controlImages(), plainImages() };
    test::SkinWorld skins { package.path() };
    Told told;
};

TEST_F(SkinnedControls, TapsChangeAndTellCodeChangesStaySilent)
{
    struct Case {
        const char* name;
        int skin;
        // Takes the fixture as an argument because a captureless lambda in the table has no access
        // to the test's this.
        std::function<void(SkinnedControls&)> run;
    };
    const Case cases[] = {
        { "a new switch is on; a tap turns it off and tells once; setOn NO on an off switch tells nothing", 1,
            [](SkinnedControls& t) {
                auto sw = t.place(std::make_shared<CustomSwitch>(CGRectMake(10, 20, 300, 300)));
                sw->setDelegate(&t.told);
                EXPECT_TRUE(sw->isOn());
                EXPECT_EQ(sw->frame(), CGRectMake(10, 20, 104, 26)) << "only the origin is used";
                EXPECT_EQ(t.imageOf(sw->bgImgVw()->image()), t.skinImage("switch_on"));
                t.skins.host().tap(*sw);
                EXPECT_FALSE(sw->isOn());
                EXPECT_EQ(t.told.count, 1);
                EXPECT_EQ(t.imageOf(sw->bgImgVw()->image()), t.skinImage("switch_off"));
                // The switch is already off here, so this call changes nothing, while the next one
                // really turns it on. The count stays at the 1 left by the tap, which shows that
                // neither kind of code change is reported.
                sw->setOn(false);
                sw->setOn(true);
                EXPECT_EQ(t.told.count, 1);
                EXPECT_EQ(t.imageOf(sw->bgImgVw()->image()), t.skinImage("switch_on"));
            } },
        { "White hides the switch's labels", 0,
            [](SkinnedControls& t) {
                auto sw = t.place(std::make_shared<CustomSwitch>(CGRectMake(0, 0, 1, 1)));
                EXPECT_TRUE(sw->leftLbl()->isHidden());
                EXPECT_TRUE(sw->rightLbl()->isHidden());
            } },
        { "Brown and Pink show only the state's own word, away from the knob", 1,
            [](SkinnedControls& t) {
                for (int skin : { 1, 2 }) {
                    SCOPED_TRACE(skin);
                    t.skins.app->index = skin;
                    // Made after the index is set, so the labels and picture come from the skin
                    // under test. The switch of the first pass stays in the window during the
                    // second, which does no harm as nothing is tapped.
                    auto sw = t.place(std::make_shared<CustomSwitch>(CGRectMake(0, 0, 1, 1)));
                    EXPECT_EQ(sw->leftLbl()->text(), NSLocalizedString("Open", ""));
                    EXPECT_EQ(sw->rightLbl()->text(), NSLocalizedString("Close", ""));
                    EXPECT_FALSE(sw->leftLbl()->isHidden());
                    EXPECT_TRUE(sw->rightLbl()->isHidden()) << "the knob is on the right";
                    EXPECT_EQ(rgbOf(sw->leftLbl()->textColor()), kWhite);
                    // Turning the switch off swaps which label is hidden. The right word is then
                    // checked for contrast against white, since it is drawn on the white part
                    // rather than in white like the left one.
                    sw->setOn(false);
                    EXPECT_TRUE(sw->leftLbl()->isHidden()) << "the knob is on the left";
                    EXPECT_FALSE(sw->rightLbl()->isHidden());
                    EXPECT_GE(
                        contrastRatio(sw->rightLbl()->textColor()->components(), UIColor::whiteColor()->components()),
                        4.5)
                        << "the word reads on the white pill";
                }
            } },
        { "a skin change shows at the switch's next change only", 0,
            [](SkinnedControls& t) {
                auto sw = t.place(std::make_shared<CustomSwitch>(CGRectMake(0, 0, 1, 1)));
                // Changes the skin behind a switch that already exists. The labels must stay
                // hidden as in skin 0 until the switch is set again.
                t.skins.app->index = 2;
                EXPECT_TRUE(sw->leftLbl()->isHidden());
                // Names skin 0 outright, because skinImage() would already look up skin 2 here.
                EXPECT_EQ(t.imageOf(sw->bgImgVw()->image()), packageImageColor(0, "Switch/switch_on.png"));
                // The switch is on already, so the state does not change, yet the call must still
                // redraw: the label appears and the picture becomes that of skin 2.
                sw->setOn(true);
                EXPECT_FALSE(sw->leftLbl()->isHidden());
                EXPECT_EQ(t.imageOf(sw->bgImgVw()->image()), t.skinImage("switch_on"));
            } },
        { "CustomSegment keeps 5, shows the right side, and the next tap gives 0", 2,
            [](SkinnedControls& t) {
                auto seg = t.place(
                    std::make_shared<CustomSegment>(CGPointMake(5, 5), std::vector<std::string> { "公历", "农历" }));
                seg->setDelegate(&t.told);
                EXPECT_EQ(seg->getSelectedIdx(), 0);
                EXPECT_EQ(seg->frame().size, CustomSegment::size);
                EXPECT_EQ(seg->rightLbl()->text(), "农历");
                EXPECT_EQ(t.imageOf(seg->bgImgVw()->image()), t.skinImage("segment_left"));
                // An index beyond the two sides is stored as given, not clamped: 5 reads back as 5
                // and is drawn as the right side, without a call to the delegate.
                seg->setSelectedIdx(5);
                EXPECT_EQ(seg->getSelectedIdx(), 5);
                EXPECT_EQ(t.told.count, 0);
                EXPECT_EQ(t.imageOf(seg->bgImgVw()->image()), t.skinImage("segment_right"));
                EXPECT_EQ(rgbOf(seg->rightLbl()->textColor()), kWhite);
                EXPECT_GE(
                    contrastRatio(seg->leftLbl()->textColor()->components(), UIColor::whiteColor()->components()), 4.5)
                    << "the side not chosen reads on the white half";
                // The taps go to the side opposite the expected result on purpose: the right label
                // takes 5 to 0, then the left label takes 0 to 1. The label hit therefore cannot
                // be what decides the index.
                t.skins.host().tap(*seg->rightLbl());
                EXPECT_EQ(seg->getSelectedIdx(), 0);
                t.skins.host().tap(*seg->leftLbl());
                EXPECT_EQ(seg->getSelectedIdx(), 1) << "a tap anywhere toggles";
                EXPECT_EQ(t.told.count, 2);
            } },
        { "CustomSegmentV2 starts at 1, keeps 1 to 3, a middle tap gives 2 and tells", 1,
            [](SkinnedControls& t) {
                auto seg = t.place(std::make_shared<CustomSegmentV2>(
                    CGPointMake(0, 0), std::vector<std::string> { "日", "周", "月" }));
                seg->setDelegate(&t.told);
                EXPECT_EQ(seg->getSelectedIdx(), 1);
                EXPECT_EQ(seg->frame().size, CustomSegmentV2::size);
                for (int index : { 0, 4 }) {
                    // Moves to 3 first, so that the 1 read after an index of 0 or 4 is a real fall
                    // back to the first part and not just the starting value left untouched.
                    seg->setSelectedIdx(3);
                    seg->setSelectedIdx(index);
                    EXPECT_EQ(seg->getSelectedIdx(), 1) << index;
                }
                EXPECT_EQ(t.told.count, 0);
                t.skins.host().tap(*seg->middleBtn());
                EXPECT_EQ(seg->getSelectedIdx(), 2);
                EXPECT_EQ(t.told.count, 1);
                EXPECT_EQ(t.imageOf(seg->bgImgVw()->image()), t.skinImage("segment_middleV2"));
                EXPECT_EQ(rgbOf(seg->middleBtn()->titleColorForState(UIControlStateNormal)), kWhite);
                // The chosen part is titled in white, while a part not chosen takes the skin's own
                // text colour.
                EXPECT_EQ(rgbOf(seg->leftBtn()->titleColorForState(UIControlStateNormal)), t.skinnedText());
                // Compiles only because the protocol's operation has a default body. Tapping the
                // right part must still move the index to 3 when that default is what gets called.
                Silent silent;
                seg->setDelegate(&silent);
                t.skins.host().tap(*seg->rightBtn());
                EXPECT_EQ(seg->getSelectedIdx(), 3) << "a delegate that does not answer changes nothing";
                // The segment stays in the window until the loop removes it, but the silent
                // delegate ends with this lambda, so it is detached first.
                seg->setDelegate(nullptr);
            } },
        { "a checked box with disabledIfChecked ignores taps; an unchecked one checks and tells", 0,
            [](SkinnedControls& t) {
                auto on = UIImage::imageNamed("checkbox_selected.png");
                auto off = UIImage::imageNamed("checkbox_unselected.png");
                // The image for the checked state comes first and the unchecked one second; the
                // new box must therefore show the second.
                auto box = t.place(std::make_shared<CustomCheckbox>(
                    CGRectMake(0, 0, 30, 30), std::vector<std::shared_ptr<UIImage>> { on, off }));
                box->setDelegate(&t.told);
                box->setDisabledIfChecked(true);
                EXPECT_EQ(box->imageForState(UIControlStateNormal), off);
                t.skins.host().tap(*box);
                EXPECT_TRUE(box->checked());
                EXPECT_EQ(box->imageForState(UIControlStateNormal), on);
                EXPECT_EQ(t.told.count, 1);
                // The box is checked now and disabledIfChecked is on, so this tap must change
                // nothing: still checked, and the count still 1.
                t.skins.host().tap(*box);
                EXPECT_TRUE(box->checked());
                EXPECT_EQ(t.told.count, 1);
            } },
        { "setInitChecked never tells, setChecked always does", 0,
            [](SkinnedControls& t) {
                auto box = t.place(std::make_shared<CustomCheckbox>(CGRectMake(0, 0, 30, 30)));
                box->setDelegate(&t.told);
                box->setInitChecked(true);
                box->setInitChecked(false);
                EXPECT_EQ(t.told.count, 0);
                // The box is already unchecked, and both calls leave it so, yet each one is
                // reported, giving 2. Code that sets a starting state without telling has to use
                // setInitChecked.
                box->setChecked(false);
                box->setChecked(false);
                EXPECT_EQ(t.told.count, 2) << "also when the state does not change";
            } },
        { "UICheckBox given 100 x 100 measures 25 x 23 and flips on a tap", 0,
            [](SkinnedControls& t) {
                auto box = t.place(std::make_shared<UICheckBox>(CGRectMake(40, 50, 100, 100)));
                box->setCheckboxDelegate(&t.told);
                EXPECT_EQ(box->frame(), CGRectMake(40, 50, 25, 23));
                box->setFrame(CGRectMake(1, 2, 100, 100));
                EXPECT_EQ(box->frame(), CGRectMake(1, 2, 25, 23));
                // Unlike CustomCheckbox above, setChecked is silent on this class; the single call
                // counted comes from the tap, which turns the box from checked to unchecked.
                box->setChecked(true);
                EXPECT_EQ(t.told.count, 0);
                t.skins.host().tap(*box);
                EXPECT_FALSE(box->isChecked());
                EXPECT_EQ(t.told.count, 1);
                // This picture belongs to the plain images, not to a skin, hence -1 in place of a
                // skin index.
                EXPECT_EQ(t.imageOf(box->currentImage()), packageImageColor(-1, "checkbox_unselected.png"));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index has to be set before the case runs, because controls take their pictures from
        // the current skin when they are made.
        skins.app->index = c.skin;
        told.count = 0;
        c.run(*this);
        // A copy of the list, since removing a view changes the window's own list while the loop
        // walks over it.
        auto placed = skins.window().subviews();
        for (const auto& view : placed)
            view->removeFromSuperview();
    }
}

// The package ships every skin's control images; a picture per skin.
TEST(SkinnedControlsInThePackage, EverySkinDrawsItsControls)
{
    test::SkinWorld skins;
    for (int skin = 0; skin < SkinManager::skinCount; ++skin) {
        SCOPED_TRACE(skin);
        skins.app->index = skin;
        auto sheet = std::make_shared<UIView>(CGRectMake(0, 20, 320, 460));
        sheet->setBackgroundColor(SkinManager::contentViewBgColor());
        skins.window().addSubview(sheet);
        auto on = std::make_shared<CustomSwitch>(CGRectMake(20, 20, 0, 0));
        auto off = std::make_shared<CustomSwitch>(CGRectMake(160, 20, 0, 0));
        // A new switch starts on, so the second one has to be turned off to show the other state.
        off->setOn(false);
        auto left = std::make_shared<CustomSegment>(CGPointMake(20, 70), std::vector<std::string> { "公历", "农历" });
        auto right = std::make_shared<CustomSegment>(CGPointMake(160, 70), std::vector<std::string> { "公历", "农历" });
        right->setSelectedIdx(1);
        std::vector<std::shared_ptr<CustomSegmentV2>> triples;
        // Draws each of the three choices once, stacked 40 points apart: index 1 at y 120, index 2
        // at 160 and index 3 at 200.
        for (int index = 1; index <= 3; ++index) {
            auto triple = std::make_shared<CustomSegmentV2>(
                CGPointMake(20, 120 + 40 * (index - 1)), std::vector<std::string> { "日", "周", "月" });
            triple->setSelectedIdx(index);
            triples.push_back(triple);
        }
        auto box = std::make_shared<CustomCheckbox>(CGRectMake(20, 250, 30, 30),
            std::vector<std::shared_ptr<UIImage>> {
                SkinManager::checkedboxBtnImage(), SkinManager::checkboxBtnImage() });
        box->setInitChecked(true);
        auto plain = std::make_shared<UICheckBox>(CGPointMake(70, 253));
        auto plainOn = std::make_shared<UICheckBox>(CGPointMake(110, 253));
        plainOn->setChecked(true);
        // The controls have different types, so the list is spelled out as a vector of UIView
        // pointers; a bare braced list of them would not give the loop one element type.
        for (const std::shared_ptr<UIView>& view :
            std::vector<std::shared_ptr<UIView>> { on, off, left, right, box, plain, plainOn })
            sheet->addSubview(view);
        for (const auto& triple : triples)
            sheet->addSubview(triple);

        for (const auto& image : { on->bgImgVw()->image(), off->bgImgVw()->image(), left->bgImgVw()->image(),
                 right->bgImgVw()->image(), triples[0]->bgImgVw()->image(), triples[1]->bgImgVw()->image(),
                 triples[2]->bgImgVw()->image(), plain->currentImage(), plainOn->currentImage() })
            EXPECT_TRUE(image);
        // Compares image pointers, not pixels: the two states must hold different image objects.
        EXPECT_NE(on->bgImgVw()->image(), off->bgImgVw()->image());
        skins.settle();
        // The skin's folder name is part of the file name, so the picture of one skin does not
        // overwrite another's. An empty result counts as a failure to write it.
        EXPECT_FALSE(
            test::writeScreenshot(skins.host(), "controls_" + SkinManager::skinFolderName(skin) + ".png").empty());
        // Clears the window before the next skin draws its own sheet in the same place.
        sheet->removeFromSuperview();
    }
}

}
}
