/*
 * Shows the user's Weibo friends in pinyin sections, lets the user tick whom to invite or remove,
 * and hands the choice to the parent screen. On load a grouping kept in the user defaults is shown
 * first; then a thread groups copies of m_friends, stores the result and posts it to the main
 * thread, where refreshData replaces the sections. Taps are collected in m_addDict and
 * m_removeDict, and the parent learns of them in handOver. The same data source serves the main
 * table and the search results. The thread holds the screen weakly, and the destructor waits for
 * it to end.
 */
#include "social/WeiboFriendListViewControllerV2.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "accounts/CalendarManagerViewController.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/SubScreenSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "social/NamePinyin.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>

namespace daymark {

namespace {

// Whether text holds part, ASCII letters compared without regard to case.
// An empty text never matches.
bool containsIgnoringCase(const std::string& text, const std::string& part)
{
    // An empty part is found at position 0, so an empty search text matches each friend that has a
    // name or a pinyin.
    if (text.empty())
        return false;
    return lowercaseString(text).find(lowercaseString(part)) != std::string::npos;
}

// Prefers the app's own store. The fallback wraps the default manager in a shared pointer with an
// empty owner, so dropping the last copy deletes nothing.
std::shared_ptr<CalendarManager> pinyinStore()
{
    if (auto* app = DaymarkAppDelegate::shared(); app && app->calendarManager())
        return app->calendarManager();
    // Not owned: the world's store outlives the threads it tracks.
    return std::shared_ptr<CalendarManager>(std::shared_ptr<CalendarManager> {}, &CalendarManager::defaultManager());
}

}

// What the screen and its grouping thread share: the screen waits on it for
// the thread's end when it goes away.
struct WeiboFriendListViewControllerV2::Grouping {
    // Guards finished; cancelled is atomic instead, because the loop reads it without taking the
    // lock.
    std::mutex mutex;
    std::condition_variable changed;
    bool finished { false };
    // Tested after each friend.
    std::atomic<bool> cancelled { false };

    void finish()
    {
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }
    // The flag is tested before sleeping and after each wake-up, so a wait that begins after
    // finish() returns at once and a spurious wake-up does not end it early.
    void waitFinished()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return finished; });
    }
};

WeiboFriendListViewControllerV2::WeiboFriendListViewControllerV2() = default;

WeiboFriendListViewControllerV2::~WeiboFriendListViewControllerV2()
{
    // The thread never waits on the main thread, so this wait ends after
    // its current friend; its result, handed to a screen that is gone,
    // is dropped.
    stopGrouping();
    // The alert belongs to the parent and may outlive this screen. Its delegate is cleared only
    // when it is this screen, so an alert raised for someone else keeps its own.
    if (auto parent = m_parent.lock(); parent && parent->shownAlert() && parent->shownAlert()->delegate() == this)
        parent->shownAlert()->setDelegate(nullptr);
    // The search display was given this screen three times over; the links are cut before the
    // members go, so no callback reaches a half-destroyed screen.
    if (m_searchDisplay) {
        m_searchDisplay->setDelegate(nullptr);
        m_searchDisplay->setSearchResultsDataSource(nullptr);
        m_searchDisplay->setSearchResultsDelegate(nullptr);
    }
    detachNavTable();
}

void WeiboFriendListViewControllerV2::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "WeiboFriendListViewControllerV2", [] { return std::make_shared<WeiboFriendListViewControllerV2>(); });
}

void WeiboFriendListViewControllerV2::loadView()
{
    auto root = loadRootView();
    const CGFloat top = NavHeaderView::height;
    m_searchBar = std::make_shared<UISearchBar>(CGRectMake(0, top, 320, UISearchBar::kHeight));
    root->addSubview(m_searchBar);
    // The search bar sits directly under the header, and the table and the spinner are both placed
    // from its lower edge.
    const CGFloat below = top + UISearchBar::kHeight;
    addNavTable(tableFrameFrom(below));
    m_aiVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    // Centred across the 320 points: (320 - 20) / 2 = 150.
    m_aiVw->setFrame(CGRectMake(150, below + 20, 20, 20));
    m_aiVw->setHidesWhenStopped(true);
    root->addSubview(m_aiVw);

    m_searchDisplay = std::make_unique<UISearchDisplayController>(m_searchBar, this);
    m_searchDisplay->setDelegate(this);
    m_searchDisplay->setSearchResultsDataSource(this);
    m_searchDisplay->setSearchResultsDelegate(this);
}

