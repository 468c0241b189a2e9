/*
 * Fills a side menu table and turns its taps into screen changes. Loading the view builds the
 * table, fetches the enabled plug-ins and listens for changes to them; the row count, the cells
 * and the tap handling all read that same m_pluginArr, so their row arithmetic has to agree.
 * Calendar switching goes through the master screen, while other screens are made by name in the
 * registry and pushed on the app's navigation controller after the menu is told to close. The
 * master screen is looked up afresh at each use and may be absent, in which case month is assumed.
 */
#include "shell/RightSideViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/UISyncClientViewController.h"
#include "sync/SyncServiceManager.h"
#include "views/MasterViewController.h"
#include "views/ScheduleEditorScreen.h"

#include <array>

namespace daymark {

namespace {

// One calendar button: its picture, the master screen's index it selects, and the label sent to
// analytics. The position in kSwitch is the button's tag, so reordering the table also means
// changing getActualIndexForVwSwitch().
struct SwitchEntry {
    const char* image;
    int masterIndex;
    const char* label;
};

// By button tag: day, week, month, list.
constexpr std::array<SwitchEntry, 4> kSwitch { {
    { "more_day_view_btn.png", MasterViewController::dayIndex, "Day" },
    { "more_week_view_btn.png", MasterViewController::weekIndex, "Week" },
    { "more_month_view_btn.png", MasterViewController::monthIndex, "Month" },
    { "more_list_view_btn.png", MasterViewController::listIndex, "List" },
} };

// Shares its left edge and width with the button of the same tag in fillSwitch(): tag 2 gives x =
// 6 + 56 * 2 = 118, 50 wide. Change both together.
CGRect markerFrame(int tag)
{
    return CGRectMake(6 + 56 * tag, 1, 50, 6);
}

// Null when there is no app delegate or it has no master screen; callers check for that.
MasterViewController* master()
{
    auto* app = DaymarkAppDelegate::shared();
    return app ? app->masterVCtrl() : nullptr;
}

// Makes a new view per call, since a view can sit in one cell at a time.
std::shared_ptr<UIImageView> selectedBackground()
{
    return std::make_shared<UIImageView>(UIImage::imageNamed("right_side_cell_selected_bg.png"));
}

std::shared_ptr<UIImageView> accessory(const CGRect& frame)
{
    auto arrow = std::make_shared<UIImageView>(UIImage::imageNamed("more_new_accessory.png"));
    arrow->setFrame(frame);
    return arrow;
}

}

void RightSideCell::drawRect(const CGRect& rect)
{
    // The base class draws first so that the two lines end up on top of it.
    UITableViewCell::drawRect(rect);
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const CGFloat height = bounds().size.height;
    context->setFillColorWithColor(rgb(70, 68, 68));
    context->fillRect(CGRectMake(0, 0, 262, 1));
    context->setFillColorWithColor(rgb(44, 42, 42));
    // The last point row of the cell: in a 44 high row the dark line lies at y = 43.
    context->fillRect(CGRectMake(0, height - 1, 262, 1));
}

void RightSideViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "RightSideViewController", [] { return std::make_shared<RightSideViewController>(); });
}

RightSideViewController::~RightSideViewController()
{
    // The alert may outlive the menu. Its delegate is cleared only while it is still this menu, so
    // one that was handed on keeps its new delegate.
    if (auto alert = m_loginAlert.lock(); alert && alert->delegate() == this)
        alert->setDelegate(nullptr);
    if (m_observing)
        NSNotificationCenter::defaultCenter().removeObserver(this);
    // The table is shared through tableVw() and may also live on, so both of its pointers back are
    // cleared; it is null if the view never loaded.
    if (m_tableVw) {
        m_tableVw->setDataSource(nullptr);
        m_tableVw->setDelegate(nullptr);
    }
}

void RightSideViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(rgb(52, 50, 50));
    m_tableVw = std::make_shared<UITableView>(view()->bounds());
    m_tableVw->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    m_tableVw->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    m_tableVw->setBackgroundColor(rgb(52, 50, 50));
    m_tableVw->setDataSource(this);
    m_tableVw->setDelegate(this);
    view()->addSubview(m_tableVw);

    // Created here but placed in a row later, by fillSwitch(). It is a member because the same
    // marker has to survive cell rebuilds and be animated between buttons.
    m_vwIndicator = std::make_shared<UIImageView>(UIImage::imageNamed("more_selected_view.png"));
    m_vwIndicator->setFrame(markerFrame(getActualIndexForVwSwitch()));
    reloadPluginArr();
    // The flag keeps a repeated load from registering a second observer. The block holds the menu
    // weakly, so the registration does not keep it alive, and `this` serves as the key for
    // removal.
    if (!m_observing) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        NSNotificationCenter::defaultCenter().addObserver(
            this, PluginManager::kReloadRightSidePlugins, [weak](const NSNotification&) {
                if (auto self = std::static_pointer_cast<RightSideViewController>(weak.lock()))
                    self->reloadPluginArr();
            });
        m_observing = true;
    }
}

