/*
 * Checks the package's images against the image list in the source tree, and checks the parser of
 * that list. The package tests read the list, find each image in the bundle at both scales, and
 * sample single pixels to see that a skin folder holds its own colours. The parser tests work on
 * small lists written inline, covering the exact error messages and the expansion of groups.
 */
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/graphics/UIImage.h"
#include "tests/support/TestWorld.h"
#include "tools/ImageManifest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace daymark {
namespace {

using images::ImageManifest;
using images::parseImageManifest;
using images::scaledFileName;

// Reads the list from the source tree, not from the package, taking the current directory when the
// variable is unset. A file that cannot be opened gives an empty text.
std::string manifestText()
{
    const char* source = std::getenv("DAYMARK_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/resources/images/manifest");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records a failure and answers an empty list when parsing fails, since a function that returns a
// value cannot use ASSERT.
ImageManifest packageManifest()
{
    std::string error;
    auto manifest = parseImageManifest(manifestText(), &error);
    if (!manifest)
        ADD_FAILURE() << "the image list does not read: " << error;
    return manifest ? *manifest : ImageManifest {};
}

struct Rgba {
    int r, g, b, a;
};

// The pixel at a point of an image (in points), 0-255 per channel.
Rgba pixelAt(const UIImage& image, double x, double y)
{
    // Points times scale, cut down to whole pixels: at scale 2 the point (160, 6.5) is pixel (320,
    // 13). The channels run from 0 to 1 and are rounded to 0-255.
    auto c = image.colorAtPixel(static_cast<int>(x * image.scale()), static_cast<int>(y * image.scale()));
    return { int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)),
        int(std::lround(c.alpha * 255)) };
}

class PackageImages : public test::WorldTest {
protected:
    std::string packagePath() { return NSBundle::mainBundle().resourcePath(); }
};

// A skinned image must exist once per skin and scale, so as 3 x 2 = 6 files; one outside the skins
// as 2 files in the package's root.
TEST_F(PackageImages, EveryListedImageIsInEverySkinFolderAtBothScales)
{
    auto manifest = packageManifest();
    ASSERT_EQ(manifest.skins, (std::vector<std::string> { "Daymark_Skin_White", "Daymark_Skin_Brown", "Daymark_Skin_Pink" }));
    ASSERT_GT(manifest.entries.size(), 300u);
    std::size_t files = 0;
    for (const auto& entry : manifest.entries) {
        std::vector<std::string> folders;
        if (entry.skinned) {
            for (const auto& skin : manifest.skins)
                folders.push_back(packagePath() + "/" + skin);
        } else {
            folders.push_back(packagePath());
        }
        for (const auto& folder : folders) {
            for (int scale : { 1, 2 }) {
                std::string file = folder + "/" + scaledFileName(entry.path, scale);
                SCOPED_TRACE(file);
                auto data = dataWithContentsOfFile(file);
                ASSERT_TRUE(data) << "missing";
                auto image = UIImage::imageWithData(*data, scale);
                ASSERT_TRUE(image) << "not an image";
                // Listed sizes are in points and may be fractional, so the product is rounded: a
                // width of 1.5 means 2 pixels at scale 1 and 3 at scale 2.
                EXPECT_EQ(image->pixelWidth(), std::lround(entry.width * scale));
                EXPECT_EQ(image->pixelHeight(), std::lround(entry.height * scale));
                ++files;
            }
        }
    }
    // Shows that the loops really visited files, and did not pass by having little to check.
    EXPECT_GT(files, 1000u);
}

