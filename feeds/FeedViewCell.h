#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UITableViewCell.h"

#include <memory>
#include <string>

namespace daymark {

class FeedItem;
class UIImageView;
class UILabel;

// The row of one subscription content: picture, title, date or date span,
// category text with its icon, and the like count with a heart when there
// are likes. Every list of contents fills it by the same rule, with the
// colours, icons and picture policy of its screen.
class FeedViewCell : public UITableViewCell {
public:
    static constexpr const char* identifier = "FeedViewCellIdentifier";
    static constexpr CGFloat rowHeight = 87;

    // The lists that show contents; each has its own colours and icons.
    enum class Screen { FeedsHome, CategoryContents, FriendLikes };

    FeedViewCell();

    static std::shared_ptr<FeedViewCell> dequeueOrMake(UITableView& tableView);

    // The date text: the day alone for a whole day (00:00:00 to 23:59:59),
    // the day and start time for part of one day, "first 至 last" for
    // several days.
    static std::string dateText(NSDate start, NSDate end);

    void fill(const FeedItem& item, Screen screen);

    const std::shared_ptr<UIImageView>& imgView() const { return m_imgView; }
    const std::shared_ptr<UIImageView>& typeImageView() const { return m_typeImageView; }
    const std::shared_ptr<UILabel>& typeLbl() const { return m_typeLbl; }
    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }
    const std::shared_ptr<UILabel>& dateLbl() const { return m_dateLbl; }
    const std::shared_ptr<UIImageView>& retweetImageView() const { return m_retweetImageView; }
    const std::shared_ptr<UILabel>& countLbl() const { return m_countLbl; }
    const std::shared_ptr<UIView>& lineView() const { return m_lineView; }

    void layoutSubviews() override;

private:
    std::shared_ptr<UIImageView> m_imgView;
    std::shared_ptr<UIImageView> m_typeImageView;
    std::shared_ptr<UILabel> m_typeLbl;
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UILabel> m_dateLbl;
    std::shared_ptr<UIImageView> m_retweetImageView;
    std::shared_ptr<UILabel> m_countLbl;
    std::shared_ptr<UIView> m_lineView;
    bool m_showsPicture { false };
};

}