void WeiboFriendListViewControllerV2::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Sina Weibo"));
    navTableVw()->setBackgroundColor(UIColor::whiteColor());
    navTableVw()->setSeparatorColor(SkinManager::tableViewSepColor());
    m_searchBar->setTintColor(SkinManager::headerViewColor());
    auto buttons = installConfirmCancelButtons(*this,
        [](UIViewController& self) { static_cast<WeiboFriendListViewControllerV2&>(self).confirmChoice(); },
        [](UIViewController& self) { static_cast<WeiboFriendListViewControllerV2&>(self).cancel(); });
    m_navRightVw = buttons.navRightVw;
    m_confirmBtn = buttons.confirmBtn;
    m_cancelBtn = buttons.cancelBtn;
    if (m_navRightVw && m_navRightVw->superview())
        m_navRightVw->superview()->bringSubviewToFront(m_navRightVw.get());
    // Started before the cached sections are shown, because a grouping that takes its place stops
    // the spinner through refreshData.
    m_aiVw->startAnimating();
    view()->bringSubviewToFront(m_aiVw.get());
    // The cached sections come first, so that the user has a list to look at while the thread
    // works; starting the thread replaces them later.
    showCachedGrouping();
    startGrouping();
}

void WeiboFriendListViewControllerV2::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // The confirm and cancel buttons stay out of sight until a row is tapped.
    if (m_navRightVw)
        m_navRightVw->setHidden(true);
}

void WeiboFriendListViewControllerV2::showCachedGrouping()
{
    const Value stored = NSUserDefaults::standardUserDefaults().objectForKey(kCacheKey);
    const ValueDictionary* cache = stored.dictionary();
    if (!cache)
        return;
    // A section comes into being with its first readable record, so keys whose lists hold none
    // leave no empty header. Entries of the wrong type are skipped.
    Sections sections;
    for (const auto& [key, list] : *cache) {
        const ValueArray* forms = list.array();
        if (!forms)
            continue;
        for (const Value& form : *forms) {
            if (const ValueDictionary* fields = form.dictionary())
                sections[key].push_back(WeiboFriend::objectFromDictionary(*fields));
        }
    }
    if (!sections.empty()) {
        // The screen's own grouping replaces these; this is not it.
        const bool installed = m_groupingInstalled;
        refreshData(std::move(sections));
        m_groupingInstalled = installed;
        // refreshData has just stopped the spinner, but the thread's grouping is still to come.
        m_aiVw->startAnimating();
    }
}

