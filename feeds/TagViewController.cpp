/*
 * Browses feed categories as a tree with one screen per level; the root adds grids of followed and
 * recommended categories and a publish row. The root runs two loads, one for the category page and
 * one for the grids: workers fetch, the main thread stores the results, and showWhenLoaded waits
 * for both. Rows and button tags are indexes into these lists and are checked against the current
 * size on use. Tapping a branch pushes another such screen, tapping a leaf opens its contents, its
 * button toggles the subscription, and pulling up appends the next page.
 */
#include "feeds/TagViewController.h"

#include "app/DaymarkAppDelegate.h"
#include "feeds/CategoryFeedViewController.h"
#include "feeds/FeedManager.h"
#include "feeds/FeedViewController.h"
#include "feeds/LocationManager.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/LoadFailureLabel.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "views/ScheduleEditorScreen.h"

namespace daymark {

namespace {

// Read anew for each request, so a change of account applies from the next fetch on. The worker
// threads call it too.
std::string signedInUser() { return NSUserDefaults::standardUserDefaults().objectForKey("userid").stringValue(); }

std::int32_t chosenCity()
{
    return static_cast<std::int32_t>(NSUserDefaults::standardUserDefaults().integerForKey(LocationManager::selectedCityIdKey));
}

// One page of a level: the user's own categories for parent -1, else the
// children of the parent (0: the top level).
std::vector<CategoryItem> fetchLevel(std::int64_t parent, std::int32_t page)
{
    if (parent == TagViewController::placeholderId)
        return FeedManager::listCategoriesByUserId(signedInUser(), chosenCity(), page);
    return FeedManager::listCategories(signedInUser(), chosenCity(), parent, page);
}

std::shared_ptr<UILabel> rowLabel(const std::string& text, CGFloat width)
{
    return skinRowLabel(CGRectMake(15, 0, width, TagViewController::rowHeight), text);
}

std::shared_ptr<UIImageView> disclosure()
{
    // The arrow's right edge sits at 300 and it is centred in the row's height: an image 10 wide
    // would start at 290.
    auto image = std::make_shared<UIImageView>(SkinManager::tableDarkAccessoryImage());
    CGRect frame = image->frame();
    frame.origin = CGPointMake(300 - frame.size.width, (TagViewController::rowHeight - frame.size.height) / 2);
    image->setFrame(frame);
    return image;
}

}

void TagViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass("TagViewController", [] { return std::make_shared<TagViewController>(); });
}

CGFloat TagViewController::gridHeight(std::size_t count)
{
    // Three buttons share a line and a started line counts in full; the division is done on
    // integers, before the cast. So 3 entries give (3 + 2) / 3 = 1 line, 4 give 2, and none leaves
    // just the 5 points of margin.
    return static_cast<CGFloat>((count + 2) / 3) * gridLineHeight + 5;
}

// For each followed category the first recommended entry with the same id is removed and the
// others keep their order: recommended 4, 7, 9 with followed 7, 2 leaves 4, 9. It uses no member
// state, so the worker thread can call it.
std::vector<CategoryItem> TagViewController::withoutFollowed(
    std::vector<CategoryItem> recommend, const std::vector<CategoryItem>& mine)
{
    for (const CategoryItem& followed : mine) {
        auto match = std::find_if(recommend.begin(), recommend.end(),
            [&](const CategoryItem& entry) { return entry.categoryId == followed.categoryId; });
        if (match != recommend.end())
            recommend.erase(match);
    }
    return recommend;
}

void TagViewController::setTitle(std::string title)
{
    // The header gets the title first, because the move below leaves the string without a usable
    // value.
    setHeadViewTitle(title);
    UINavViewController::setTitle(std::move(title));
}

bool TagViewController::hasMorePage() const
{
    // The empty check is needed because 0 % pageSize is 0, which would announce a further page
    // before anything has loaded.
    return !m_categoryArray.empty() && m_categoryArray.size() % pageSize == 0;
}

void TagViewController::loadView()
{
    loadRootView();
    auto table = addNavTable(tableFrameFrom(headerHeight));
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
}

void TagViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    // openEntry sets the title before this view exists, so it goes to the header again here.
    setHeadViewTitle(title());
    // Deeper levels get a button that leaves the whole chain of category screens at once;
    // openEntry raises the level by one for each screen it pushes.
    if (m_categoryLevel > 1) {
        m_backTopBtn = std::make_shared<UIButton>(CGRectMake(274, 4, 40, 40));
        m_backTopBtn->setImage(SkinManager::skinImage("Feed/back_top.png"), UIControlStateNormal);
        std::weak_ptr<UIViewController> weak = weak_from_this();
        m_backTopBtn->addTarget(this, [weak](UIControl&) {
            if (auto self = std::static_pointer_cast<TagViewController>(weak.lock()))
                self->backTop();
        }, UIControlEventTouchUpInside);
        if (auto header = headerVw())
            header->addSubview(m_backTopBtn);
    }
    m_activityIndicatorVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    CGRect spinner = m_activityIndicatorVw->frame();
    spinner.origin = CGPointMake((320 - spinner.size.width) / 2, 60);
    m_activityIndicatorVw->setFrame(spinner);
    view()->addSubview(m_activityIndicatorVw);
    m_activityIndicatorVw->startAnimating();
    // Under the root's headings and publish row, which stay when a load
    // fails; at the top of a deeper level's empty list.
    m_failureLbl = std::make_shared<LoadFailureLabel>(CGRectMake(20, isRoot() ? 300 : 100, 280, 80));
    view()->addSubview(m_failureLbl);
    // Loaded pages are appended, so the lists must start empty, or a view loaded a second time
    // would hold its entries twice. The spinner and the failure label have to exist by now,
    // because the load uses both at once when offline.
    m_categoryArray.clear();
    m_myCateArr.clear();
    m_recommendCateArr.clear();
    loadCategoriesThread();
}

void TagViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // The root fetches its grids on every appearance, so a subscription changed on a deeper screen
    // can show on the way back. Other levels have no grids and mark that half as done, which
    // leaves the category page as the one thing to wait for.
    if (isRoot())
        listRecommendAndUserCatesThread();
    else
        m_hasloadedMyCates = true;
}

void TagViewController::loadCategoriesThread()
{
    // Offline nothing is asked; the page says why it stays empty.
    if (!FeedViewController::subscriptionReachable()) {
        m_activityIndicatorVw->stopAnimating();
        m_failureLbl->showFailure(loadFailureText(nullptr));
        return;
    }
    // Copied on the main thread, so that the worker needs nothing from the screen, which may be
    // gone before the fetch ends.
    const std::int64_t parent = m_parentCategoryId;
    // The top level starts with the placeholder behind its heading.
    const bool root = parent == 0;
    m_pageCount = 1;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The worker only fetches; the list, the marks and the table change on
    // the main thread.
    NSThread::detachNewThread(
        [weak, parent, root] {
            std::vector<CategoryItem> page = fetchLevel(parent, 1);
            // Asked on the same thread right after the fetch, and before the placeholder makes the
            // page non-empty. An empty page without a failure key is a level without entries and
            // gets no message.
            const std::optional<std::string> failure = page.empty() ? FeedManager::lastFailureKey() : std::nullopt;
            // The placeholder takes index 0, so that row n of the section is entry n of the list:
            // row 0 becomes the heading and row 1 the first real category.
            if (root) {
                CategoryItem placeholder;
                placeholder.categoryId = placeholderId;
                placeholder.name = kPlaceholderName;
                page.insert(page.begin(), std::move(placeholder));
            }
            dispatchMainAsync([weak, page = std::move(page), failure]() mutable {
                auto self = std::static_pointer_cast<TagViewController>(weak.lock());
                if (!self)
                    return;
                self->m_loadFailureKey = failure;
                // Page 1 is in the list now, so the next pull asks for page 2.
                self->m_pageCount = 2;
                self->m_categoryArray.insert(self->m_categoryArray.end(), page.begin(), page.end());
                self->m_hasLoadedCates = true;
                if (!self->isRoot())
                    self->m_hasloadedMyCates = true;
                self->showWhenLoaded();
            });
        },
        "category tree load");
}

void TagViewController::listRecommendAndUserCatesThread()
{
    // This load may end before or after the category load; neither depends on the other's result.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    NSThread::detachNewThread(
        [weak] {
            // A failed fetch counts as two empty lists, so the root still gets its loaded mark and
            // the categories are not held back by the grids.
            FeedManager::CategoryLists lists = FeedManager::listRecommendAndUserCategories(signedInUser(), chosenCity())
                                                   .value_or(FeedManager::CategoryLists {});
            lists.recommend = withoutFollowed(std::move(lists.recommend), lists.user);
            dispatchMainAsync([weak, lists = std::move(lists)]() mutable {
                auto self = std::static_pointer_cast<TagViewController>(weak.lock());
                if (!self)
                    return;
                // The grids are replaced and not appended, because this load runs again each time
                // the root appears.
                self->m_myCateArr = std::move(lists.user);
                self->m_recommendCateArr = std::move(lists.recommend);
                self->m_hasloadedMyCates = true;
                self->showWhenLoaded();
            });
        },
        "category grids load");
}

