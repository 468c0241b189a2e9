/*
 * Keeps the enabled and the other plug-ins in two lists and shows one of them in a single table,
 * chosen by the selected tab. loadPlugins fills both lists from the plug-in manager. Enabling,
 * disabling and moving then change them in place and end in storeEnabledPlugins, which saves the
 * order and tells the rest of the application. A tap on a row opens the pop-up, which answers
 * through the delegate methods with that row's index path. A list must change before the table is
 * told of it, because the table asks this class for its row count.
 */
#include "plugins/framework/ToolsMgrViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/framework/HighlightBaseView.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/ScheduleEditorScreen.h"

#include <algorithm>
#include <set>
#include <string>

namespace daymark {

namespace {

constexpr const char* kSettingsId = "settings";
constexpr const char* kCellId = "Cell";

std::string idOf(const Plugin& plugin) { return plugin.pluginId.value_or(""); }

// A list of three accepts rows 0 to 2 of section 0, and an empty list accepts none. The methods
// that take an index path check it here before they index a list, since the path may come from a
// pop-up or a table event.
bool validRow(const std::vector<std::shared_ptr<Plugin>>& list, const NSIndexPath& indexPath)
{
    return indexPath.section == 0 && indexPath.row >= 0 && indexPath.row < static_cast<int>(list.size());
}

}

void ToolsMgrViewController::registerScreen()
{
    // The same registry serves openPluginAtIndexPath, which looks up a plug-in's screen by its
    // class name.
    ViewControllerRegistry::shared().registerClass(
        "ToolsMgrViewController", [] { return std::make_shared<ToolsMgrViewController>(); });
}

ToolsMgrViewController::~ToolsMgrViewController()
{
    // Drops the background refresh that a row move may have left waiting.
    cancelPreviousPerformRequests(this);
    if (auto table = navTableVw()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    // The tab bar exists only once viewDidLoad has run, so a screen that was never loaded has
    // none.
    if (m_customTabbar)
        m_customTabbar->setDelegate(nullptr);
    // The pop-up keeps a bare pointer to its delegate and can outlive the screen, for instance
    // while the fade-in block still holds its backdrop.
    if (auto info = m_infoView.lock())
        info->setDelegate(nullptr);
}

void ToolsMgrViewController::loadView()
{
    UINavViewController::loadView();
    auto table = addNavTable(tableFrame, UITableViewStyle::Grouped);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::SingleLine);
}

void ToolsMgrViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Tools manager", ""));

    // The button sits in this screen's own view tree, so a strong pointer in its handler would
    // form a cycle. The weak pointer comes from this very object, which makes the static cast back
    // correct.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_editBtn = std::make_shared<UIButton>(editBtnFrame);
    m_editBtn->setImage(SkinManager::skinImage("Tools/tools_mgr_edit_btn.png"), UIControlStateNormal);
    m_editBtn->addTarget(this, [weak](UIControl&) {
        if (auto self = std::static_pointer_cast<ToolsMgrViewController>(weak.lock()))
            self->edit();
    }, UIControlEventTouchUpInside);
    if (auto header = headerVw())
        header->addSubview(m_editBtn);

    m_customTabbar = std::make_shared<CustomTabbar>(tabbarFrame, std::vector<std::string> { "已启用(88)", "未启用(88)" });
    m_customTabbar->setDelegate(this);
    view()->addSubview(m_customTabbar);

    // The lists are loaded before the tab is chosen, because selectedTabHasChanged reloads the
    // table from them and shows the notice if m_disabledPlgs is empty.
    loadPlugins();
    // The screen opens on the plug-ins that are not enabled.
    m_customTabbar->setSelectedTab(1);
}

void ToolsMgrViewController::loadPlugins()
{
    PluginManager& manager = PluginManager::defaultManager();
    std::vector<std::string> enabledIds;
    for (const auto& id : manager.getEnabledPluginIds()) {
        // Left out of both lists, so the user can neither disable nor move it; storeEnabledPlugins
        // puts it back in front.
        if (id != kSettingsId)
            enabledIds.push_back(id);
    }
    m_enabledPlgs = manager.getPluginsFromIds(enabledIds);

    // The set serves only for lookup, and the vector keeps the user's order. With a, b, c and
    // settings registered and c, a enabled, the enabled ids stay c, a and the disabled ids are b.
    const std::set<std::string> enabled(enabledIds.begin(), enabledIds.end());
    // The registry's keys come in ordinary string order.
    std::vector<std::string> disabledIds;
    for (const auto& [id, entry] : manager.allPlugins()) {
        if (id != kSettingsId && !enabled.contains(id))
            disabledIds.push_back(id);
    }
    std::sort(disabledIds.begin(), disabledIds.end());
    m_disabledPlgs = manager.getPluginsFromIds(disabledIds);

    // The offset is clamped last, because the scroll limits follow from the rows just reloaded.
    reloadTabTitles();
    if (auto table = navTableVw())
        table->reloadData();
    keepRowsInView();
}

