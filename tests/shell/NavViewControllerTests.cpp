/*
 * Drives the base screen with its header through real navigation stacks and reads back images,
 * colours, frames and tags. A test sets the mode, style, skin or table on a screen first, then
 * shows the stack, because those choices are applied as the view loads. Later skin changes reach a
 * screen only when it appears while the application's reload flag is up, and the first base screen
 * to do so clears the flag. Several tests depend on which screen that is.
 */
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/NavHeaderView.h"
#include "shell/NavViewDelegate.h"
#include "shell/UINavViewController.h"
#include "tests/shell/SkinTestSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::packageImageColor;
using test::Rgb;
using test::rgbOf;

// Gives the same answer for both buttons and counts the calls separately, so a test can tell which
// button asked and that it asked once. The screen is handed a plain pointer to it, so it must
// outlive its use there.
class Answering : public NavViewDelegate {
public:
    bool onBackBtnClick() override
    {
        ++backs;
        return answer;
    }
    bool onSaveBtnClick() override
    {
        ++saves;
        return answer;
    }
    bool answer { true };
    int backs { 0 };
    int saves { 0 };
};

// Adds no behaviour. It gives popToViewController a class to look for that plain base screens do
// not match, and ChildOfOther below checks that a subclass matches as well.
class OtherScreen : public UINavViewController { };

// A list screen built as the secondary screens build theirs.
class ListScreen : public UINavViewController {
public:
    // The table may be held by others after the screen is gone. Detaching here clears its data
    // source and delegate, which would otherwise point at a destroyed screen.
    ~ListScreen() override { detachNavTable(); }
    void loadView() override
    {
        loadRootView();
        // The table starts where the header ends and fills the rest: in a root 460 high with a
        // header of 48 it gets y 48 and height 412.
        addNavTable(tableFrameFrom(NavHeaderView::height), UITableViewStyle::Grouped);
    }
};
class ChildOfOther : public OtherScreen { };

class NavScreens : public test::SkinTest {
protected:
    // Takes the screens from the bottom of the stack to the top. The list must not be empty, since
    // the first one becomes the root.
    std::shared_ptr<UINavigationController> showStack(std::vector<std::shared_ptr<UIViewController>> screens)
    {
        auto navigation = UINavigationController::initWithRootViewController(screens.front());
        skins.window().setRootViewController(navigation);
        for (std::size_t i = 1; i < screens.size(); ++i)
            navigation->pushViewController(screens[i], false);
        // One settle after the last push, so that the tests look at a finished stack.
        skins.settle();
        return navigation;
    }

    // Counts direct subviews carrying the tag, each comparison adding 0 or 1. A lookup by tag
    // would find one strip and miss a duplicate, which is what the callers want to rule out.
    static std::size_t shadowViews(UIViewController& screen)
    {
        std::size_t count = 0;
        for (const auto& view : screen.view()->subviews())
            count += view->tag() == UINavViewController::shadowViewTag;
        return count;
    }

    // The skin chooser's change: the index and the header's reload flag.
    void changeSkin(int index)
    {
        // Nothing is redrawn here. The screens on the stack keep their look until one appears and
        // finds the flag set.
        app().index = index;
        app().reloadNav = true;
    }
};