// Whichever of the root's two loads ends second shows the table.
void TagViewController::showWhenLoaded()
{
    // Later appearances of the root pass here as well, long after the category load has ended; the
    // table then reloads with the new grids.
    if (!hasLoaded())
        return;
    navTableVw()->reloadData();
    m_activityIndicatorVw->stopAnimating();
    // The key comes from the category load alone, since a failed grid load records none.
    if (m_loadFailureKey)
        m_failureLbl->showFailure(loadFailureText(m_loadFailureKey->c_str()));
}

int TagViewController::numberOfSectionsInTableView(UITableView&)
{
    if (!isRoot())
        return 1;
    // The root shows its sections once both of its loads have ended.
    return hasLoaded() ? 4 : 0;
}

int TagViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // The count includes the placeholder, so the category section needs no extra row for its
    // heading: 6 categories give 7 rows, and one more for the pull-up row while hasMorePage holds.
    // An empty recommendation list drops its heading too, while the user's own section keeps both
    // rows. Deeper levels have neither a heading nor a pull-up row.
    const int count = static_cast<int>(m_categoryArray.size());
    if (!isRoot())
        return count;
    switch (section) {
    case MySection:
        return 2;
    case RecommendSection:
        return m_recommendCateArr.empty() ? 0 : 2;
    case CategorySection:
        return count + (hasMorePage() ? 1 : 0);
    default:
        return 1;
    }
}

CGFloat TagViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    // Row 1 of the first two sections holds a whole grid in one cell. The height must agree with
    // gridCell, which places its buttons with the same gridLineHeight and three columns.
    if (isRoot() && indexPath.row == 1 && indexPath.section == MySection)
        return gridHeight(m_myCateArr.size());
    if (isRoot() && indexPath.row == 1 && indexPath.section == RecommendSection)
        return gridHeight(m_recommendCateArr.size());
    return rowHeight;
}

std::shared_ptr<UITableViewCell> TagViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    const int row = indexPath.row;
    if (!isRoot())
        return entryCell(tableView, static_cast<std::size_t>(row), row);
    switch (indexPath.section) {
    case MySection:
        return row == 0 ? headingCell(kMyHeading) : gridCell(m_myCateArr, true);
    case RecommendSection:
        return row == 0 ? headingCell(kRecommendHeading) : gridCell(m_recommendCateArr, false);
    case CategorySection:
        // The order of the checks matters: row 0 is the placeholder and must become the heading,
        // and a row past the end of the list is the pull-up row. What remains maps straight to an
        // entry.
        if (row == 0)
            return headingCell(kMoreHeading);
        if (static_cast<std::size_t>(row) >= m_categoryArray.size())
            return pullUpCell(tableView, row);
        return entryCell(tableView, static_cast<std::size_t>(row), row);
    default:
        return publishCell();
    }
}

std::shared_ptr<UITableViewCell> TagViewController::headingCell(const char* text)
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->contentView()->setBackgroundColor(SkinManager::tableViewCellBgColor(0));
    cell->contentView()->addSubview(rowLabel(text, 290));
    auto separator = std::make_shared<UIImageView>(CGRectMake(10, rowHeight - 2, 300, 2));
    separator->setImage(SkinManager::skinImage("Background/feed_special_sep.png"));
    cell->contentView()->addSubview(separator);
    return cell;
}

std::shared_ptr<UITableViewCell> TagViewController::gridCell(const std::vector<CategoryItem>& entries, bool mine)
{
    // Built anew for each request and not dequeued, so a changed list leaves no old buttons
    // behind.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->contentView()->setBackgroundColor(SkinManager::feedMyFollowedListBgColor());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto button = std::make_shared<UIButton>(CGRectMake(
            5 + 100 * static_cast<CGFloat>(i % 3), gridLineHeight * static_cast<CGFloat>(i / 3), 90, gridLineHeight));
        button->setTitle(entries[i].name, UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
        button->titleLabel()->setLineBreakMode(UILineBreakMode::TailTruncation);
        button->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateHighlighted);
        button->setBackgroundImage(SkinManager::skinImage("Feed/cate_btn_hl.png"), UIControlStateHighlighted);
        // The handler gets an index and the mine flag instead of the entry, since the lists may be
        // replaced before the tap.
        button->setTag(static_cast<std::int32_t>(i));
        button->addTarget(this, [weak, mine](UIControl& sender) {
            auto self = std::static_pointer_cast<TagViewController>(weak.lock());
            if (!self)
                return;
            if (mine)
                self->myCateBtnTapped(sender.tag());
            else
                self->recommendCateBtnTapped(sender.tag());
        }, UIControlEventTouchUpInside);
        cell->contentView()->addSubview(button);
    }
    return cell;
}

