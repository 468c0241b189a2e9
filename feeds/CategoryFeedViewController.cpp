/*
 * Shows one feed category: a strip with its name, description and follow button above a table that
 * is filled page by page. The first page is fetched on a worker thread and applied on the main
 * thread; later pages are fetched when the user pulls up past the end and lets go. The item list,
 * the number of the next page and the "more" flag together decide which rows the table has and
 * whether another pull may load. The category and the followed flag must be set before the view
 * loads, because viewDidLoad() reads them for both the labels and the first request.
 */
#include "feeds/CategoryFeedViewController.h"

#include "app/DaymarkAppDelegate.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedManager.h"
#include "feeds/FeedViewCell.h"
#include "feeds/FeedViewController.h"
#include "feeds/LocationManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"

namespace daymark {

namespace {

std::string signedInUser() { return NSUserDefaults::standardUserDefaults().objectForKey("userid").stringValue(); }

// Looked up at every fetch, so a change of city takes effect with the next page requested.
std::int32_t chosenCity()
{
    return static_cast<std::int32_t>(NSUserDefaults::standardUserDefaults().integerForKey(LocationManager::selectedCityIdKey));
}

}

// Must run before the screen is asked for by its class name, since the registry builds it from
// this factory.
void CategoryFeedViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "CategoryFeedViewController", [] { return std::make_shared<CategoryFeedViewController>(); });
}

// Uses nothing of the screen, only its arguments and the stored city, so the worker thread can
// call it while the screen is being closed.
CategoryFeedViewController::Page CategoryFeedViewController::fetchPage(
    std::int64_t category, std::int32_t page, bool fromFollowed)
{
    FeedManager::ContentPage reply = FeedManager::listContentForCategory(chosenCity(), category, page, fromFollowed ? 1 : 0);
    Page result;
    // A reply without content becomes an empty list, so callers needn't tell it apart from a
    // category with no items.
    result.content = reply.content.value_or(std::vector<FeedItem> {});
    // Only the text "true" counts as more; a missing value or one of another type ends the paging.
    result.more = reply.more.isText() && reply.more.stringValue() == "true";
    return result;
}

void CategoryFeedViewController::loadView()
{
    auto root = loadRootView();
    m_categoryVw = std::make_shared<UIView>(CGRectMake(0, headerHeight, 320, categoryHeight));
    root->addSubview(m_categoryVw);
    m_categoryTitleLbl = std::make_shared<UILabel>(CGRectMake(10, 6, 220, 24));
    m_categoryTitleLbl->setFont(UIFont::boldSystemFontOfSize(16));
    m_categoryDescLbl = std::make_shared<UILabel>(CGRectMake(10, 30, 220, 22));
    m_categoryDescLbl->setFont(UIFont::systemFontOfSize(13));
    for (const auto& label : { m_categoryTitleLbl, m_categoryDescLbl }) {
        label->setBackgroundColor(UIColor::clearColor());
        m_categoryVw->addSubview(label);
    }
    m_categoryBtn = std::make_shared<UIButton>(CGRectMake(240, 13, 70, 30));
    m_categoryBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    m_categoryVw->addSubview(m_categoryBtn);

    // The table begins where the category strip ends, so a change of the strip's height moves
    // both.
    auto table = addNavTable(tableFrameFrom(headerHeight + categoryHeight));
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
}

void CategoryFeedViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    // The header title stays empty because the strip below shows the category's name.
    setHeadViewTitle("");
    if (SkinManager::skinIndex() == SkinManager::White) {
        if (auto shadow = view()->viewWithTag(shadowViewTag))
            shadow->removeFromSuperview();
    }
    // The buttons belong to views that this screen owns, so a strong pointer in their handlers
    // would form a cycle and keep the screen alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Wraps a member function as a control handler that does nothing once the screen is gone.
    auto on = [weak](void (CategoryFeedViewController::*action)()) {
        return [weak, action](UIControl&) {
            if (auto self = std::static_pointer_cast<CategoryFeedViewController>(weak.lock()))
                ((*self).*action)();
        };
    };
    m_backTopBtn = std::make_shared<UIButton>(CGRectMake(274, 4, 40, 40));
    m_backTopBtn->setImage(SkinManager::skinImage("Feed/back_top.png"), UIControlStateNormal);
    m_backTopBtn->addTarget(this, on(&CategoryFeedViewController::backTop), UIControlEventTouchUpInside);
    if (auto header = headerVw())
        header->addSubview(m_backTopBtn);

    view()->setBackgroundColor(UIColor::whiteColor());
    navTableVw()->setBackgroundColor(UIColor::whiteColor());
    // The white skin gets a fixed light grey, which sets the strip off from the white table; other
    // skins use their own cell colour.
    m_categoryVw->setBackgroundColor(SkinManager::skinIndex() == SkinManager::White
            ? UIColor::colorWithRed(241 / 255.0, 241 / 255.0, 241 / 255.0, 1)
            : SkinManager::listViewCellBgColor());
    for (CGFloat y : { CGFloat(0), CGFloat(56) }) {
        auto line = std::make_shared<UIView>(CGRectMake(0, y, 320, 1));
        line->setBackgroundColor(SkinManager::monthViewSepColor());
        m_categoryVw->addSubview(line);
    }
    m_categoryTitleLbl->setTextColor(SkinManager::mainTextColor());
    m_categoryDescLbl->setTextColor(SkinManager::helperTextColor());
    m_categoryTitleLbl->setText(m_categoryItem.name);
    m_categoryDescLbl->setText(m_categoryItem.categoryDesc);
    applyButtonTitle();
    m_categoryBtn->addTarget(this, on(&CategoryFeedViewController::categoryBtnTapped), UIControlEventTouchUpInside);

    m_activityIndicatorVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    CGRect spinner = m_activityIndicatorVw->frame();
    // Centred across the 320-point width: a spinner 20 wide would start at x = 150.
    spinner.origin = CGPointMake((320 - spinner.size.width) / 2, 160);
    m_activityIndicatorVw->setFrame(spinner);
    view()->addSubview(m_activityIndicatorVw);
    m_activityIndicatorVw->startAnimating();

    // Offline nothing is asked and the spinner keeps turning.
    if (!FeedViewController::subscriptionReachable())
        return;
    m_pageCount = 1;
    // Copied out here so that the worker doesn't have to read members of a screen that may already
    // be gone.
    const std::int64_t category = m_categoryItem.categoryId;
    const bool fromFollowed = m_isFromFollowed;
    // The worker only fetches; the list and the table change on the main
    // thread, where the table reads them.
    NSThread::detachNewThread(
        [weak, category, fromFollowed] {
            Page page = fetchPage(category, 1, fromFollowed);
            // The weak pointer is locked only on the main thread, so the worker never holds the
            // screen. The lambda is mutable because a const page could only be copied, not moved
            // on.
            dispatchMainAsync([weak, page = std::move(page)]() mutable {
                if (auto self = std::static_pointer_cast<CategoryFeedViewController>(weak.lock()))
                    self->applyFirstPage(std::move(page));
            });
        },
        "category contents load");
}

void CategoryFeedViewController::applyFirstPage(Page page)
{
    // The count names the next page to ask for: page 1 has just arrived, so the next pull fetches
    // page 2.
    m_pageCount = 2;
    m_shouldShowMore = page.more;
    // Replaces the list outright, whereas loadMore() appends to it. An empty page takes this path
    // too: the spinner stops and the table has no rows.
    m_feedArray = std::move(page.content);
    m_activityIndicatorVw->stopAnimating();
    navTableVw()->reloadData();
}

// Derives the button's picture, title and title colour from the one flag, so the three can't
// disagree. It has to be called again after the flag changes.
void CategoryFeedViewController::applyButtonTitle()
{
    const bool subscribed = m_categoryItem.isSubscribed;
    m_categoryBtn->setBackgroundImage(
        SkinManager::skinImage(subscribed ? "Feed/uncategory_btn.png" : "Feed/category_btn.png"), UIControlStateNormal);
    m_categoryBtn->setTitle(subscribed ? kUnfollowTitle : kFollowTitle, UIControlStateNormal);
    m_categoryBtn->setTitleColor(
        subscribed ? SkinManager::feedUnfollowBtnTitleColor() : UIColor::whiteColor(), UIControlStateNormal);
}

void CategoryFeedViewController::categoryBtnTapped()
{
    const std::string user = signedInUser();
    // The wanted state is fixed before the request, and the same value is stored once the request
    // succeeds.
    const bool subscribing = !m_categoryItem.isSubscribed;
    const bool done = subscribing ? FeedManager::subscribe(user, m_categoryItem.categoryId)
                                  : FeedManager::unsubscribe(user, m_categoryItem.categoryId);
    // Leaves before anything has changed, so the button still shows the true state and a further
    // tap tries the same action again.
    if (!done) {
        UIAlertView::initWithTitle("提示", kFailedMessage, nullptr, "ok")->show();
        return;
    }
    if (auto* app = DaymarkAppDelegate::shared())
        app->setShouldReloadFeedView(true);
    // The flag changes at once but the button's look follows 0.1 s later; a second tap in between
    // already acts on the new state.
    m_categoryItem.isSubscribed = subscribing;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    RunLoop::main().performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<CategoryFeedViewController>(weak.lock()))
            self->applyButtonTitle();
    }, 0.1);
}

