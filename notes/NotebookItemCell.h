#pragma once

#include "platform/ui/UITableViewCell.h"

#include <memory>

namespace daymark {

class CalendarIcon;
class UIImageView;
class UILabel;

// A search result: the title on top and, below it, the time or due text
// after either a note icon or a calendar's colour marker. The cell draws
// nothing of its own; its owner fills and shows the pieces.
class NotebookItemCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "NotebookItemCell";
    static constexpr CGFloat kWidth = 250;
    static constexpr CGFloat kHeight = 44;
    static constexpr CGRect kTitleFrame { { 4, 2 }, { 242, 22 } };

    NotebookItemCell();

    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UILabel>& timeLabel() const { return m_timeLabel; }
    const std::shared_ptr<UIImageView>& iconView() const { return m_iconView; }
    const std::shared_ptr<CalendarIcon>& scheduleColorView() const { return m_scheduleColorView; }

private:
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UILabel> m_timeLabel;
    std::shared_ptr<UIImageView> m_iconView;
    std::shared_ptr<CalendarIcon> m_scheduleColorView;
};

}