// Needs the screen to be owned by a shared pointer already, since shared_from_this cannot work in
// a constructor. The thread gets its own list of the friends and no strong pointer to the screen,
// so it neither reads m_friends while the main thread changes it nor keeps a closed screen alive.
void WeiboFriendListViewControllerV2::startGrouping()
{
    m_grouping = std::make_shared<Grouping>();
    auto grouping = m_grouping;
    auto friends = std::make_shared<const WeiboFriendList>(m_friends);
    auto observer = m_stepObserver;
    auto store = pinyinStore();
    std::weak_ptr<WeiboFriendListViewControllerV2> screen
        = std::static_pointer_cast<WeiboFriendListViewControllerV2>(shared_from_this());
    auto thread = std::make_shared<NSThread>(
        [grouping, friends, observer, store, screen] {
            // Fetched once for the whole run and used for each name; without a store it is empty.
            PinyinDictionary dictionary = store ? store->getPinyinDict() : PinyinDictionary {};
            Sections processing;
            ValueDictionary caching;
            // The main thread reads the records it holds while this runs:
            // the pinyin goes into copies, which replace them on install.
            WeiboFriendList grouped;
            std::size_t done = 0;
            for (const auto& original : *friends) {
                auto one = std::make_shared<WeiboFriend>(*original);
                // A pinyin the record already has is kept; only a missing one is worked out from
                // the name.
                if (one->screenNamePinyin.empty())
                    one->setScreenNamePinyin(pinyinOfName(one->screenName, dictionary, store.get()));
                const std::string key = pinyinSectionKey(one->screenNamePinyin);
                processing[key].push_back(one);
                // Exactly one copy per friend, in the order of the friends list: the install step
                // pairs the two lists by index.
                grouped.push_back(one);
                Value& section = caching[key];
                if (!section.array())
                    section = Value(ValueArray {});
                ValueArray list = *section.array();
                list.push_back(Value(one->toDictionary()));
                section = Value(std::move(list));
                ++done;
                // Runs on the grouping thread with the number of friends done so far, before the
                // cancel test, so the last friend handled is counted too.
                if (observer)
                    observer(done);
                if (grouping->cancelled.load())
                    break;
            }
            auto& defaults = NSUserDefaults::standardUserDefaults();
            defaults.setObject(Value(std::move(caching)), kCacheKey);
            defaults.synchronize();
            // Installed only while the screen lives; the thread does not
            // wait for it, so that a closing screen may wait for the thread.
            performOnMainThread(
                [screen, friends, processing = std::move(processing), grouped = std::move(grouped)]() mutable {
                    if (auto alive = screen.lock()) {
                        // The copies stand in for the records they were
                        // made from, where the screen still holds those.
                        for (std::size_t i = 0; i < grouped.size() && i < alive->m_friends.size(); ++i) {
                            // Compares pointers, not contents: if the slot has meanwhile been
                            // given another record, that record stays.
                            if (alive->m_friends[i] == (*friends)[i])
                                alive->m_friends[i] = grouped[i];
                        }
                        alive->refreshData(std::move(processing));
                        alive->m_groupingInstalled = true;
                    }
                },
                false);
            // The last step of the thread, reached after a cancel as well, because the loop is
            // left by break. A return placed above it would leave stopGrouping waiting forever.
            grouping->finish();
        },
        "WeiboFriendGrouping");
    m_groupHandlingThread = thread;
    thread->start();
}

// Only asks the thread to stop and returns at once. The loop tests the flag in Grouping, so
// cancelling the NSThread alone would not end it.
void WeiboFriendListViewControllerV2::cancelGrouping()
{
    if (m_groupHandlingThread)
        m_groupHandlingThread->cancel();
    if (m_grouping)
        m_grouping->cancelled.store(true);
}

// Cancels and then blocks until the thread reports its end. With no grouping started there is
// nothing to wait for.
void WeiboFriendListViewControllerV2::stopGrouping()
{
    cancelGrouping();
    if (m_grouping)
        m_grouping->waitFinished();
    m_groupHandlingThread.reset();
}

// Sorts each section by pinyin and installs the sections together with their keys. Both members
// are replaced before the reload, as the table's answers read them side by side.
void WeiboFriendListViewControllerV2::refreshData(Sections sections)
{
    if (m_aiVw)
        m_aiVw->stopAnimating();
    std::vector<std::string> keys;
    for (auto& [key, list] : sections) {
        keys.push_back(key);
        std::vector<std::pair<std::string, std::shared_ptr<WeiboFriend>>> ordered;
        // The lowercase pinyin is made once per friend instead of at each comparison. The records
        // are moved out of the list here, which leaves null pointers behind until it is cleared
        // and refilled below.
        for (auto& one : list)
            ordered.emplace_back(lowercaseString(one->screenNamePinyin), std::move(one));
        // Stable, so friends whose pinyin differs only in case, such as "Li" and "li", keep the
        // order they came in.
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        list.clear();
        for (auto& [pinyin, one] : ordered)
            list.push_back(std::move(one));
    }
    sortPinyinSectionKeys(keys);
    m_sections = std::move(sections);
    m_keys = std::move(keys);
    if (navTableVw())
        navTableVw()->reloadData();
}

// A pending addition counts as checked; a member counts until a removal is pending.
bool WeiboFriendListViewControllerV2::isChecked(const WeiboFriend& one) const
{
    if (m_addDict.count(one.userId))
        return true;
    return m_members.count(one.userId) && !m_removeDict.count(one.userId);
}

// Undoes a pending change if there is one, otherwise records one. A non-member goes into m_addDict
// and a second tap takes it out; a member goes into m_removeDict and a second tap takes it out.
// Two taps thus leave nothing to hand over.
void WeiboFriendListViewControllerV2::toggle(const WeiboFriend& one)
{
    const std::string& key = one.userId;
    if (m_addDict.erase(key))
        return;
    if (!m_members.count(key)) {
        // Stored as a copy, so the choice does not depend on the records that a new grouping
        // replaces.
        m_addDict[key] = std::make_shared<WeiboFriend>(one);
        return;
    }
    if (m_removeDict.erase(key))
        return;
    m_removeDict[key] = std::make_shared<WeiboFriend>(one);
}