TEST_F(NavScreens, HeaderButtonsAskTheDelegate)
{
    struct Case {
        const char* name;
        bool hasDelegate;
        bool answer;
        bool confirm;
        bool closes;
    };
    // Without a delegate a tap closes the screen, so the answer column has no effect in the first
    // two rows. With one, the answer alone decides.
    const Case cases[] = {
        { "back, no delegate", false, true, false, true },
        { "confirm, no delegate", false, true, true, true },
        { "back answered yes", true, true, false, true },
        { "back answered no", true, false, false, false },
        { "confirm answered yes", true, true, true, true },
        { "confirm answered no", true, false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answering delegate;
        delegate.answer = c.answer;
        // A screen is needed underneath, since closing shows as the root becoming the top screen.
        auto root = std::make_shared<UINavViewController>();
        auto screen = std::make_shared<UINavViewController>();
        // Save/cancel mode is on in all the rows because the confirm button is hidden without it
        // and could not be tapped.
        screen->setBSaveCancelModel(true);
        if (c.hasDelegate)
            screen->setDelegate(&delegate);
        auto navigation = showStack({ root, screen });
        EXPECT_TRUE(navigation->isNavigationBarHidden());

        auto header = screen->headerVw();
        ASSERT_TRUE(header);
        skins.host().tap(c.confirm ? *header->confirmBtn() : *header->backBtn());
        skins.settle();
        EXPECT_EQ(navigation->topViewController() == root, c.closes);
        // Both counters are checked in each row, so a button that asked the wrong question would
        // be caught as well as one that did not ask.
        EXPECT_EQ(delegate.saves, c.hasDelegate && c.confirm ? 1 : 0);
        EXPECT_EQ(delegate.backs, c.hasDelegate && !c.confirm ? 1 : 0);
        // The window still holds the stack after this pass, while the delegate is a local about to
        // be destroyed. Clearing it leaves the screen without a dangling pointer.
        screen->setDelegate(nullptr);
    }
}

TEST_F(NavScreens, SaveCancelModeChoosesTheBackImagesAndShowsConfirm)
{
    for (bool saveCancel : { false, true }) {
        SCOPED_TRACE(saveCancel);
        auto screen = std::make_shared<UINavViewController>();
        // Must come before the stack is shown, as the header is built for the mode when the view
        // loads.
        screen->setBSaveCancelModel(saveCancel);
        showStack({ screen });
        auto header = screen->headerVw();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->bSaveCancelModel(), saveCancel);
        EXPECT_EQ(header->confirmBtn()->isHidden(), !saveCancel);
        const char* back = saveCancel ? "Navigation/nav_cancel_btn.png" : "Navigation/nav_back_btn.png";
        const char* backHl = saveCancel ? "Navigation/nav_cancel_btn_hl.png" : "Navigation/nav_back_btn_hl.png";
        EXPECT_EQ(imageColor(header->backBtn()->imageForState(UIControlStateNormal)), packageImageColor(0, back));
        EXPECT_EQ(imageColor(header->backBtn()->imageForState(UIControlStateHighlighted)), packageImageColor(0, backHl));
        // Set in both modes, shown only in one.
        ASSERT_TRUE(header->confirmBtn()->imageForState(UIControlStateNormal));
        EXPECT_EQ(imageColor(header->confirmBtn()->imageForState(UIControlStateNormal)),
            packageImageColor(0, "Navigation/nav_confirm_btn.png"));
        // The middle of the 320 wide screen: the title stays centred whether or not the confirm
        // button is shown.
        EXPECT_EQ(header->titleLbl()->center().x, 160);
    }
}