std::shared_ptr<UITableViewCell> TagViewController::entryCell(UITableView& tableView, std::size_t index, int row)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kEntryCellId);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kEntryCellId);
    // A reused cell drops what its last entry put in.
    const auto old = cell->contentView()->subviews();
    // The loop runs over a copy, because removing a view changes the cell's own list.
    for (const auto& view : old)
        view->removeFromSuperview();
    cell->contentView()->setBackgroundColor(SkinManager::tableViewCellBgColor(row));
    // An index past the end gives a cell with just its background.
    if (index >= m_categoryArray.size())
        return cell;
    const CategoryItem& entry = m_categoryArray[index];
    cell->contentView()->addSubview(rowLabel(entry.name, 185));
    // m_isLeaf makes the whole level leaves, whatever the entries say. A branch ends here with its
    // arrow; a leaf goes on to get the follow or unfollow button.
    if (!(entry.isLeaf || m_isLeaf)) {
        cell->contentView()->addSubview(disclosure());
        return cell;
    }
    auto button = std::make_shared<UIButton>(CGRectMake(205, 10, 100, 30));
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    button->setBackgroundImage(
        SkinManager::skinImage(entry.isSubscribed ? "Feed/uncategory_btn.png" : "Feed/category_btn.png"), UIControlStateNormal);
    button->setTitle(entry.isSubscribed ? kUnfollowTitle : kFollowTitle, UIControlStateNormal);
    button->setTitleColor(
        entry.isSubscribed ? SkinManager::feedUnfollowBtnTitleColor() : UIColor::whiteColor(), UIControlStateNormal);
    // Both callers pass the same number as index and as row, so subscribe can use the tag as an
    // index into m_categoryArray.
    button->setTag(row);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addTarget(this, [weak](UIControl& sender) {
        if (auto self = std::static_pointer_cast<TagViewController>(weak.lock()))
            self->subscribe(sender.tag());
    }, UIControlEventTouchUpInside);
    cell->contentView()->addSubview(button);
    return cell;
}

std::shared_ptr<UITableViewCell> TagViewController::pullUpCell(UITableView& tableView, int row)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kPullUpCellId);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kPullUpCellId);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    }
    cell->contentView()->setBackgroundColor(SkinManager::tableViewCellBgColor(row));
    // The state of the pull lives in m_pullUp and not in the cell, so the scroll handlers can
    // drive it without looking for the cell.
    m_pullUp.addTo(*cell, rowHeight);
    return cell;
}

std::shared_ptr<UITableViewCell> TagViewController::publishCell()
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
    cell->contentView()->setBackgroundColor(SkinManager::tableViewCellBgColor(0));
    cell->contentView()->addSubview(rowLabel(kPublishRow, 260));
    cell->contentView()->addSubview(disclosure());
    return cell;
}

void TagViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, false);
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (!isRoot()) {
        // Deeper levels have no placeholder, so row 0 is a real entry here.
        if (row < m_categoryArray.size())
            openEntry(m_categoryArray[row]);
        return;
    }
    if (indexPath.section == PublishSection) {
        openPublishPage();
        return;
    }
    // The heading stands for the placeholder, which is never opened.
    if (indexPath.section == CategorySection && row > 0 && row < m_categoryArray.size())
        openEntry(m_categoryArray[row]);
}

void TagViewController::openEntry(const CategoryItem& entry)
{
    if (entry.isLeaf || m_isLeaf) {
        openContents(entry, m_isFromFollowed);
        return;
    }
    auto* navigation = navigationController();
    auto screen = std::dynamic_pointer_cast<TagViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("TagViewController"));
    if (!screen || !navigation)
        return;
    // Set before the push, because the new screen's viewDidLoad reads the title and the level and
    // starts fetching by the parent id.
    screen->setParentCategoryId(entry.categoryId);
    screen->setTitle(entry.name);
    screen->setIsFromFollowed(entry.categoryId == placeholderId);
    screen->setCategoryLevel(m_categoryLevel + 1);
    // The feed screen is held weakly and handed down from level to level, so that backTop can find
    // it from a deeper screen.
    screen->setFeedVwController(m_feedVwController.lock());
    navigation->pushViewController(screen, true);
}

// The grid of followed categories passes true for fromFollowed and the recommended grid false,
// while a leaf row passes on the flag of its own screen.
void TagViewController::openContents(const CategoryItem& entry, bool fromFollowed)
{
    auto* navigation = navigationController();
    auto screen = std::dynamic_pointer_cast<CategoryFeedViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("CategoryFeedViewController"));
    if (!screen || !navigation)
        return;
    screen->setCategoryItem(entry);
    screen->setIsFromFollowed(fromFollowed);
    screen->setFeedVwController(m_feedVwController.lock());
    navigation->pushViewController(screen, true);
}

