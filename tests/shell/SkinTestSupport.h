#pragma once

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/SkinAppDelegate.h"
#include "shell/SkinManager.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

struct Rgb {
    int red { 0 };
    int green { 0 };
    int blue { 0 };
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "rgb(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

inline Rgb rgbOf(const UIColor::Components& c)
{
    return { int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)) };
}

inline Rgb rgbOf(const std::shared_ptr<UIColor>& color) { return rgbOf(color->components()); }

// The application delegate as far as the skins read it.
class FakeSkinApp : public UIApplicationDelegate, public SkinAppDelegate {
public:
    int skinIndex() const override { return index; }
    bool shouldReloadThemeNavView() const override { return reloadNav; }
    void setShouldReloadThemeNavView(bool reload) override { reloadNav = reload; }

    int index { 0 };
    bool reloadNav { false };
};

// The colour that the test package's image at a path has in a skin (skin -1:
// the unskinned images at the top of the package), so that a test can tell
// which file a look-up read.
inline Rgb packageImageColor(int skin, const std::string& path)
{
    std::size_t h = std::hash<std::string> {}(path);
    return { 40 + 60 * (skin + 1), int(h % 200) + 20, int((h >> 8) % 200) + 20 };
}

// A package folder of its own with solid images at the given paths in the
// three skin folders and at the top; removed at the end.
class TestPackage {
public:
    struct Image {
        std::string path;
        int width { 8 };
        int height { 8 };
    };

    TestPackage(const std::vector<Image>& skinned, const std::vector<Image>& unskinned)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "daymark-package-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a package folder");
        m_path = pattern;
        for (int skin = 0; skin < SkinManager::skinCount; ++skin) {
            for (const auto& image : skinned)
                write(m_path + "/" + SkinManager::skinFolderName(skin) + "/" + image.path, image, packageImageColor(skin, image.path));
        }
        for (const auto& image : unskinned)
            write(m_path + "/" + image.path, image, packageImageColor(-1, image.path));
    }
    ~TestPackage()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TestPackage(const TestPackage&) = delete;
    TestPackage& operator=(const TestPackage&) = delete;

    const std::string& path() const { return m_path; }

private:
    static void write(const std::string& file, const Image& image, Rgb color)
    {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        auto context = GraphicsContext::makeImageContext(CGSizeMake(image.width, image.height), 1, false);
        context->setRGBFillColor(color.red / 255.0, color.green / 255.0, color.blue / 255.0, 1);
        context->fillRect(CGRectMake(0, 0, image.width, image.height));
        if (!writePNGToFile(*context->makeImage(), file))
            throw std::runtime_error("cannot write " + file);
    }

    std::string m_path;
};

// A world over a package (the test package, or the build's one when none is
// given), a key window with fixed text metrics, the headless host and the
// skins' application delegate.
class SkinWorld {
public:
    // start: the virtual clock's first instant (seconds since 1970).
    explicit SkinWorld(const std::string& package = {}, double start = TestWorldOptions {}.start,
        std::string timeZone = TestWorldOptions {}.timeZone)
        : m_world(TestWorldOptions { .timeZone = std::move(timeZone), .start = start, .bundle = package })
    {
        setTextMeasurer(m_world.world(), std::make_shared<FixedMetricTextMeasurer>());
        m_window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
        UIApplication::sharedApplication().setDelegate(app);
    }
    ~SkinWorld() { UIApplication::sharedApplication().setDelegate(nullptr); }

    UIWindow& window() { return *m_window; }
    HeadlessHost& host() { return m_host; }
    // Lets slides end and lays the window out, as the next frame would.
    void settle()
    {
        m_host.advanceClock(1);
        m_host.runUntilIdle();
        m_window->layoutIfNeeded();
    }

    std::shared_ptr<FakeSkinApp> app = std::make_shared<FakeSkinApp>();

private:
    TestWorld m_world;
    std::shared_ptr<UIWindow> m_window;
    HeadlessHost m_host;
};

// The images that the skin tests look up.
inline std::vector<TestPackage::Image> testSkinImages()
{
    return {
        { "Background/header_bg.png", 4, 48 },
        { "Background/content_bg.png", 4, 4 },
        { "Background/more_bg.png", 30, 44 },
        { "Background/month_view_flag.png" },
        { "Background/month_view_flag_w.png" },
        { "Button/cell_btn.png" },
        { "Tools/search_bg.png" },
        { "Navigation/nav_back_btn.png", 50, 30 },
        { "Navigation/nav_back_btn_hl.png", 50, 30 },
        { "Navigation/nav_cancel_btn.png", 50, 30 },
        { "Navigation/nav_cancel_btn_hl.png", 50, 30 },
        { "Navigation/nav_confirm_btn.png", 50, 30 },
        { "Navigation/nav_confirm_btn_hl.png", 50, 30 },
        // Only the double-size file: the look-up finds it by the plain name.
        { "Icon/sync_icon@2x.png", 40, 20 },
        // Both: the double-size file wins.
        { "Icon/checkmark_icon.png", 10, 10 },
        { "Icon/checkmark_icon@2x.png", 20, 20 },
    };
}

inline std::vector<TestPackage::Image> testPlainImages()
{
    return {
        { "cal_shadow.png", 320, 7 },
        { "checkbox_btn.png" },
        { "friend_head_bg.png", 4, 48 },
        { "friend_back_btn.png", 50, 30 },
        { "friend_nav_cancel_btn.png", 50, 30 },
        { "friend_nav_confirm_btn.png", 50, 30 },
        { "birthday_head_bg.jpg", 4, 48 },
        { "birthday_view_bg.jpg", 4, 4 },
        { "birthday_back.png", 50, 30 },
        { "birthday_back_hl.png", 50, 30 },
    };
}

// A test over the test package.
class SkinTest : public ::testing::Test {
protected:
    TestPackage package { testSkinImages(), testPlainImages() };
    SkinWorld skins { package.path() };

    FakeSkinApp& app() { return *skins.app; }
    Rgb imageColor(const std::shared_ptr<const UIImage>& image) const { return rgbOf(image->colorAtPixel(0, 0)); }
};

}