TEST_F(NavScreens, WhiteScreenHasOneShadowStripUntilTheSkinChanges)
{
    auto screen = std::make_shared<UINavViewController>();
    auto other = std::make_shared<UINavViewController>();
    auto navigation = showStack({ screen });
    EXPECT_EQ(shadowViews(*screen), 1u);
    auto strip = std::dynamic_pointer_cast<UIImageView>(screen->view()->viewWithTag(UINavViewController::shadowViewTag));
    ASSERT_TRUE(strip);
    // The strip touches the lower edge of the 48 high header and reaches down to 55.
    EXPECT_TRUE(CGRectEqualToRect(strip->frame(), CGRectMake(0, 48, 320, 7)));
    ASSERT_TRUE(strip->image());
    EXPECT_EQ(imageColor(strip->image()), packageImageColor(-1, "cal_shadow.png"));

    // The first base screen to appear after a change to Brown loses it.
    navigation->pushViewController(other, false);
    skins.settle();
    changeSkin(SkinManager::Brown);
    navigation->popViewControllerAnimated(false);
    skins.settle();
    EXPECT_EQ(shadowViews(*screen), 0u);
    EXPECT_FALSE(app().reloadNav) << "the screen cleared the flag";
    skins.host().runUntilIdle();
    screen->view()->layoutIfNeeded();
    // The strip is not the only thing to change: the header that was built in White must be
    // recoloured in place.
    EXPECT_EQ(rgbOf(screen->headerVw()->backgroundColor()), (Rgb { 133, 103, 77 }));
    EXPECT_EQ(rgbOf(screen->headerVw()->titleLbl()->textColor()), (Rgb { 255, 255, 255 }));

    // Back to White: exactly one again.
    navigation->pushViewController(other, false);
    skins.settle();
    changeSkin(SkinManager::White);
    navigation->popViewControllerAnimated(false);
    skins.settle();
    // The strip was removed for Brown, so this one was added by the reload. A count of 2 would
    // mean that an old strip had been left behind.
    EXPECT_EQ(shadowViews(*screen), 1u);

    // Without the flag, appearing again adds nothing.
    navigation->pushViewController(other, false);
    navigation->popViewControllerAnimated(false);
    skins.settle();
    EXPECT_EQ(shadowViews(*screen), 1u);
}

TEST_F(NavScreens, ScreensDeeperInTheStackKeepTheirHeader)
{
    auto root = std::make_shared<UINavViewController>();
    auto middle = std::make_shared<UINavViewController>();
    auto navigation = showStack({ root, middle });
    // The flag goes up while the middle screen is already loaded in White and on top, so the next
    // screen to appear is the one that takes it.
    changeSkin(SkinManager::Pink);

    auto top = std::make_shared<UINavViewController>();
    navigation->pushViewController(top, false);
    skins.settle();
    EXPECT_FALSE(app().reloadNav);
    EXPECT_EQ(shadowViews(*top), 0u) << "loaded in Pink";
    EXPECT_EQ(rgbOf(top->headerVw()->backgroundColor()), (Rgb { 242, 151, 151 }));

    // The middle screen appears again here, but the flag is already down, so nothing prompts it to
    // take on Pink.
    navigation->popViewControllerAnimated(false);
    skins.settle();
    EXPECT_EQ(shadowViews(*middle), 1u) << "keeps the White strip";
    EXPECT_TRUE(middle->headerVw()->backgroundColor()->patternImage()) << "keeps the White header";
}