void ToolsMgrViewController::reloadTabTitles()
{
    if (!m_customTabbar)
        return;
    m_customTabbar->setTabTitle(formatString("已启用(%d)", static_cast<int>(m_enabledPlgs.size())), 0);
    m_customTabbar->setTabTitle(formatString("未启用(%d)", static_cast<int>(m_disabledPlgs.size())), 1);
}

// Without a tab bar the screen counts as being on the enabled tab.
int ToolsMgrViewController::selectedTab() const { return m_customTabbar ? m_customTabbar->getSelectedTab() : 0; }

std::vector<std::shared_ptr<Plugin>>& ToolsMgrViewController::shownPlgs()
{
    // This is the member itself, not a copy: a kept reference sees later changes to that list, but
    // does not switch when the tab does.
    return selectedTab() == 0 ? m_enabledPlgs : m_disabledPlgs;
}

void ToolsMgrViewController::edit()
{
    auto table = navTableVw();
    // Only the enabled list has an order to edit, so the other tab ignores the button.
    if (!table || selectedTab() != 0)
        return;
    const bool editing = !table->isEditing();
    table->setEditing(editing, true);
    m_editBtn->setImage(SkinManager::skinImage(editing ? "Navigation/nav_confirm_btn.png" : "Tools/tools_mgr_edit_btn.png"),
        UIControlStateNormal);
    // While the table is being edited, the back button and the tabs are off, and the edit button
    // shows the confirm picture. selectedTabHasChanged undoes the same settings, so a new one
    // added here belongs there too.
    if (auto header = headerVw())
        header->backBtn()->setEnabled(!editing);
    m_customTabbar->setEnabled(!editing);
    m_customTabbar->setAlpha(editing ? editingTabbarAlpha : 1.0);
}

void ToolsMgrViewController::back(UIControl*)
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void ToolsMgrViewController::storeEnabledPlugins()
{
    // Each change is stored as it is made: the screen may be left in any
    // way (another screen opened from it, the window closed), and what the
    // user chose holds at the next start. A write that fails is said on
    // screen by the application.
    std::vector<std::string> ids { kSettingsId };
    // The saved order is the order of the rows: with b, a on screen the stored ids are settings,
    // b, a.
    for (const auto& plugin : m_enabledPlgs)
        ids.push_back(idOf(*plugin));
    // Saved before anyone is told, so that listeners who ask the manager again find the new list.
    PluginManager::defaultManager().saveEnabledPluginIds(ids);
    NSNotificationCenter::defaultCenter().postNotificationName(PluginManager::kReloadRightSidePlugins);
    if (auto* app = currentCalendarViewsAppDelegate())
        app->reloadAllPluginsDataOnViews();
}

void ToolsMgrViewController::enableBtnTapped(UIControl& sender)
{
    auto table = navTableVw();
    if (!table)
        return;
    // Cells are reused and rows shift, so the button does not know its row. Its origin, 10 points
    // down inside a 50-point row, is turned into table coordinates and the table is asked which
    // row lies there.
    CGPoint origin = sender.convertPointToView(CGPointZero, table.get());
    if (auto indexPath = table->indexPathForRowAtPoint(origin))
        enablePluginAtIndexPath(*indexPath);
}