// The relative paths that the skin catalogue and the screens name, a few
// of every family; each must be in the list (and so in every skin folder).
TEST_F(PackageImages, TheListHoldsTheNamedPathsAndFamilies)
{
    auto manifest = packageManifest();
    // The skinned flag is part of each entry, so a path listed in the wrong section is not found.
    std::set<std::pair<std::string, bool>> listed;
    for (const auto& entry : manifest.entries)
        listed.insert({ entry.path, entry.skinned });
    struct Case {
        const char* path;
        bool skinned;
    };
    const Case cases[] = {
        { "Navigation/nav_back_btn.png", true },
        { "Navigation/nav_confirm_btn_hl.png", true },
        { "Background/header_bg.png", true },
        { "Background/month_view_flag_w.png", true },
        { "Button/cell_btn.png", true },
        { "Switch/tabbar_2_0.png", true },
        { "Switch/tabbar_2_1.png", true },
        { "Tools/search-bar-bg.png", true },
        { "Feed/retweet_btn_hl.png", true },
        { "About/about_info_bg.png", true },
        { "Icon/table_dark_accessory.png", true },
        { "cal_shadow.png", false },
        { "checkbox_btn.png", false },
        { "checkedbox_btn.png", false },
        { "friend_head_bg.png", false },
        { "birthday_head_bg.jpg", false },
        { "birthday_view_bg.jpg", false },
        { "intro_6.jpg", false },
        { "constellation_shuangyu.png", false },
        { "car-6-hl.png", false },
        { "bar_car_0.png", false },
        { "9.png", false },
        { "b.png", false },
        { "x.png", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(listed.count({ c.path, c.skinned }));
    }
}

TEST_F(PackageImages, SkinFoldersDrawInTheirSkinsColours)
{
    struct Case {
        const char* name;
        const char* file;
        double x, y;
        Rgba expected;
    };
    // Each case samples one point that lies in a plain fill. The two cases on tabbar_2_1.png read
    // the same file at x = 130 and x = 40, which shows that the second tab, and not the first, has
    // the accent.
    const Case cases[] = {
        { "Brown header", "Daymark_Skin_Brown/Background/header_bg.png", 160, 20, { 133, 103, 77, 255 } },
        { "Pink header", "Daymark_Skin_Pink/Background/header_bg.png", 160, 20, { 242, 151, 151, 255 } },
        // The switch's deep accent, under its white word.
        { "White switch on", "Daymark_Skin_White/Switch/switch_on.png", 20, 13, { 0, 112, 192, 255 } },
        { "Brown switch on", "Daymark_Skin_Brown/Switch/switch_on.png", 20, 13, { 184, 80, 0, 255 } },
        { "White table section", "Daymark_Skin_White/Background/table_section_bg_20.png", 160, 10,
            { 237, 242, 243, 255 } },
        { "Pink cell button", "Daymark_Skin_Pink/Button/cell_btn.png", 150, 22, { 255, 245, 245, 255 } },
        { "Brown search bar", "Daymark_Skin_Brown/Tools/search-bar-bg.png", 160, 22, { 233, 217, 201, 255 } },
        // The chosen tab's deep accent, under its white title.
        { "second tab selected", "Daymark_Skin_Pink/Switch/tabbar_2_1.png", 130, 17, { 156, 95, 95, 255 } },
        { "first tab not selected", "Daymark_Skin_Pink/Switch/tabbar_2_1.png", 40, 17, { 255, 255, 255, 255 } },
        { "JPEG background", "birthday_import_cell_bg_hl.jpg", 160, 22, { 253, 238, 241, 255 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // By path, as the skin catalogue reads them: the @2x file is taken.
        auto image = UIImage::imageWithContentsOfFile(packagePath() + "/" + c.file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), 2);
        // The coordinates are in points, so they do not depend on which scale was loaded.
        Rgba got = pixelAt(*image, c.x, c.y);
        // JPEG rounds a little; PNG fills are exact.
        int tolerance = std::string(c.file).ends_with(".jpg") ? 4 : 0;
        EXPECT_NEAR(got.r, c.expected.r, tolerance);
        EXPECT_NEAR(got.g, c.expected.g, tolerance);
        EXPECT_NEAR(got.b, c.expected.b, tolerance);
        // Alpha is compared exactly even for JPEG, which has no alpha channel and so comes out
        // opaque.
        EXPECT_EQ(got.a, c.expected.a);
    }
}

TEST_F(PackageImages, TheShadowStripFadesDownwards)
{
    auto shadow = UIImage::imageNamed("cal_shadow.png");
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->size(), (CGSize { 320, 7 }));
    EXPECT_EQ(shadow->scale(), 2);
    int top = pixelAt(*shadow, 160, 0).a;
    // The strip is 7 points high, so 14 pixel rows at scale 2; 6.5 gives row 13, the last one, and
    // 7 would fall outside.
    int bottom = pixelAt(*shadow, 160, 6.5).a;
    EXPECT_GT(top, 40);
    EXPECT_LT(bottom, 10);
}

TEST(ImageManifest, MalformedListsAreRefusedWithTheirLine)
{
    const std::string head = "skins A B\ncolour text 000000 FFFFFF\n";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // The start declares two skins and the colour "text". That is why three values are refused,
    // where one or two would do, and why a second "text" is a duplicate.
    const Case cases[] = {
        { "no skins line", "[root]\na.png 1x1 fill text\n", "line 2: no skins line" },
        { "image before a section", head + "a.png 1x1 fill text\n", "line 3: an image before [skin] or [root]" },
        { "bad size", head + "[root]\na.png 10 fill text\n", "line 4: not a size: 10" },
        { "zero size", head + "[root]\na.png 0x4 fill text\n", "line 4: not a size: 0x4" },
        { "no style", head + "[root]\na.png 2x2\n", "line 4: an image needs a path, a size and a style" },
        { "colour count", head + "colour bad 000000 111111 222222\n", "line 3: a colour takes one value or one per skin" },
        { "not a colour", head + "colour bad 00GG00\n", "line 3: not a colour: 00GG00" },
        { "colour twice", head + "colour text 123456\n", "line 3: colour named twice: text" },
        { "outside the package", head + "[root]\n../a.png 2x2 fill text\n",
            "line 4: a path must stay inside its folder: ../a.png" },
        { "absolute", head + "[root]\n/a.png 2x2 fill text\n", "line 4: a path must stay inside its folder: /a.png" },
        { "unclosed group", head + "[root]\n{1..3.png 2x2 fill text\n", "line 4: bad group in {1..3.png" },
        { "two groups", head + "[root]\n{1,2}_{3,4}.png 2x2 fill text\n", "line 4: bad group in {1,2}_{3,4}.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(parseImageManifest(c.text, &error));
        // The whole message is compared, including the line number.
        EXPECT_EQ(error, c.error);
    }
}

TEST(ImageManifest, GroupsExpandIntoOneImagePerItem)
{
    std::string error;
    // Expands to six entries: three from {0..2}, two from {x,y} and the plain one. In the
    // arguments "$" stands for the group's current item, and the text after "#" is dropped.
    auto manifest = parseImageManifest("skins A B\ncolour one 102030 405060\n"
                                       "[skin]\nSwitch/tab_{0..2}.png 20x10 tabs 3 $ one # comment\n"
                                       "[root]\nsign_{x,y}.png 5x5 sign one $\nplain.jpg 1.5x2 fill one\n",
        &error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(manifest->colours.at("one"), (std::vector<std::string> { "102030", "405060" }));
    ASSERT_EQ(manifest->entries.size(), 6u);
    EXPECT_EQ(manifest->entries[0].path, "Switch/tab_0.png");
    EXPECT_EQ(manifest->entries[2].path, "Switch/tab_2.png");
    // The style name "tabs" is not among the arguments, "$" has become "2" for the third item, and
    // the colour stays a name instead of being replaced by its values.
    EXPECT_EQ(manifest->entries[2].args, (std::vector<std::string> { "3", "2", "one" }));
    EXPECT_TRUE(manifest->entries[2].skinned);
    EXPECT_EQ(manifest->entries[4].path, "sign_y.png");
    EXPECT_EQ(manifest->entries[4].args, (std::vector<std::string> { "one", "y" }));
    EXPECT_FALSE(manifest->entries[4].skinned);
    EXPECT_EQ(manifest->entries[5].width, 1.5);
    EXPECT_EQ(scaledFileName("Switch/tab_0.png", 2), "Switch/tab_0@2x.png");
    EXPECT_EQ(scaledFileName("plain.jpg", 1), "plain.jpg");
    // Without an extension the suffix goes at the end; the dot in the folder name must not be
    // taken for the start of one.
    EXPECT_EQ(scaledFileName("dir.v/plain", 2), "dir.v/plain@2x");
}

}
}
