/*
 * Moves a base date by a typed number of days and shows the resulting date. customInit() builds
 * the day field, the direction segment and the workday switch, and inputCell() places them in the
 * rows. Nothing is computed while the user types: calc() reads the controls as they stand and
 * passes their values to offsetDate().
 */
#include "plugins/date_tools/CalcDateView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UILabel.h"
#include "plugins/date_tools/DateCalculations.h"
#include "shell/CustomSwitch.h"
#include "shell/SkinManager.h"
#include "views/CalendarMonthViewDelegate.h"

namespace daymark {

std::shared_ptr<CalcDateView> CalcDateView::loadFromNib()
{
    return std::make_shared<CalcDateView>();
}

CalcDateView::CalcDateView()
    : DateToolView(3)
{
}

// The field is shared through numFld() and may outlive this view, so its plain pointer back to the
// view is cleared.
CalcDateView::~CalcDateView()
{
    if (m_numFld)
        m_numFld->setDelegate(nullptr);
}

void CalcDateView::customInit()
{
    setUpTexts(NSLocalizedString("Calc previous or future date", ""));
    m_startDate = NSDate::date();

    // On a repeated call the old field is replaced, and it must stop reporting to this view first.
    if (m_numFld)
        m_numFld->setDelegate(nullptr);
    m_numFld = std::make_shared<UITextField>(CGRectMake(10, 11, 100, 28));
    m_numFld->setPlaceholder(NSLocalizedString("Type days", ""));
    m_numFld->setBackgroundColor(UIColor::whiteColor());
    m_numFld->setDelegate(this);
    m_numFld->layer().setBorderColor(SkinManager::listViewSepColor());
    m_numFld->layer().setBorderWidth(1);
    m_numFld->returnKeyType = UIReturnKeyType::Done;
    // An inset before the text.
    m_numFld->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 10, 27)));
    m_numFld->setLeftViewMode(UITextFieldViewMode::Always);
    m_numFld->keyboardType = UIKeyboardType::NumbersAndPunctuation;
    m_numFld->setTextColor(SkinManager::mainTextColor());
    m_numFld->setFont(UIFont::boldSystemFontOfSize(16));

    m_cSeg = std::make_shared<CustomSegment>(
        CGPointMake(185, 12), std::vector<std::string> { NSLocalizedString("Qian", ""), NSLocalizedString("Hou", "") });
    m_cSeg->setSelectedIdx(0);

    m_cSwitch = std::make_shared<CustomSwitch>(CGRectMake(185, 12, 0, 0));
    m_cSwitch->setOn(false);
    // The reload comes last because inputCell() mounts the controls made above and skips those
    // that are still null.
    dateBtnsVw()->reloadData();
}

// Missing controls count as zero days, before, and no workday limit, so a call ahead of
// customInit() does not dereference null.
void CalcDateView::calc()
{
    const std::int64_t count = m_numFld ? integerValue(m_numFld->text()) : 0;
    const bool after = m_cSeg && m_cSeg->getSelectedIdx() == 1;
    const bool workdaysOnly = m_cSwitch && m_cSwitch->isOn();
    resuleLbl()->setText(calcDateText(offsetDate(m_startDate, count, after, workdaysOnly)));
}

bool CalcDateView::textFieldShouldReturn(UITextField& textField)
{
    textField.resignFirstResponder();
    return true;
}

// Accepts an edit when the resulting text has at most kMaxDigits UTF-16 units, the unit NSRange
// counts in. Replacing two units of "1234" by "567" gives 4 - 2 + 3 = 5 and passes; adding "7" to
// "123456" gives 7 and is refused. It limits length, not the kind of character.
bool CalcDateView::textField(UITextField& textField, NSRange range, const std::string& replacement)
{
    const std::string& text = textField.text();
    const std::size_t length = utf16Length(text);
    // Clamping both ends to the text keeps the unsigned subtraction below from wrapping.
    const std::size_t start = std::min(range.location, length);
    const std::size_t end = std::min(start + range.length, length);
    return length - (end - start) + utf16Length(replacement) <= kMaxDigits;
}

std::shared_ptr<UITableViewCell> CalcDateView::inputCell(int row)
{
    auto cell = inputRowCell(row);
    switch (row) {
    case 0:
        cell->textLabel()->setText(calcDateText(m_startDate));
        break;
    case 1:
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        // The view owns the controls, not the cell, so the typed days survive a reload.
        if (m_numFld)
            cell->contentView()->addSubview(m_numFld);
        if (m_cSeg)
            cell->contentView()->addSubview(m_cSeg);
        break;
    default:
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        cell->textLabel()->setText(NSLocalizedString("Exclude Saturday and Sunday", ""));
        if (m_cSwitch)
            cell->contentView()->addSubview(m_cSwitch);
        break;
    }
    return cell;
}

// Row 0 alone opens a picker; the other rows hold controls that take their own touches.
void CalcDateView::inputRowTapped(int row)
{
    if (row == 0 && delegate())
        delegate()->showPickerWithType(0, Value(m_startDate));
}

}