void RightSideViewController::viewDidUnload()
{
    if (m_observing)
        NSNotificationCenter::defaultCenter().removeObserver(this);
    // Cleared so that the next viewDidLoad() registers again and the destructor does not remove
    // twice.
    m_observing = false;
    UIViewController::viewDidUnload();
}

void RightSideViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // Back to the top, where the header row is, before the rows are rebuilt with the current
    // account and calendar view.
    m_tableVw->setContentOffset(CGPointMake(0, 0));
    m_tableVw->reloadData();
    auto* screen = master();
    auto strip = screen ? screen->syncIndicatorVw() : nullptr;
    if (!strip)
        return;
    // The strip belongs to the master screen and is borrowed here. With no tasks it is parked;
    // otherwise it moves into this table, unless it already lies there.
    if (SyncServiceManager::defaultManager().numberOfTasks() == 0)
        strip->park();
    else if (strip->superview() != m_tableVw.get())
        m_tableVw->addSubview(strip);
}

void RightSideViewController::reloadPluginArr()
{
    // List and table are refreshed together, because the row count and the cells are both derived
    // from m_pluginArr. The table is null when this is called before the view loads.
    m_pluginArr = PluginManager::defaultManager().getEnabledPlugins();
    if (m_tableVw)
        m_tableVw->reloadData();
}

int RightSideViewController::getActualIndexForVwSwitch() const
{
    auto* screen = master();
    // The reverse of kSwitch: weekIndex gives tag 1, listIndex gives tag 3. A missing master
    // screen or an unknown index falls back to tag 2, the month button.
    switch (screen ? screen->selectedIndex() : MasterViewController::monthIndex) {
    case MasterViewController::monthIndex:
        return 2;
    case MasterViewController::listIndex:
        return 3;
    case MasterViewController::dayIndex:
        return 0;
    case MasterViewController::weekIndex:
        return 1;
    default:
        return 2;
    }
}

int RightSideViewController::masterIndexOfSwitchTag(int tag)
{
    // The range check comes before the cast to an unsigned index; a tag outside 0 to 3 yields
    // month.
    return tag >= 0 && tag < static_cast<int>(kSwitch.size()) ? kSwitch[static_cast<std::size_t>(tag)].masterIndex
                                                               : MasterViewController::monthIndex;
}

const char* RightSideViewController::labelOfSwitchTag(int tag)
{
    return tag >= 0 && tag < static_cast<int>(kSwitch.size()) ? kSwitch[static_cast<std::size_t>(tag)].label : "";
}

std::optional<std::string> RightSideViewController::accountDisplayName()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // A missing or empty user name means logged out, and so does a set "account_init" flag, even
    // when a name is stored.
    if (defaults.stringForKey("username").value_or("").empty() || defaults.boolForKey("account_init"))
        return std::nullopt;
    static constexpr std::array<std::pair<const char*, const char*>, 4> kBindings { {
        { "account_login_with_weibo", "weibo_nickname" },
        { "account_login_with_baidu", "baidu_nickname" },
        { "account_login_with_qihu360", "qihu360_nickname" },
        { "account_login_with_qq", "qq_nickname" },
    } };
    // The first flag that is set wins, in the order of the table. A bound account without a stored
    // nickname returns an empty text, not nullopt, so it still counts as signed in.
    for (const auto& [flag, nickname] : kBindings) {
        if (defaults.boolForKey(flag))
            return defaults.stringForKey(nickname).value_or("");
    }
    return defaults.stringForKey("username").value_or("");
}

void RightSideViewController::closeMenu()
{
    // The menu may be held by a reveal controller or shown by the master screen itself. The first
    // is popped, the second is closed through its cover button; with neither, nothing happens.
    if (auto* side = revealSideViewController())
        side->popViewControllerAnimated(true);
    else if (auto* screen = master())
        screen->coverBtnTapped();
}

void RightSideViewController::syncBtnTapped()
{
    UISyncClientViewController::manualSync();
}