void WeiboFriendListViewControllerV2::confirmChoice()
{
    auto parent = m_parent.lock();
    // Inviting by Weibo posts a reminder on the user's account: the first
    // time for this calendar the user says yes to it.
    if (parent && m_members.empty() && !m_addDict.empty()) {
        // The answer arrives in alertViewClickedButtonAtIndex under this tag, and the hand-over
        // goes on from there.
        parent->showWarning("Using weibo to invite friends will issue reminder weibo. Continue?", kFirstInvitationTag, this);
        return;
    }
    handOver();
}

// Reports the pending additions and removals to the parent, then leaves. If the parent is gone,
// the choices are dropped and the screen still closes.
void WeiboFriendListViewControllerV2::handOver()
{
    if (auto parent = m_parent.lock()) {
        for (const auto& [key, one] : m_addDict)
            parent->addUser(one->screenName, 2, one->accountId, "-200");
        for (const auto& [key, one] : m_removeDict)
            parent->removeUser(one->userId);
    }
    pop();
}

// Asks first when there is a parent to show the question; otherwise it closes at once.
void WeiboFriendListViewControllerV2::cancel()
{
    if (auto parent = m_parent.lock()) {
        parent->showWarning("Confirm to cancel the invitation?", kCancelTag, this);
        return;
    }
    pop();
}

// Leaves without a question or a hand-over. The first tap on a friend hides this button, so
// pending choices go through confirm or cancel.
void WeiboFriendListViewControllerV2::back(UIControl*) { pop(); }

void WeiboFriendListViewControllerV2::pop()
{
    // Popping may release the navigation controller's hold on this screen; the local pointer keeps
    // it alive until the method returns.
    auto keep = shared_from_this();
    cancelGrouping();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void WeiboFriendListViewControllerV2::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    // Only button 0 carries out what was asked; any other leaves the screen and its choices as
    // they are.
    if (buttonIndex != 0)
        return;
    if (alertView.tag() == kFirstInvitationTag)
        handOver();
    else if (alertView.tag() == kCancelTag)
        pop();
}

// Searches m_friends rather than the sections shown, so the cached sections do not affect the
// result. Matching by pinyin improves once the grouping has put its copies into m_friends.
void WeiboFriendListViewControllerV2::filterContentForSearchText(const std::string& text)
{
    m_filtered.clear();
    for (const auto& one : m_friends) {
        // A friend without a name or whose pinyin is not known yet is no
        // match: otherwise every such friend would show for any text.
        if (containsIgnoringCase(one->screenName, text) || containsIgnoringCase(one->screenNamePinyin, text))
            m_filtered.push_back(one);
    }
}

bool WeiboFriendListViewControllerV2::searchDisplayControllerShouldReloadTableForSearchString(
    UISearchDisplayController&, const std::string& searchString)
{
    filterContentForSearchText(searchString);
    return true;
}

bool WeiboFriendListViewControllerV2::searchDisplayControllerShouldReloadTableForSearchScope(UISearchDisplayController&, int)
{
    // The filter depends on the text alone, so a change of scope leaves the results as they are.
    return false;
}

// Any table other than the main one is taken to be the results table.
bool WeiboFriendListViewControllerV2::isResults(const UITableView& tableView) const
{
    return &tableView != navTableVw().get();
}

// Null stands for a row that does not exist; callers test for it before they use the friend.
std::shared_ptr<WeiboFriend> WeiboFriendListViewControllerV2::friendAt(
    const UITableView& tableView, const NSIndexPath& indexPath) const
{
    if (indexPath.row < 0)
        return nullptr;
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (isResults(tableView))
        return row < m_filtered.size() ? m_filtered[row] : nullptr;
    return pinyinSectionRow(m_keys, m_sections, indexPath.section, indexPath.row);
}

int WeiboFriendListViewControllerV2::rowCount() const
{
    std::size_t rows = 0;
    for (const auto& [key, list] : m_sections)
        rows += list.size();
    return static_cast<int>(rows);
}

