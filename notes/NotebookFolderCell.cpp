/*
 * Lays out a fixed 70 by 58 cell once, in the constructor; the images and the title's text are
 * left to the cell's owner.
 */
#include "notes/NotebookFolderCell.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace daymark {

NotebookFolderCell::NotebookFolderCell()
    : UITableViewCell(UITableViewCellStyle::Default, kReuseIdentifier)
{
    setFrame(CGRectMake(0, 0, kWidth, kHeight));
    setBackgroundColor(UIColor::clearColor());
    // Centred: (70 - 24) / 2 puts the left edge at 23. The bottom edge at 31 stays above the
    // title, which starts at 33.
    m_iconView = std::make_shared<UIImageView>(CGRectMake((kWidth - 24) / 2, 7, 24, 24));
    m_iconView->setContentMode(UIViewContentMode::ScaleAspectFit);
    contentView()->addSubview(m_iconView);
    // Ends at 66, as far from the right edge as from the top.
    m_lockView = std::make_shared<UIImageView>(CGRectMake(kWidth - 18, 4, 14, 14));
    m_lockView->setHidden(true);
    contentView()->addSubview(m_lockView);
    m_titleLabel = std::make_shared<UILabel>(CGRectMake(0, 33, kWidth, 20));
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(13));
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    contentView()->addSubview(m_titleLabel);
}

}