void RightSideViewController::switchVBtnTapped(int tag)
{
    // A screen pushed over the master screen (count-down, a plug-in) would
    // hide the view asked for.
    if (auto* screen = master(); screen && screen->navigationController())
        screen->navigationController()->popToRootViewControllerAnimated(false);
    // The view is already showing, so the menu closes without an animation, an index change or an
    // analytics event.
    if (tag == getActualIndexForVwSwitch()) {
        closeMenu();
        return;
    }
    // The animation block owns a reference to the marker, while the completion holds the menu
    // weakly, so the menu may go away in between.
    auto marker = m_vwIndicator;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    UIView::animateWithDuration(
        markerDuration, [marker, tag] { marker->setFrame(markerFrame(tag)); },
        [weak, tag](bool finished) {
            // The calendar view changes and the event is sent even if the animation was cut short
            // or the menu is gone. Closing the menu needs both a finished animation and a living
            // menu.
            if (auto* screen = master())
                screen->setSelectedIndex(masterIndexOfSwitchTag(tag));
            Analytics::shared().event("Calendar", labelOfSwitchTag(tag));
            auto self = std::static_pointer_cast<RightSideViewController>(weak.lock());
            if (finished && self)
                self->closeMenu();
        });
}

int RightSideViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    // The four extra rows are header, switch, separator and tools. With 2 plug-ins there are 6
    // rows: plug-ins at 3 and 4, tools at 5.
    return static_cast<int>(m_pluginArr.size()) + 4;
}

CGFloat RightSideViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    switch (indexPath.row) {
    case headerRow:
        return 48;
    case switchRow:
        return 81;
    case separatorRow:
        return 8;
    default:
        return 44;
    }
}

void RightSideViewController::fillHeader(UIView& content)
{
    content.setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("right_header_bg.png")));
    // Tests whether there is a name, not whether it is empty: a signed-in account with an empty
    // nickname still gets the sync button and a blank label.
    if (auto name = accountDisplayName()) {
        auto sync = std::make_shared<UIButton>(CGRectMake(10, 4, 40, 40));
        sync->setTag(syncBtnTag);
        sync->setImage(UIImage::imageNamed("more_sync_btn.png"), UIControlStateNormal);
        std::weak_ptr<UIViewController> weak = weak_from_this();
        sync->addTarget(this, [weak](UIControl&) {
            if (auto self = std::static_pointer_cast<RightSideViewController>(weak.lock()))
                self->syncBtnTapped();
        }, UIControlEventTouchUpInside);
        content.addSubview(sync);
        auto label = std::make_shared<UILabel>(CGRectMake(40, 4, 145, 40));
        label->setTag(nameLabelTag);
        label->setBackgroundColor(UIColor::clearColor());
        label->setTextAlignment(UITextAlignment::Right);
        label->setFont(UIFont::boldSystemFontOfSize(20));
        label->setTextColor(rgb(210, 210, 210));
        label->setText(*name);
        content.addSubview(label);
    } else {
        auto label = std::make_shared<UILabel>(CGRectMake(15, 4, 100, 40));
        label->setTag(notLoginLabelTag);
        label->setBackgroundColor(UIColor::clearColor());
        label->setFont(UIFont::boldSystemFontOfSize(16));
        label->setTextColor(rgb(133, 204, 253));
        label->setText(NSLocalizedString("Not login", ""));
        content.addSubview(label);
    }
    content.addSubview(accessory(CGRectMake(205, 16, 9, 15)));
}

void RightSideViewController::fillSwitch(UIView& content)
{
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (int tag = 0; tag < static_cast<int>(kSwitch.size()); ++tag) {
        // Left edges at 6, 62, 118 and 174, in step with markerFrame().
        auto button = std::make_shared<UIButton>(CGRectMake(6 + 56 * tag, 1, 50, 79));
        button->setTag(switchBtnTagBase + tag);
        button->setImage(UIImage::imageNamed(kSwitch[static_cast<std::size_t>(tag)].image), UIControlStateNormal);
        button->setBackgroundImage(UIImage::imageNamed("right_side_cell_selected_bg.png"), UIControlStateHighlighted);
        // The tag is captured by value, since the loop variable is gone by the time of a tap.
        button->addTarget(this, [weak, tag](UIControl&) {
            if (auto self = std::static_pointer_cast<RightSideViewController>(weak.lock()))
                self->switchVBtnTapped(tag);
        }, UIControlEventTouchUpInside);
        content.addSubview(button);
    }
    // Placed again on each fill, as the master screen's index may have changed since the last one.
    // Adding it after the buttons lays it over their top edge.
    m_vwIndicator->setFrame(markerFrame(getActualIndexForVwSwitch()));
    content.addSubview(m_vwIndicator);
}

void RightSideViewController::fillToolRow(UIView& content, const std::string& icon, const std::string& title, bool tools)
{
    auto image = std::make_shared<UIImageView>(CGRectMake(16, 9, 27, 34));
    image->setTag(iconTag);
    image->setImage(UIImage::imageNamed(icon));
    content.addSubview(image);
    auto label = std::make_shared<UILabel>(CGRectMake(60, 10, 180, 24));
    label->setTag(titleTag);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(16));
    // The tools row gets the light blue of the "Not login" label, plug-in rows a light grey.
    label->setTextColor(tools ? rgb(133, 204, 253) : rgb(210, 210, 210));
    label->setText(title);
    content.addSubview(label);
    content.addSubview(accessory(CGRectMake(205, 15, 9, 15)));
}

