/*
 * Draws a whole screen in each skin, writes the picture to a file and reads single pixels back to
 * check the header and a table row. SampleScreen supplies the rows to its UINavViewController
 * base, and the test shows it through a navigation controller in a SkinWorld, which uses the
 * build's own package when none is given. The skin index has to be set before the screen loads,
 * because cells take their colours when they are made.
 */
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/NavHeaderView.h"
#include "shell/UINavViewController.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace daymark {
namespace {

using test::Rgb;
using test::rgbOf;

// A settings-like base screen: the header and a table of four rows.
class SampleScreen : public UINavViewController {
public:
    void viewDidLoad() override
    {
        // Starts at 48, below the header, and is handed over before the base's viewDidLoad runs,
        // which therefore finds navTableVw() set.
        auto table = std::make_shared<UITableView>(CGRectMake(0, 48, 320, view()->bounds().size.height - 48));
        table->setDataSource(this);
        table->setDelegate(this);
        setNavTableVw(table);
        view()->addSubview(table);
        UINavViewController::viewDidLoad();
        setHeadViewTitle("设置");
    }
    ~SampleScreen() override
    {
        // The table was given plain pointers to this screen and is shared, so it may outlive the
        // screen. There is none if the view was never loaded.
        if (navTableVw()) {
            navTableVw()->setDataSource(nullptr);
            navTableVw()->setDelegate(nullptr);
        }
    }

    int tableViewNumberOfRowsInSection(UITableView&, int) override { return 4; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override
    {
        // One title for each of the four rows announced above; the row is used as an index
        // unchecked.
        static const char* titles[] = { "皮肤选择", "提醒设置", "启动密码", "关于" };
        auto cell = createTableViewCell(table, "Sample Cell");
        cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
        cell->textLabel()->setText(titles[indexPath.row]);
        cell->textLabel()->setTextColor(SkinManager::scheduleTextColor());
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
        return cell;
    }
};

// Renders the base screen with its header in each skin of the build's
// package and keeps the pictures in the build tree.
TEST(SkinScreenshots, BaseScreenInEachSkin)
{
    struct Case {
        int skin;
        const char* file;
        Rgb header;
        Rgb secondRow;
    };
    // White's header is a pattern, so its colour stays empty and is not compared. Brown's cells
    // are clear, so the white expected in its second row is what lies behind them.
    const Case cases[] = {
        { 0, "base_screen_white.png", {}, { 237, 242, 243 } },
        { 1, "base_screen_brown.png", { 133, 103, 77 }, { 255, 255, 255 } },
        { 2, "base_screen_pink.png", { 242, 151, 151 }, { 255, 245, 245 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::SkinWorld skins;
        skins.app->index = c.skin;
        auto screen = std::make_shared<SampleScreen>();
        auto navigation = UINavigationController::initWithRootViewController(screen);
        skins.window().setRootViewController(navigation);
        skins.settle();

        auto path = test::screenshotFolder() / c.file;
        ASSERT_TRUE(skins.host().writeScreenshot(path.string()));
        ASSERT_TRUE(std::filesystem::exists(path));
        auto shot = UIImage::imageWithContentsOfFile(path.string());
        ASSERT_TRUE(shot);
        // Turns a point of a view into window coordinates and then into pixels. The picture has
        // two pixels per point, so (300, 3) in the window is pixel (600, 6).
        auto at = [&](const UIView& view, CGPoint point) {
            CGPoint p = view.convertPointToView(point, nullptr);
            return rgbOf(shot->colorAtPixel(int(p.x * 2), int(p.y * 2)));
        };

        auto header = screen->headerVw();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->titleLbl()->text(), "设置");
        if (c.skin != SkinManager::White) {
            EXPECT_EQ(at(*header, CGPointMake(300, 3)), c.header);
        } else if (auto pattern = header->backgroundColor()->patternImage()) {
            // The header's own image, tiled from the header's corner.
            Rgb expected = rgbOf(pattern->colorAtPixel(int(300 * pattern->scale()), int(3 * pattern->scale())));
            Rgb shown = at(*header, CGPointMake(300, 3));
            EXPECT_NEAR(shown.red, expected.red, 3);
            EXPECT_NEAR(shown.green, expected.green, 3);
            EXPECT_NEAR(shown.blue, expected.blue, 3);
        }
        // Header 48, first row 45, then 25 more: y 118 lies inside the second row.
        EXPECT_EQ(at(*screen->view(), CGPointMake(300, 48 + 45 + 25)), c.secondRow);
        EXPECT_EQ(screen->view()->viewWithTag(UINavViewController::shadowViewTag) != nullptr, c.skin == SkinManager::White);
        std::cout << "screenshot: " << std::filesystem::canonical(path).string() << "\n";
    }
}

}
}