void TagViewController::openPublishPage()
{
    auto screen = makeScreenWith<WebPageScreen>("SimpleWebViewController");
    if (!screen || !navigationController())
        return;
    auto* page = dynamic_cast<WebPageScreen*>(screen.get());
    // The title and address go in before the push: the web page loads when it appears and does
    // nothing while its address is empty.
    page->setTitleStr(kPublishTitle);
    // The user id goes into the query encoded: it comes from the stored
    // account, not from this program.
    page->setUrlStr("http://" + ServerHosts::shared().host(ServerHosts::subscription) + kPublishPath + "?"
        + FormEncoding { { "user_id", signedInUser() } }.encoded());
    navigationController()->pushViewController(screen, true);
}

void TagViewController::myCateBtnTapped(std::int32_t tag)
{
    // The tag is signed, so a negative one is ruled out before the cast, which would turn it into
    // a huge index. The size check covers a list that became shorter since the button was made.
    if (tag >= 0 && static_cast<std::size_t>(tag) < m_myCateArr.size())
        openContents(m_myCateArr[static_cast<std::size_t>(tag)], true);
}

void TagViewController::recommendCateBtnTapped(std::int32_t tag)
{
    if (tag >= 0 && static_cast<std::size_t>(tag) < m_recommendCateArr.size())
        openContents(m_recommendCateArr[static_cast<std::size_t>(tag)], false);
}

void TagViewController::subscribe(std::int32_t tag)
{
    if (tag < 0 || static_cast<std::size_t>(tag) >= m_categoryArray.size())
        return;
    // The reference stays valid through the calls below as long as they leave m_categoryArray
    // alone; adding or removing entries before its last use would break it.
    CategoryItem& entry = m_categoryArray[static_cast<std::size_t>(tag)];
    const std::string user = signedInUser();
    const bool subscribing = !entry.isSubscribed;
    // The request is made on the calling thread, and its result decides what follows.
    const bool done = subscribing ? FeedManager::subscribe(user, entry.categoryId)
                                  : FeedManager::unsubscribe(user, entry.categoryId);
    if (done) {
        // The mark flips after a success and not before, so after a failure the reload at the end
        // draws the button as it was.
        entry.isSubscribed = subscribing;
        // The feed screen is not touched from here; the app delegate just notes that it needs a
        // reload.
        if (auto* app = DaymarkAppDelegate::shared())
            app->setShouldReloadFeedView(true);
    } else {
        // One message for both directions.
        UIAlertView::initWithTitle("提示", kFailedMessage, nullptr, "ok")->show();
    }
    navTableVw()->reloadData();
}

void TagViewController::scrollViewDidScroll(UIScrollView& scrollView)
{
    if (&scrollView == navTableVw().get())
        m_pullUp.didScroll(scrollView, hasMorePage());
}

void TagViewController::scrollViewDidEndDragging(UIScrollView& scrollView, bool)
{
    if (&scrollView != navTableVw().get() || !m_pullUp.releaseStartsLoad(scrollView, hasMorePage()))
        return;
    // The entries are appended at once, but the table reloads after settleDelay, so meanwhile the
    // list can be longer than what the table shows. The delayed task holds the screen weakly and
    // does nothing once it is gone.
    loadMoreCategories();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    RunLoop::main().performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<TagViewController>(weak.lock()))
            self->setUIAfterPullUp();
    }, FeedPullUpRow::settleDelay);
}

void TagViewController::loadMoreCategories()
{
    // Fetches on the calling thread, unlike the first load. m_pageCount names the page to ask for:
    // 2 after the first load, then 3. New entries go to the end, so rows and tags already in use
    // keep their meaning.
    std::vector<CategoryItem> page = fetchLevel(m_parentCategoryId, m_pageCount);
    ++m_pageCount;
    m_categoryArray.insert(m_categoryArray.end(), page.begin(), page.end());
}

void TagViewController::setUIAfterPullUp()
{
    m_pullUp.finishLoad(*navTableVw());
    // The reload asks for the row count again, and with it hasMorePage decides whether the pull-up
    // row stays.
    navTableVw()->reloadData();
}

void TagViewController::backTop()
{
    auto home = m_feedVwController.lock();
    // Once the feed screen is gone there is nothing to return to, and the tap has no effect.
    if (home && navigationController())
        navigationController()->popToViewController(home.get(), true);
}

}