std::shared_ptr<UITableViewCell> RightSideViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellId);
    if (cell) {
        // All rows share one reuse identifier, so a reused cell can hold the content of another
        // kind of row and is emptied first. The list is a local copy, so removing views does not
        // disturb the loop.
        auto subviews = cell->contentView()->subviews();
        for (const auto& sub : subviews)
            sub->removeFromSuperview();
    } else {
        cell = std::make_shared<RightSideCell>(UITableViewCellStyle::Default, kCellId);
    }
    // The menu's dark table shows through every row.
    cell->setBackgroundColor(UIColor::clearColor());
    auto& content = *cell->contentView();
    // Clears the pattern that a reused header or separator cell still carries.
    content.setBackgroundColor(UIColor::clearColor());
    const int row = indexPath.row;
    const int plugins = static_cast<int>(m_pluginArr.size());
    // The switch row reacts through its buttons and the separator not at all, so neither shows a
    // selection.
    const bool selectable = row == headerRow || row >= firstPluginRow;
    cell->setSelectionStyle(selectable ? UITableViewCellSelectionStyle::Blue : UITableViewCellSelectionStyle::None);
    cell->setSelectedBackgroundView(selectable ? selectedBackground() : nullptr);
    if (row == headerRow) {
        fillHeader(content);
    } else if (row == switchRow) {
        fillSwitch(content);
    } else if (row == separatorRow) {
        content.setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("right_section_bg.png")));
    } else if (row - firstPluginRow < plugins) {
        // Row 3 is plug-in 0. Missing icon or name texts become empty ones.
        const auto& plugin = *m_pluginArr[static_cast<std::size_t>(row - firstPluginRow)];
        fillToolRow(content, plugin.iconName.value_or(""), plugin.fullName.value_or(""), false);
    } else {
        fillToolRow(content, "tool_more_icon.png", NSLocalizedString("More tools", ""), true);
    }
    // The bottom line depends on the cell's height, so a cell reused from a row of another height
    // has to be drawn again.
    cell->setNeedsDisplay();
    return cell;
}

void RightSideViewController::pushScreen(std::shared_ptr<UIViewController> screen)
{
    auto* app = DaymarkAppDelegate::shared();
    // A null screen, which an unregistered name may lead to, is ignored here, so callers can pass
    // the registry's result straight on.
    if (screen && app && app->navigationController())
        app->navigationController()->pushViewController(std::move(screen), false);
}

void RightSideViewController::openPlugin(const Plugin& plugin)
{
    const std::string name = plugin.viewControllerName.value_or("");
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(name);
    if (!screen)
        return;
    // The feed starts at today's date, set before the push. Another screen that also implements
    // FeedScreen keeps its own date because the name has to match too.
    if (auto* feed = dynamic_cast<FeedScreen*>(screen.get()); feed && name == "FeedViewController")
        feed->setCurrentDate(getDatePart(NSDate::date()));
    // Without a login the friend list is not pushed. The screen made above serves just to show the
    // log-in alert, whose answer arrives in alertViewClickedButtonAtIndex(); the weak m_loginAlert
    // lets the destructor detach from it.
    if (name == "FriendListViewController" && !PluginManager::defaultManager().isLogin()) {
        if (auto* login = dynamic_cast<LoginAlertScreen*>(screen.get()))
            m_loginAlert = login->showLoginAlertView(this, loginAlertTag);
        return;
    }
    pushScreen(std::move(screen));
}

void RightSideViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    const int row = indexPath.row;
    if (row == switchRow || row == separatorRow)
        return;
    // The menu is told to close before the new screen is pushed.
    closeMenu();
    const int plugins = static_cast<int>(m_pluginArr.size());
    if (row == headerRow) {
        pushScreen(ViewControllerRegistry::shared().controllerWithClassName("AccountManagerViewController"));
    } else if (row - firstPluginRow >= 0 && row - firstPluginRow < plugins) {
        // Copying the pointer keeps the plug-in alive while it is opened, even if m_pluginArr is
        // reloaded meanwhile.
        auto plugin = m_pluginArr[static_cast<std::size_t>(row - firstPluginRow)];
        openPlugin(*plugin);
    } else if (row == firstPluginRow + plugins) {
        pushScreen(ViewControllerRegistry::shared().controllerWithClassName("ToolsMgrViewController"));
    }
}

void RightSideViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    // The tag singles out the log-in alert; its button 0 leads to the account screen, and other
    // buttons do nothing here.
    if (alertView.tag() == loginAlertTag && buttonIndex == 0)
        pushScreen(ViewControllerRegistry::shared().controllerWithClassName("AccountManagerViewController"));
}

}