void CategoryFeedViewController::backTop()
{
    // The feed screen is held weakly. If it is gone, or this screen is on no navigation stack, the
    // tap does nothing.
    auto home = m_feedVwController.lock();
    if (home && navigationController())
        navigationController()->popToViewController(home.get(), true);
}

int CategoryFeedViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    // One extra row at the end carries the pull-up prompt: 20 items with more to come make 21
    // rows, and row 20 is the prompt.
    return static_cast<int>(m_feedArray.size()) + (mayPullUp() ? 1 : 0);
}

CGFloat CategoryFeedViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return rowHeight; }

std::shared_ptr<UITableViewCell> CategoryFeedViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The row past the last item is the pull-up row; this test also guards the indexing below.
    if (row >= m_feedArray.size())
        return pullUpCell(tableView);
    auto cell = FeedViewCell::dequeueOrMake(tableView);
    cell->fill(m_feedArray[row], FeedViewCell::Screen::CategoryContents);
    return cell;
}

std::shared_ptr<UITableViewCell> CategoryFeedViewController::pullUpCell(UITableView& tableView)
{
    // Has its own identifier, so a plain cell is never reused where a feed cell is expected, nor
    // the reverse.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kPullUpCellId);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kPullUpCellId);
        cell->setFrame(CGRectMake(0, 0, 320, 52));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    }
    // Done for new and reused cells alike, as the one pull-up object has to sit on whichever cell
    // is handed out.
    m_pullUp.addTo(*cell, rowHeight);
    return cell;
}

void CategoryFeedViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, false);
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The pull-up row has no item behind it, so a tap there ends here.
    if (row >= m_feedArray.size() || !navigationController())
        return;
    auto screen = ViewControllerRegistry::shared().controllerWithClassName("FeedDetailedViewController");
    // Gives null both when the registry returns no screen and when it returns one of another type.
    auto* detail = dynamic_cast<FeedDetailedViewController*>(screen.get());
    if (!detail)
        return;
    // The detail screen gets its own copy, because the list may be replaced or reallocated while
    // that screen is open.
    detail->setFeedItem(std::make_shared<FeedItem>(m_feedArray[row]));
    navigationController()->pushViewController(screen, true);
}

// The single condition behind the extra row, the drag tracking and the release; these have to
// agree, or a pull could load with no prompt row on show.
bool CategoryFeedViewController::mayPullUp() const { return !m_feedArray.empty() && m_shouldShowMore; }

namespace {

}

void CategoryFeedViewController::scrollViewDidScroll(UIScrollView& scrollView)
{
    // Scrolling of any view other than the table is ignored.
    if (&scrollView == navTableVw().get())
        m_pullUp.didScroll(scrollView, mayPullUp());
}

void CategoryFeedViewController::scrollViewDidEndDragging(UIScrollView& scrollView, bool)
{
    // Evaluated left to right: the pull-up row is asked about a release only when the table itself
    // was dragged.
    if (&scrollView != navTableVw().get() || !m_pullUp.releaseStartsLoad(scrollView, mayPullUp()))
        return;
    // The fetch has finished and the items are in the list before the delay below starts, so the
    // later reload finds them there.
    loadMore();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    RunLoop::main().performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<CategoryFeedViewController>(weak.lock()))
            self->setUIAfterPullUp();
    }, FeedPullUpRow::settleDelay);
}

void CategoryFeedViewController::loadMore()
{
    // Runs on the calling thread and returns only when the reply is in.
    Page page = fetchPage(m_categoryItem.categoryId, m_pageCount, m_isFromFollowed);
    // Moves on to the next page: after page 2 the count is 3.
    ++m_pageCount;
    m_shouldShowMore = page.more;
    // The rows show when the table reloads, a second later.
    m_feedArray.insert(m_feedArray.end(), page.content.begin(), page.content.end());
}

void CategoryFeedViewController::setUIAfterPullUp()
{
    // The reload asks for the row count again, which brings in the appended items and, when the
    // last page has come, leaves out the pull-up row.
    m_pullUp.finishLoad(*navTableVw());
    navTableVw()->reloadData();
}

}