void ToolsMgrViewController::enablePluginAtIndexPath(const NSIndexPath& indexPath)
{
    // Both the row's button and the pop-up lead here. The index path means a row of the disabled
    // list only while tab 1 is selected, hence the check of the tab.
    if (selectedTab() != 1 || !validRow(m_disabledPlgs, indexPath))
        return;
    // Copied as a shared pointer, because the erase below drops the list's own reference and the
    // plug-in is still needed.
    auto plugin = m_disabledPlgs[static_cast<std::size_t>(indexPath.row)];
    m_disabledPlgs.erase(m_disabledPlgs.begin() + indexPath.row);
    // A newly enabled plug-in goes to the end of the user's order.
    m_enabledPlgs.push_back(plugin);
    // Only a deletion is animated: the table shows the disabled list, and the new enabled row
    // appears when the tab changes.
    if (auto table = navTableVw())
        table->deleteRowsAtIndexPaths({ indexPath }, UITableViewRowAnimation::Fade);
    keepRowsInView();
    reloadTabTitles();
    reloadTableViewCellBackground();
    // Enabling the last plug-in empties this list, which is when the notice has to appear.
    reloadEnabledAllPluginsVw();
    Analytics::shared().event("EnablePlugin", plugin->fullName.value_or(""));
    // Nothing in this class clears the flag again, so edited() tells whether the user has changed
    // anything since the screen was made.
    m_edited = true;
    storeEnabledPlugins();
}

void ToolsMgrViewController::disablePluginAtIndexPath(const NSIndexPath& indexPath)
{
    // The swipe or edit control and the pop-up both end here, and the path is valid only for the
    // enabled list on tab 0.
    if (selectedTab() != 0 || !validRow(m_enabledPlgs, indexPath))
        return;
    auto plugin = m_enabledPlgs[static_cast<std::size_t>(indexPath.row)];
    m_enabledPlgs.erase(m_enabledPlgs.begin() + indexPath.row);
    m_disabledPlgs.push_back(plugin);
    // The whole list is sorted again, by the plug-ins' own comparison; stable sorting leaves the
    // newcomer behind those that compare equal to it.
    std::stable_sort(m_disabledPlgs.begin(), m_disabledPlgs.end(),
        [](const std::shared_ptr<Plugin>& a, const std::shared_ptr<Plugin>& b) { return a->compare(*b); });
    if (auto table = navTableVw())
        table->deleteRowsAtIndexPaths({ indexPath }, UITableViewRowAnimation::Fade);
    keepRowsInView();
    // The notice needs no check here, as it belongs to tab 1 and is looked at again when that tab
    // is selected.
    reloadTabTitles();
    reloadTableViewCellBackground();
    Analytics::shared().event("DisablePlugin", plugin->fullName.value_or(""));
    m_edited = true;
    storeEnabledPlugins();
}

void ToolsMgrViewController::openPluginAtIndexPath(const NSIndexPath& indexPath)
{
    if (selectedTab() != 0 || !validRow(m_enabledPlgs, indexPath))
        return;
    const auto& plugin = m_enabledPlgs[static_cast<std::size_t>(indexPath.row)];
    // A plug-in with no class name is looked up under an empty one; when no screen comes back, the
    // user simply stays here.
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(plugin->viewControllerName.value_or(""));
    if (!screen)
        return;
    // Only screens that are feeds take a date; they get today's before they are pushed.
    if (auto* feed = dynamic_cast<FeedScreen*>(screen.get()))
        feed->setCurrentDate(getDatePart(NSDate::date()));
    if (auto* navigation = navigationController())
        navigation->pushViewController(std::move(screen), true);
}

void ToolsMgrViewController::selectedTabHasChanged(CustomTabbar& tabbar)
{
    auto table = navTableVw();
    if (tabbar.getSelectedTab() == 1) {
        m_editBtn->setHidden(true);
        // Only the enabled tab can be edited. If the table stayed in edit mode, the back button
        // and the tab bar would stay off as well, so everything that edit() set is put back.
        if (table && table->isEditing()) {
            table->setEditing(false, true);
            m_editBtn->setImage(SkinManager::skinImage("Tools/tools_mgr_edit_btn.png"), UIControlStateNormal);
            if (auto header = headerVw())
                header->backBtn()->setEnabled(true);
            m_customTabbar->setEnabled(true);
            m_customTabbar->setAlpha(1.0);
        }
    } else {
        m_editBtn->setHidden(false);
    }
    if (table) {
        table->reloadSections({ 0 }, UITableViewRowAnimation::Automatic);
        // The two lists share one table: the other list's scroll position
        // means nothing here and could leave this one scrolled past its end.
        table->setContentOffset(table->minimumContentOffset());
    }
    // Runs on either tab: it adds the notice on an empty tab 1 and takes it away on tab 0.
    reloadEnabledAllPluginsVw();
}