TEST_F(NavScreens, FriendAndBirthdayStylesUseThePackagesImages)
{
    struct Case {
        const char* name;
        std::int32_t style;
        bool saveCancel;
        const char* back;
        const char* backHighlighted;
        const char* confirm;
    };
    // A null highlighted image means that the row makes no claim about it. A null confirm image is
    // a claim: the button must have none.
    const Case cases[] = {
        { "friend", 1, false, "friend_back_btn.png", nullptr, nullptr },
        { "friend save/cancel", 1, true, "friend_nav_cancel_btn.png", nullptr, "friend_nav_confirm_btn.png" },
        { "birthday", 2, false, "birthday_back.png", "birthday_back_hl.png", nullptr },
        { "birthday save/cancel", 2, true, "friend_nav_cancel_btn.png", nullptr, "friend_nav_confirm_btn.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<UINavViewController>();
        screen->setNav_Header_Type(c.style);
        screen->setBSaveCancelModel(c.saveCancel);
        // The table is handed over before the view loads, so that loading colours it along with
        // the screen.
        auto table = std::make_shared<UITableView>(CGRectMake(0, 48, 320, 400));
        screen->setNavTableVw(table);
        showStack({ screen });
        auto header = screen->headerVw();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->header_type(), c.style);
        EXPECT_TRUE(header->backgroundColor()->patternImage());
        EXPECT_EQ(rgbOf(header->titleLbl()->textColor()), (Rgb { 255, 255, 255 }));
        EXPECT_EQ(imageColor(header->backBtn()->imageForState(UIControlStateNormal)), packageImageColor(-1, c.back));
        auto highlighted = header->backBtn()->imageForState(UIControlStateHighlighted);
        if (c.backHighlighted) {
            // When no highlighted image is set, imageForState falls back to the normal one.
            // Different pointers therefore show that a separate image was really set.
            ASSERT_NE(highlighted, header->backBtn()->imageForState(UIControlStateNormal));
            EXPECT_EQ(imageColor(highlighted), packageImageColor(-1, c.backHighlighted));
        }
        auto confirm = header->confirmBtn()->imageForState(UIControlStateNormal);
        // Here the confirm image is set in save/cancel mode only, unlike the Default style, which
        // sets it in both modes.
        EXPECT_EQ(bool(confirm), c.confirm != nullptr);
        if (c.confirm) {
            EXPECT_EQ(imageColor(confirm), packageImageColor(-1, c.confirm));
        }
        EXPECT_EQ(shadowViews(*screen), 0u) << "only the Default style has the strip";
        // Only the birthday style is checked for the colours of the view and its table; the friend
        // rows stop above.
        if (c.style == 2) {
            EXPECT_TRUE(screen->view()->backgroundColor()->patternImage());
            EXPECT_EQ(rgbOf(table->backgroundColor()), (Rgb { 255, 255, 255 }));
            EXPECT_EQ(rgbOf(table->separatorColor()), (Rgb { 204, 204, 204 }));
        }
    }
}

TEST_F(NavScreens, DefaultStyleColoursTheScreenAndTable)
{
    // The index alone is enough here. The reload flag matters to a header that exists already, and
    // this one is built from the current index.
    app().index = SkinManager::Pink;
    auto screen = std::make_shared<UINavViewController>();
    auto table = std::make_shared<UITableView>(CGRectMake(0, 48, 320, 400));
    screen->setNavTableVw(table);
    showStack({ screen });
    EXPECT_EQ(rgbOf(screen->view()->backgroundColor()), (Rgb { 255, 255, 255 }));
    // The table is fully transparent, so the screen's own background shows through it.
    EXPECT_DOUBLE_EQ(table->backgroundColor()->components().alpha, 0);
    EXPECT_EQ(rgbOf(table->separatorColor()), (Rgb { 255, 217, 217 }));

    // Only the height changes; the origin below the header and the width stay as they were.
    screen->setTableViewHeight(200);
    EXPECT_TRUE(CGRectEqualToRect(table->frame(), CGRectMake(0, 48, 320, 200)));
    screen->setHeadViewTitle("设置");
    EXPECT_EQ(screen->headerVw()->titleLbl()->text(), "设置");
}

TEST_F(NavScreens, TableRootIsServedByTheScreenUntilItGoes)
{
    auto screen = std::make_shared<ListScreen>();
    auto navigation = showStack({ screen });
    // This copy of the pointer keeps the table alive past its screen for the checks at the end.
    const auto table = screen->navTableVw();
    ASSERT_TRUE(table);
    EXPECT_TRUE(CGRectEqualToRect(screen->view()->bounds(), CGRectMake(0, 0, 320, 460)));
    EXPECT_TRUE(CGRectEqualToRect(table->frame(), CGRectMake(0, 48, 320, 412)));
    EXPECT_EQ(table->style(), UITableViewStyle::Grouped);
    EXPECT_EQ(table->superview(), screen->view().get());
    // The screen is compared as the interface the table stores. With several base classes, the
    // address of that part can differ from the address of the screen itself.
    EXPECT_EQ(table->dataSource(), static_cast<UITableViewDataSource*>(screen.get()));
    EXPECT_EQ(table->delegate(), static_cast<UITableViewDelegate*>(screen.get()));
    EXPECT_DOUBLE_EQ(table->backgroundColor()->components().alpha, 0) << "coloured by the base as its table";

    // The table can outlive its screen: it must not call back into it.
    skins.window().setRootViewController(nullptr);
    navigation.reset();
    screen.reset();
    EXPECT_FALSE(table->dataSource());
    EXPECT_FALSE(table->delegate());
}

