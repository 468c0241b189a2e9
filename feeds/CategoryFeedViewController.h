/*
 * Declares a category screen that pages through feed items. Setters take the category, the
 * followed flag and the home controller from the opener, while the getters expose the live views
 * and paging state without a way to replace them. The private half keeps fetching apart from
 * applying: the fetch is static and returns a plain Page, and non-static methods carry that result
 * into the members. The list, the page number and the flag for further pages belong together and
 * describe one position in the category.
 */
#pragma once

#include "feeds/FeedItem.h"
#include "feeds/FeedPullUpRow.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;
class UILabel;

// The contents of one subscription category in the chosen city, page by
// page, under a header with the category's name, description and a
// follow button. The first page loads on a worker and reaches the list
// on the main thread; further pages come when the list is dragged more
// than 24 points past its end, and show one second after the release.
// Registered as "CategoryFeedViewController".
class CategoryFeedViewController : public UINavViewController {
public:
    static constexpr CGFloat headerHeight = 48;
    static constexpr CGFloat categoryHeight = 57;
    static constexpr CGFloat rowHeight = 87;
    static constexpr const char* kFollowTitle = "加关注";
    static constexpr const char* kUnfollowTitle = "取消关注";
    static constexpr const char* kFailedMessage = "订阅失败";
    static constexpr const char* kPullUpCellId = "category feed view pullupcell";

    static void registerScreen();

    const CategoryItem& categoryItem() const { return m_categoryItem; }
    // Taken by value and moved in, so a caller can hand over a temporary without a second copy.
    void setCategoryItem(CategoryItem item) { m_categoryItem = std::move(item); }
    bool isFromFollowed() const { return m_isFromFollowed; }
    void setIsFromFollowed(bool fromFollowed) { m_isFromFollowed = fromFollowed; }
    // The feeds home that the back-to-top button returns to.
    std::shared_ptr<UIViewController> feedVwController() const { return m_feedVwController.lock(); }
    // The home is kept as a weak pointer, so this screen does not keep it alive. The getter gives
    // null when none was set or it is already gone, and callers must test for that.
    void setFeedVwController(const std::shared_ptr<UIViewController>& home) { m_feedVwController = home; }

    // This is the live list, not a copy. Pointers and iterators into it can break when the vector
    // grows or is replaced.
    const std::vector<FeedItem>& feedArray() const { return m_feedArray; }
    std::int32_t pageCount() const { return m_pageCount; }
    bool shouldShowMore() const { return m_shouldShowMore; }
    const std::shared_ptr<UIView>& categoryVw() const { return m_categoryVw; }
    const std::shared_ptr<UILabel>& categoryTitleLbl() const { return m_categoryTitleLbl; }
    const std::shared_ptr<UILabel>& categoryDescLbl() const { return m_categoryDescLbl; }
    const std::shared_ptr<UIButton>& categoryBtn() const { return m_categoryBtn; }
    const std::shared_ptr<UIButton>& backTopBtn() const { return m_backTopBtn; }
    const std::shared_ptr<UIActivityIndicatorView>& activityIndicatorVw() const { return m_activityIndicatorVw; }
    // The pull-up label and its spinner belong to m_pullUp; these two getters only pass them on.
    const std::shared_ptr<UILabel>& pullUpLabel() const { return m_pullUp.label(); }
    const std::shared_ptr<UIActivityIndicatorView>& pullUpActivityView() const { return m_pullUp.activityView(); }

    void categoryBtnTapped();
    void backTop();
    void setUIAfterPullUp();

    void loadView() override;
    void viewDidLoad() override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;

private:
    // One fetch result, self-contained so that it can be handed from thread to thread. A default
    // Page is empty and announces no further page.
    struct Page {
        std::vector<FeedItem> content;
        bool more { false };
    };
    // Static, with all its input passed as values: it can run on a worker without reading members
    // that the main thread may change.
    static Page fetchPage(std::int64_t category, std::int32_t page, bool fromFollowed);
    // Takes the page by value, so the caller can move the items in instead of copying them.
    void applyFirstPage(Page page);
    void applyButtonTitle();
    bool mayPullUp() const;
    void loadMore();
    std::shared_ptr<UITableViewCell> pullUpCell(UITableView& tableView);

    CategoryItem m_categoryItem;
    bool m_isFromFollowed { false };
    std::weak_ptr<UIViewController> m_feedVwController;
    std::vector<FeedItem> m_feedArray;
    // Counting starts at 1, not 0, even before anything has been fetched.
    std::int32_t m_pageCount { 1 };
    bool m_shouldShowMore { false };
    std::shared_ptr<UIView> m_categoryVw;
    std::shared_ptr<UILabel> m_categoryTitleLbl;
    std::shared_ptr<UILabel> m_categoryDescLbl;
    std::shared_ptr<UIButton> m_categoryBtn;
    std::shared_ptr<UIButton> m_backTopBtn;
    std::shared_ptr<UIActivityIndicatorView> m_activityIndicatorVw;
    FeedPullUpRow m_pullUp;
};

}
