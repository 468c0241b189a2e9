#pragma once

#include "feeds/FeedItem.h"
#include "feeds/FeedPullUpRow.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;
class UILabel;
class LoadFailureLabel;

// The subscription categories of the chosen city as a tree, one pushed
// screen per level. The root (level 1, "关注") shows the user's followed
// and the recommended categories as grids of buttons, the top-level list
// and the publish row; deeper levels list one category's children. A leaf
// carries a follow button and opens its contents, a branch opens the next
// level. Pages hold 30 entries; a level whose count is a positive multiple
// of 30 loads the next page when dragged more than 24 points past its end.
// The loads run on workers and reach the lists on the main thread.
// Registered as "TagViewController".
class TagViewController : public UINavViewController {
public:
    static constexpr CGFloat headerHeight = 48;
    static constexpr CGFloat rowHeight = 50;
    static constexpr CGFloat gridLineHeight = 30;
    static constexpr std::size_t pageSize = 30;
    // The root's first entry, behind the "更多关注" heading.
    static constexpr std::int64_t placeholderId = -1;
    static constexpr const char* kRootTitle = "关注";
    static constexpr const char* kPlaceholderName = "已关注";
    static constexpr const char* kMyHeading = "我的关注";
    static constexpr const char* kRecommendHeading = "推荐关注";
    static constexpr const char* kMoreHeading = "更多关注";
    static constexpr const char* kPublishRow = "我有活动想发布";
    static constexpr const char* kPublishTitle = "发布活动";
    static constexpr const char* kPublishPath = "/subscribe/user_submit.do";
    static constexpr const char* kFollowTitle = "加关注";
    static constexpr const char* kUnfollowTitle = "取消关注";
    static constexpr const char* kFailedMessage = "取消订阅失败";
    static constexpr const char* kEntryCellId = "TagViewCellIdentifier";
    static constexpr const char* kPullUpCellId = "category view pullupcell";
    // Root sections.
    enum Section { MySection = 0, RecommendSection = 1, CategorySection = 2, PublishSection = 3 };

    static void registerScreen();

    // The height of a grid row of that many buttons, three to a line.
    static CGFloat gridHeight(std::size_t count);
    // The recommended categories without those followed: each followed one
    // takes out at most one, the first with its id.
    static std::vector<CategoryItem> withoutFollowed(
        std::vector<CategoryItem> recommend, const std::vector<CategoryItem>& mine);

    const std::vector<CategoryItem>& categoryArray() const { return m_categoryArray; }
    const std::vector<CategoryItem>& myCateArr() const { return m_myCateArr; }
    const std::vector<CategoryItem>& recommendCateArr() const { return m_recommendCateArr; }
    std::int64_t parentCategoryId() const { return m_parentCategoryId; }
    void setParentCategoryId(std::int64_t parent) { m_parentCategoryId = parent; }
    void setTitle(std::string title) override;
    bool isLeaf() const { return m_isLeaf; }
    void setIsLeaf(bool leaf) { m_isLeaf = leaf; }
    bool isFromFollowed() const { return m_isFromFollowed; }
    void setIsFromFollowed(bool fromFollowed) { m_isFromFollowed = fromFollowed; }
    std::int32_t categoryLevel() const { return m_categoryLevel; }
    void setCategoryLevel(std::int32_t level) { m_categoryLevel = level; }
    std::int32_t pageCount() const { return m_pageCount; }
    // The feeds home that the tree was opened from.
    std::shared_ptr<UIViewController> feedVwController() const { return m_feedVwController.lock(); }
    void setFeedVwController(const std::shared_ptr<UIViewController>& home) { m_feedVwController = home; }
    // Both of the root's loads have ended (other levels: the first one).
    bool hasLoaded() const { return m_hasloadedMyCates && m_hasLoadedCates; }
    bool hasMorePage() const;

    const std::shared_ptr<UIActivityIndicatorView>& activityIndicatorVw() const { return m_activityIndicatorVw; }
    // Says why the level's categories did not come; hidden otherwise.
    const std::shared_ptr<LoadFailureLabel>& failureLbl() const { return m_failureLbl; }
    const std::shared_ptr<UILabel>& pullUpLabel() const { return m_pullUp.label(); }
    const std::shared_ptr<UIActivityIndicatorView>& pullUpActivityView() const { return m_pullUp.activityView(); }
    const std::shared_ptr<UIButton>& backTopBtn() const { return m_backTopBtn; }

    void loadMoreCategories();
    void myCateBtnTapped(std::int32_t tag);
    void recommendCateBtnTapped(std::int32_t tag);
    void subscribe(std::int32_t tag);
    void setUIAfterPullUp();
    void backTop();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;

private:
    bool isRoot() const { return m_categoryLevel == 1; }
    void loadCategoriesThread();
    void listRecommendAndUserCatesThread();
    void showWhenLoaded();
    void openEntry(const CategoryItem& entry);
    void openContents(const CategoryItem& entry, bool fromFollowed);
    void openPublishPage();
    std::shared_ptr<UITableViewCell> headingCell(const char* text);
    std::shared_ptr<UITableViewCell> gridCell(const std::vector<CategoryItem>& entries, bool mine);
    std::shared_ptr<UITableViewCell> entryCell(UITableView& tableView, std::size_t index, int row);
    std::shared_ptr<UITableViewCell> pullUpCell(UITableView& tableView, int row);
    std::shared_ptr<UITableViewCell> publishCell();

    std::vector<CategoryItem> m_categoryArray;
    std::vector<CategoryItem> m_myCateArr;
    std::vector<CategoryItem> m_recommendCateArr;
    std::int64_t m_parentCategoryId { 0 };
    bool m_isLeaf { false };
    bool m_isFromFollowed { false };
    std::int32_t m_pageCount { 1 };
    std::int32_t m_categoryLevel { 1 };
    std::weak_ptr<UIViewController> m_feedVwController;
    bool m_hasloadedMyCates { false };
    bool m_hasLoadedCates { false };
    std::shared_ptr<UIActivityIndicatorView> m_activityIndicatorVw;
    std::shared_ptr<LoadFailureLabel> m_failureLbl;
    // Why the first page of categories did not come, once it failed.
    std::optional<std::string> m_loadFailureKey;
    FeedPullUpRow m_pullUp;
    std::shared_ptr<UIButton> m_backTopBtn;
};

}
