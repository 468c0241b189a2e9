/*
 * Draws one row of a birthday checklist and toggles its mark. initCellContent clears the row and
 * builds a button and two labels for the given record; a tap flips bChecked on that shared record,
 * and showMark then copies the flag to the button. The record is the source of the mark, the
 * button merely mirrors it.
 */
#include "plugins/birthday/BirthdayImportListTableViewCell.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "plugins/birthday/BirthdayColors.h"

namespace daymark {

void BirthdayImportListTableViewCell::initCellContent(std::shared_ptr<Birthday> birthday)
{
    // A copy: each removal changes the list.
    const auto old = contentView()->subviews();
    for (const auto& view : old)
        view->removeFromSuperview();
    m_birthDay = std::move(birthday);
    // The old views are already gone here, so a null record leaves a blank row.
    if (!m_birthDay)
        return;

    // (45 - 19) / 2 = 13 centres the 19-point button in the row.
    m_checkButton = std::make_shared<UIButton>(CGRectMake(10, (kHeight - 19) / 2, 19, 19));
    m_checkButton->addTarget(this, [this](UIControl&) { onTableCellBtnCheck(); }, UIControlEventTouchUpInside);
    // Has to follow the button's creation, as showMark uses both m_birthDay and m_checkButton
    // unchecked.
    showMark();
    contentView()->addSubview(m_checkButton);

    m_nameLabel = std::make_shared<UILabel>(CGRectMake(50, 3, 250, 22));
    m_nameLabel->setBackgroundColor(UIColor::clearColor());
    m_nameLabel->setFont(UIFont::boldSystemFontOfSize(16));
    m_nameLabel->setTextColor(birthdaySlateColor());
    m_nameLabel->setShadowColor(UIColor::colorWithWhite(1, 0.75));
    m_nameLabel->setShadowOffset(CGSizeMake(0, 1));
    m_nameLabel->setText(m_birthDay->name.value_or(""));
    contentView()->addSubview(m_nameLabel);

    m_dateLabel = std::make_shared<UILabel>(CGRectMake(50, 25, 250, 16));
    m_dateLabel->setBackgroundColor(UIColor::clearColor());
    m_dateLabel->setFont(UIFont::systemFontOfSize(12));
    m_dateLabel->setTextColor(birthdayGreyColor());
    if (m_birthDay->birthdayDateTime)
        m_dateLabel->setText(
            formatString("公历: %@", fullStyleChineseDateWithoutYear(*m_birthDay->birthdayDateTime)));
    contentView()->addSubview(m_dateLabel);
}

void BirthdayImportListTableViewCell::onTableCellBtnCheck()
{
    if (!m_birthDay)
        return;
    m_birthDay->bChecked = !m_birthDay->bChecked;
    showMark();
}

void BirthdayImportListTableViewCell::showMark()
{
    const bool checked = m_birthDay->bChecked;
    m_checkButton->setTag(checked ? 1 : 0);
    m_checkButton->setImage(
        UIImage::imageNamed(checked ? "birthday_import_checked.png" : "birthday_import_check.png"),
        UIControlStateNormal);
}

}