void ToolsMgrViewController::keepRowsInView()
{
    auto table = navTableVw();
    if (!table)
        return;
    // A shorter list must not stay scrolled past its last row.
    const CGPoint low = table->minimumContentOffset(), high = table->maximumContentOffset();
    const CGPoint offset = table->contentOffset();
    // With a largest offset of 180, a table scrolled to 300 goes back to 180, and one at 120
    // stays. std::clamp requires that the low limit does not exceed the high one.
    table->setContentOffset({ std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y) });
}

void ToolsMgrViewController::reloadEnabledAllPluginsVw()
{
    // The notice has no member of its own and is found by its tag. A tag search can return the
    // view it starts from, and removing that would take away the whole screen, so that result is
    // discarded.
    auto shown = view()->viewWithTag(allEnabledNoticeTag);
    if (shown == view())
        shown = nullptr;
    if (selectedTab() != 1 || !m_disabledPlgs.empty()) {
        if (shown)
            shown->removeFromSuperview();
        return;
    }
    // Already on screen, so a second call neither stacks another notice nor repeats the fade.
    if (shown)
        return;
    auto notice = std::make_shared<UIImageView>(SkinManager::skinImage("Tools/enable_all_plugins_bg.png"));
    notice->setTag(allEnabledNoticeTag);
    // Two lines of 18-point text need more than the 40 points that the
    // layout gives them in our fonts' line height: the label grows down, still
    // inside the picture, so that the second line shows.
    auto label = std::make_shared<UILabel>(CGRectMake(10, 175, 285, 54));
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(SkinManager::mainTextColor());
    label->setNumberOfLines(2);
    label->setTextAlignment(UITextAlignment::Center);
    label->setLineBreakMode(UILineBreakMode::WordWrap);
    label->setText("哦耶～您已安装了所有插件。\n更多贴心插件即将登场！");
    notice->addSubview(label);
    const CGRect bounds = view()->bounds();
    // The 48 points move the notice from the middle of the screen to the middle of the table: in a
    // view 460 high, 230 + 48 = 278, and tableFrame gives 96 + 364 / 2 = 278.
    notice->setCenter(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds) + 48));
    notice->setAlpha(0);
    view()->addSubview(notice);
    UIView::animateWithDuration(fadeDuration, [notice] { notice->setAlpha(1); });
}

// The colour depends on the row number, so cells that move up or down after a deletion or a move
// still wear the colour of their old row. Only visible cells need this, as others are coloured
// when tableViewCellForRowAtIndexPath hands them out. Under skins other than White nothing is
// repainted.
void ToolsMgrViewController::reloadTableViewCellBackground()
{
    auto table = navTableVw();
    if (!table || SkinManager::skinIndex() != SkinManager::White)
        return;
    for (const auto& cell : table->visibleCells()) {
        if (auto indexPath = table->indexPathForCell(*cell))
            cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath->row));
    }
}

int ToolsMgrViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(shownPlgs().size());
}

CGFloat ToolsMgrViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return rowHeight; }

std::shared_ptr<UITableViewCell> ToolsMgrViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellId);
    // The parts are made once for each new cell and found again by tag when the cell is reused;
    // whatever depends on the row or the tab is set further down.
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellId);
        auto icon = std::make_shared<UIImageView>(CGRectMake(20, 10, 27, 34));
        icon->setTag(iconTag);
        cell->contentView()->addSubview(icon);

        auto name = std::make_shared<UILabel>(CGRectMake(65, 10, 180, 30));
        name->setTag(nameTag);
        name->setFont(UIFont::boldSystemFontOfSize(18));
        name->setBackgroundColor(UIColor::clearColor());
        cell->contentView()->addSubview(name);

        auto enable = std::make_shared<UIButton>(CGRectMake(215, 10, 65, 30));
        enable->setTag(enableBtnTag);
        enable->setTitle("启用", UIControlStateNormal);
        enable->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        enable->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
        enable->setBackgroundImage(SkinManager::skinImage("Tools/tool_enable_btn.png"), UIControlStateNormal);
        // The table holds the cell and the cell holds this button, so the handler must not own the
        // screen in turn.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        enable->addTarget(this, [weak](UIControl& sender) {
            if (auto self = std::static_pointer_cast<ToolsMgrViewController>(weak.lock()))
                self->enableBtnTapped(sender);
        }, UIControlEventTouchUpInside);
        cell->contentView()->addSubview(enable);
    }
    const auto& list = shownPlgs();
    // The table still needs a cell for a row outside the list, so one is returned without reading
    // a plug-in.
    if (!validRow(list, indexPath))
        return cell;
    const Plugin& plugin = *list[static_cast<std::size_t>(indexPath.row)];
    // The null image matters: a reused cell would otherwise keep the icon of its former row.
    if (auto icon = std::dynamic_pointer_cast<UIImageView>(cell->contentView()->viewWithTag(iconTag)))
        icon->setImage(plugin.iconName ? UIImage::imageNamed(*plugin.iconName) : nullptr);
    if (auto name = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(nameTag))) {
        name->setTextColor(SkinManager::mainTextColor());
        name->setText(plugin.fullName.value_or(""));
    }
    // Both tabs draw from the same pool of cells, so the button is shown or hidden each time and
    // not just at creation.
    if (auto enable = cell->contentView()->viewWithTag(enableBtnTag))
        enable->setHidden(selectedTab() != 1);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    return cell;
}