int WeiboFriendListViewControllerV2::numberOfSectionsInTableView(UITableView& tableView)
{
    return isResults(tableView) ? 1 : static_cast<int>(m_keys.size());
}

int WeiboFriendListViewControllerV2::tableViewNumberOfRowsInSection(UITableView& tableView, int section)
{
    if (isResults(tableView))
        return static_cast<int>(m_filtered.size());
    const auto* rows = pinyinSectionRows(m_keys, m_sections, section);
    return rows ? static_cast<int>(rows->size()) : 0;
}

std::string WeiboFriendListViewControllerV2::tableViewTitleForHeaderInSection(UITableView& tableView, int section)
{
    if (isResults(tableView))
        return L("Search result");
    return section >= 0 && static_cast<std::size_t>(section) < m_keys.size() ? m_keys[static_cast<std::size_t>(section)]
                                                                               : std::string {};
}

// The index appears only from kIndexMinimumRows friends on, counted over all sections, and not in
// the search results.
std::vector<std::string> WeiboFriendListViewControllerV2::sectionIndexTitlesForTableView(UITableView& tableView)
{
    if (isResults(tableView) || rowCount() < kIndexMinimumRows)
        return {};
    return m_keys;
}

int WeiboFriendListViewControllerV2::tableViewSectionForSectionIndexTitleAtIndex(UITableView&, const std::string&, int index)
{
    // The index titles are m_keys in section order, so a title's position is also its section
    // number.
    return index;
}

CGFloat WeiboFriendListViewControllerV2::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

CGFloat WeiboFriendListViewControllerV2::tableViewHeightForHeaderInSection(UITableView&, int)
{
    return kSectionHeaderHeight;
}

std::shared_ptr<UIView> WeiboFriendListViewControllerV2::tableViewViewForHeaderInSection(UITableView& tableView, int section)
{
    auto band = std::make_shared<UIImageView>(CGRectMake(0, 0, 320, kSectionHeaderHeight));
    band->setImage(SkinManager::skinImage("Background/table_section_bg_20.png"));
    // Takes its text from the title method, so search results and pinyin sections get their
    // headings by the same rule.
    band->addSubview(skinRowLabel(CGRectMake(10, 0, 280, kSectionHeaderHeight), tableViewTitleForHeaderInSection(tableView, section)));
    return band;
}

std::shared_ptr<UITableViewCell> WeiboFriendListViewControllerV2::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "WeiboFriend View Cell");
    // Walks a copy of the subview list, because each removal changes the original. Clearing the
    // content also takes away an old checkmark before the row is built again.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        sub->removeFromSuperview();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->setBackgroundColor(UIColor::whiteColor());
    auto one = friendAt(tableView, indexPath);
    if (!one)
        return cell;
    auto picture = std::make_shared<UIImageView>(CGRectMake(10, 7, 36, 36));
    auto placeholder = UIImage::imageNamed(kPlaceholderImage);
    // With no picture address there is nothing to load, so the placeholder is set directly.
    if (one->profileImageUrl.empty())
        picture->setImage(placeholder);
    else
        setImageWithURL(*picture, one->profileImageUrl, placeholder);
    cell->contentView()->addSubview(picture);
    cell->contentView()->addSubview(
        createDefaultLabel(CGRectMake(56, 7, 190, 36), 16, SkinManager::mainTextColor(), one->screenName));
    if (isChecked(*one)) {
        auto check = std::make_shared<UIImageView>(CGRectMake(252, 13, 24, 24));
        check->setImage(SkinManager::checkmarkIconImage());
        cell->contentView()->addSubview(check);
    }
    return cell;
}

void WeiboFriendListViewControllerV2::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    auto one = friendAt(tableView, indexPath);
    // A tap without a friend behind it returns here, before the header buttons change.
    if (!one)
        return;
    // From the first choice on the user leaves with confirm or cancel.
    if (m_navRightVw)
        m_navRightVw->setHidden(false);
    if (auto header = headerVw())
        header->backBtn()->setHidden(true);
    toggle(*one);
    // Builds the row again in the table that was tapped, so its checkmark follows the new choice.
    tableView.reloadRowsAtIndexPaths({ indexPath }, UITableViewRowAnimation::None);
}

}