TEST_F(NavScreens, TitleAndTableHeightWithoutViewOrTable)
{
    auto screen = std::make_shared<UINavViewController>();
    // Neither call may load the view as a side effect, and both must cope with the missing header
    // and table.
    screen->setHeadViewTitle("设置");
    screen->setTableViewHeight(100);
    EXPECT_FALSE(screen->isViewLoaded());
    EXPECT_FALSE(screen->headerVw());
}

TEST_F(NavScreens, PopToViewControllerStopsAtTheUpperScreenOfTheClass)
{
    auto root = std::make_shared<UINavViewController>();
    auto lower = std::make_shared<OtherScreen>();
    auto upper = std::make_shared<ChildOfOther>();
    auto a = std::make_shared<UINavViewController>();
    auto top = std::make_shared<UINavViewController>();
    // Two screens match OtherScreen, at positions 1 and 2 from the bottom. The pop must stop at
    // position 2, the match nearest the top, and remove the two above it.
    auto navigation = showStack({ root, lower, upper, a, top });

    top->popToViewController<OtherScreen>();
    skins.settle();
    EXPECT_EQ(navigation->topViewController(), upper) << "a derived class counts";

    // A class local to the test, so no screen on the stack can be of it. The three screens left by
    // the first pop must all remain.
    struct Unrelated : UINavViewController { };
    upper->popToViewController<Unrelated>();
    skins.settle();
    EXPECT_EQ(navigation->viewControllers().size(), 3u) << "not on the stack: unchanged";
}

TEST_F(NavScreens, FactoriesAndTableDefaults)
{
    auto checked = UINavViewController::createDefaultCheckBtn(CGRectMake(1, 2, 30, 30), "checkbox_btn.png", true);
    // The tag holds the state of the box: 1 when checked, 0 when not, as the second button shows.
    EXPECT_EQ(checked->tag(), 1);
    EXPECT_TRUE(CGRectEqualToRect(checked->frame(), CGRectMake(1, 2, 30, 30)));
    EXPECT_EQ(imageColor(checked->imageForState(UIControlStateNormal)), packageImageColor(-1, "checkbox_btn.png"));
    EXPECT_EQ(UINavViewController::createDefaultCheckBtn(CGRectZero, "checkbox_btn.png", false)->tag(), 0);

    auto label = UINavViewController::createDefaultLabel(CGRectMake(0, 0, 100, 20), 15, UIColor::redColor(), "提醒");
    EXPECT_EQ(label->text(), "提醒");
    EXPECT_EQ(label->font()->pointSize(), 15);
    EXPECT_FALSE(label->font()->isBold());
    EXPECT_EQ(label->textAlignment(), UITextAlignment::Left);
    EXPECT_EQ(rgbOf(label->textColor()), (Rgb { 255, 0, 0 }));
    EXPECT_DOUBLE_EQ(label->backgroundColor()->components().alpha, 0);

    // The base answers for a table even when its view was never loaded: no rows, a height of 45
    // and no cell. A list screen that shows rows has to override these.
    UINavViewController screen;
    UITableView table(CGRectMake(0, 0, 320, 400));
    EXPECT_EQ(screen.tableViewNumberOfRowsInSection(table, 0), 0);
    EXPECT_EQ(screen.tableViewHeightForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0)), 45);
    EXPECT_FALSE(screen.tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0)));
    auto cell = UINavViewController::createTableViewCell(table, "Theme View Cell");
    EXPECT_EQ(cell->reuseIdentifier(), "Theme View Cell");
    EXPECT_EQ(cell->style(), UITableViewCellStyle::Default);
}

}
}
