/*
 * Checks which image file a skin look-up reads and how often it is decoded. The test package fills
 * each image with one solid colour worked out from its skin and path, so comparing the pixel at
 * (0, 0) with packageImageColor tells which file was read. A test sets app().index first and then
 * asks SkinManager, which has to follow the index at each call.
 */
#include "platform/graphics/ImageDecoding.h"
#include "tests/shell/SkinTestSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::packageImageColor;

class SkinImages : public test::SkinTest { };

TEST_F(SkinImages, ReadFromTheCurrentSkinsFolderOnEveryCall)
{
    // Skin 0 comes again at the end, so an answer kept from an earlier skin would show. The red
    // channel alone tells the skins apart: 40 + 60 * (skin + 1) gives 100, 160, 220 and then 100
    // again.
    for (int skin : { 0, 1, 2, 0 }) {
        SCOPED_TRACE(skin);
        app().index = skin;
        auto image = SkinManager::navBackBtnImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(imageColor(image), packageImageColor(skin, "Navigation/nav_back_btn.png"));
        EXPECT_EQ(imageColor(SkinManager::skinImage("Navigation/nav_confirm_btn_hl.png")),
            packageImageColor(skin, "Navigation/nav_confirm_btn_hl.png"));
    }
}

// Tiles draw their marks on every frame: each image of a skin is read and
// decoded once, until the skin changes.
TEST_F(SkinImages, AreDecodedOncePerSkin)
{
    struct Case {
        const char* name;
        int skin;
        bool decodes;
    };
    const Case cases[] = {
        { "first look-up", 0, true },
        { "again in the same skin", 0, false },
        { "another skin", 1, true },
        { "the same other skin", 1, false },
        { "back to the first skin, whose images were let go", 0, true },
    };
    // Keeps the last round's image alive, so a newly decoded one cannot get its address by chance
    // and pass the pointer comparison below.
    std::shared_ptr<UIImage> previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().index = c.skin;
        // Only the difference counts, whatever was decoded before. packageImageColor works from a
        // hash and reads no file, so it adds nothing to the count.
        std::uint64_t before = imageDecodeCount();
        auto image = SkinManager::navBackBtnImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(imageColor(image), packageImageColor(c.skin, "Navigation/nav_back_btn.png"));
        EXPECT_EQ(imageDecodeCount() - before, c.decodes ? 1u : 0u);
        if (!c.decodes) {
            EXPECT_EQ(image, previous);
        }
        previous = image;
    }
}

TEST_F(SkinImages, MissingOrOutsidePathsGiveNone)
{
    struct Case {
        const char* name;
        const char* path;
    };
    // The index stays at 0, the White skin. The path that leads up and out names a file that the
    // package does hold in the Brown folder, so null there means that the path was refused, not
    // that the file was missing.
    const Case cases[] = {
        { "no such file", "Button/no_such_btn.png" },
        { "a folder", "Background" },
        { "empty", "" },
        { "up and out of the skin", "../Daymark_Skin_Brown/Background/header_bg.png" },
        { "absolute", "/etc/hostname" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SkinManager::skinImage(c.path));
    }
    EXPECT_FALSE(SkinManager::todayBtnImage()) << "not in the test package";
}

TEST_F(SkinImages, DoubleSizeFilesArePreferred)
{
    // The 20 pixel wide file at scale 2 measures 10 points, just as the plain 10 pixel file would
    // at scale 1, so it is the scale and the colour that show which one was taken.
    auto both = SkinManager::checkmarkIconImage();
    ASSERT_TRUE(both);
    EXPECT_EQ(both->scale(), 2);
    EXPECT_EQ(both->size().width, 10);
    EXPECT_EQ(imageColor(both), packageImageColor(0, "Icon/checkmark_icon@2x.png"));

    auto onlyDouble = SkinManager::syncIconImage();
    ASSERT_TRUE(onlyDouble);
    EXPECT_EQ(onlyDouble->scale(), 2);
    EXPECT_EQ(onlyDouble->size().width, 20);
    EXPECT_EQ(onlyDouble->size().height, 10);
}

TEST_F(SkinImages, ChoicesThatDependOnTheSkin)
{
    struct Case {
        int skin;
        bool cellButton;
        const char* selectDateFlag;
    };
    const Case cases[] = {
        { 0, false, "Background/month_view_flag_w.png" },
        { 1, false, "Background/month_view_flag.png" },
        { 2, true, "Background/month_view_flag.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        app().index = c.skin;
        auto cell = SkinManager::cellBtnImage();
        EXPECT_EQ(bool(cell), c.cellButton) << "every folder holds the file; only Pink uses it";
        if (cell) {
            EXPECT_EQ(imageColor(cell), packageImageColor(c.skin, "Button/cell_btn.png"));
        }
        auto flag = SkinManager::monthViewSelectDateFlagImage();
        ASSERT_TRUE(flag);
        EXPECT_EQ(imageColor(flag), packageImageColor(c.skin, c.selectDateFlag));
        EXPECT_EQ(imageColor(SkinManager::monthViewFlagImage()), packageImageColor(c.skin, "Background/month_view_flag.png"));
    }
}

TEST_F(SkinImages, MoreBackgroundIsStretchable)
{
    auto image = SkinManager::moreBackgroundImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->leftCapWidth(), 10);
    EXPECT_EQ(image->topCapHeight(), 20);
    // Drawn larger, the caps keep their size: the whole rectangle is filled.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(100, 100), false, 1);
    image->drawInRect(CGRectMake(0, 0, 100, 100));
    auto drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(imageColor(drawn), packageImageColor(0, "Background/more_bg.png"));
    // The far corner: at scale 1 the 100 points are pixels 0 to 99, and a drawing that stopped
    // short would leave this one unfilled.
    EXPECT_EQ(test::rgbOf(drawn->colorAtPixel(99, 99)), packageImageColor(0, "Background/more_bg.png"));
}

TEST_F(SkinImages, UnskinnedImagesComeFromTheTopOfThePackage)
{
    for (int skin : { 0, 2 }) {
        app().index = skin;
        auto shadow = SkinManager::shadowImage();
        ASSERT_TRUE(shadow);
        // Skin -1 gives red 40 + 60 * 0 = 40, which no skin folder's image has.
        EXPECT_EQ(imageColor(shadow), packageImageColor(-1, "cal_shadow.png"));
        EXPECT_EQ(shadow, SkinManager::shadowImage()) << "the named-image cache";
    }
    EXPECT_TRUE(SkinManager::commonUncheckBox());
    EXPECT_FALSE(SkinManager::commonCheckedBox()) << "not in the test package";
}

TEST(SkinFolders, NamesByIndex)
{
    EXPECT_EQ(SkinManager::skinFolderName(0), "Daymark_Skin_White");
    EXPECT_EQ(SkinManager::skinFolderName(1), "Daymark_Skin_Brown");
    EXPECT_EQ(SkinManager::skinFolderName(2), "Daymark_Skin_Pink");
    EXPECT_EQ(SkinManager::skinFolderName(3), "");
}

}
}
