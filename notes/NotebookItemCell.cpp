/*
 * Lays out a fixed 250 by 44 result row once; the note icon and the colour marker share one place,
 * so the cell's owner has to hide one of them.
 */
#include "notes/NotebookItemCell.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/CalendarIcon.h"

namespace daymark {

NotebookItemCell::NotebookItemCell()
    : UITableViewCell(UITableViewCellStyle::Default, kReuseIdentifier)
{
    setFrame(CGRectMake(0, 0, kWidth, kHeight));
    m_titleLabel = std::make_shared<UILabel>(kTitleFrame);
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(16));
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    contentView()->addSubview(m_titleLabel);
    m_iconView = std::make_shared<UIImageView>(CGRectMake(2, 24, 20, 18));
    m_iconView->setContentMode(UIViewContentMode::Center);
    contentView()->addSubview(m_iconView);
    // Centred on the icon's own middle: both have their centre at (12, 33).
    m_scheduleColorView = std::make_shared<CalendarIcon>(CGRectMake(6, 27, 12, 12));
    contentView()->addSubview(m_scheduleColorView);
    // Starts 2 points after the icon's end at 22; 250 - 28 = 222 wide, it stops 4 short of the
    // edge.
    m_timeLabel = std::make_shared<UILabel>(CGRectMake(24, 24, kWidth - 28, 18));
    m_timeLabel->setFont(UIFont::systemFontOfSize(12));
    m_timeLabel->setBackgroundColor(UIColor::clearColor());
    contentView()->addSubview(m_timeLabel);
}

}