bool ToolsMgrViewController::tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) { return selectedTab() == 0; }
bool ToolsMgrViewController::tableViewCanMoveRowAtIndexPath(UITableView&, const NSIndexPath&) { return selectedTab() == 0; }

UITableViewCellEditingStyle ToolsMgrViewController::tableViewEditingStyleForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    // On tab 1 rows are enabled by their own button, so they offer no edit control.
    return selectedTab() == 0 ? UITableViewCellEditingStyle::Delete : UITableViewCellEditingStyle::None;
}

std::string ToolsMgrViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return "禁用";
}

void ToolsMgrViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    UITableView&, UITableViewCellEditingStyle editingStyle, const NSIndexPath& indexPath)
{
    // Takes the same path as the pop-up's disable button, so the list, the table and the stored
    // order change in one place.
    if (editingStyle == UITableViewCellEditingStyle::Delete)
        disablePluginAtIndexPath(indexPath);
}

void ToolsMgrViewController::tableViewMoveRowAtIndexPathToIndexPath(
    UITableView&, const NSIndexPath& sourceIndexPath, const NSIndexPath& destinationIndexPath)
{
    if (selectedTab() != 0 || !validRow(m_enabledPlgs, sourceIndexPath) || !validRow(m_enabledPlgs, destinationIndexPath))
        return;
    auto plugin = m_enabledPlgs[static_cast<std::size_t>(sourceIndexPath.row)];
    m_enabledPlgs.erase(m_enabledPlgs.begin() + sourceIndexPath.row);
    // The destination is the row's final place, counted after the removal. Moving row 0 to 2 in a,
    // b, c, d first leaves b, c, d and then gives b, c, a, d. A move to the last row inserts at
    // the end of the shortened list, which is still a valid position.
    m_enabledPlgs.insert(m_enabledPlgs.begin() + destinationIndexPath.row, plugin);
    m_edited = true;
    storeEnabledPlugins();
    // The cells stand in their new places only once the move is drawn.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<ToolsMgrViewController>(weak.lock()))
            self->reloadTableViewCellBackground();
    }, 0);
}

void ToolsMgrViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    showInfoView(indexPath);
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void ToolsMgrViewController::showInfoView(const NSIndexPath& indexPath)
{
    // Tab and list are read together, so that the buttons offered match the list the row comes
    // from.
    const int tab = selectedTab();
    const auto& list = shownPlgs();
    if (!validRow(list, indexPath))
        return;
    const Plugin& plugin = *list[static_cast<std::size_t>(indexPath.row)];

    auto backdrop = std::make_shared<HighlightBaseView>(view()->bounds());
    auto info = std::make_shared<ToolInfoView>(infoViewFrame);
    // The pop-up remembers the row, not the plug-in: the delegate methods look it up again in the
    // list when a button is tapped.
    info->setIndexPath(indexPath);
    info->titleLbl()->setText("插件信息");
    // Must precede the change of title below, which loadUI would overwrite with "打开", making the
    // button try to open a plug-in that is not enabled.
    info->loadUI();
    info->setDelegate(this);
    if (tab == 1)
        info->hideDisableBtnAndChangeOpenBtnTitle();
    info->setDescription(formatString("名称：%@\n描述：%@", plugin.fullName.value_or(""), plugin.description.value_or("")));
    backdrop->addSubview(info);
    backdrop->setAlpha(0);
    view()->addSubview(backdrop);
    // Held weakly, because the backdrop owns the pop-up; infoView() turns null by itself once the
    // pop-up is destroyed.
    m_infoView = info;
    UIView::animateWithDuration(HighlightBaseView::fadeDuration, [backdrop] { backdrop->setAlpha(1); });
}

}
