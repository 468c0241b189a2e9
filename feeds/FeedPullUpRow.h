#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>

namespace daymark {

class UIActivityIndicatorView;
class UILabel;
class UIScrollView;
class UITableView;
class UITableViewCell;

// The row under the last page of a feeds list that loads the next one:
// "上拉获取更多内容…" while the list is dragged up to `threshold` points
// past its end, "释放以获取更多内容…" beyond, and "读取中…" with the
// indicator from a release beyond it until the screen calls `finishLoad`
// (`settleDelay` seconds later). The table takes no touches meanwhile.
class FeedPullUpRow {
public:
    static constexpr CGFloat threshold = 24;
    static constexpr double settleDelay = 1.0;
    static constexpr const char* kPullUpText = "上拉获取更多内容…";
    static constexpr const char* kReleaseText = "释放以获取更多内容…";
    static constexpr const char* kLoadingText = "读取中…";

    // Puts the row's label and indicator (made once, `height` high) into
    // the cell.
    void addTo(UITableViewCell& cell, CGFloat height);
    // `canLoad`: the list has more pages and shows the row.
    void didScroll(UIScrollView& scrollView, bool canLoad);
    // Answers whether the release starts loading the next page.
    bool releaseStartsLoad(UIScrollView& scrollView, bool canLoad);
    void finishLoad(UITableView& table);

    bool isLoading() const { return m_loading; }
    const std::shared_ptr<UILabel>& label() const { return m_label; }
    const std::shared_ptr<UIActivityIndicatorView>& activityView() const { return m_activityView; }

private:
    bool m_loading { false };
    std::shared_ptr<UILabel> m_label;
    std::shared_ptr<UIActivityIndicatorView> m_activityView;
};

}
