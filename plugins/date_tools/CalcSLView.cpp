/*
 * Converts one day between the Gregorian and lunar calendars. The day is held in a single
 * Gregorian date, and the segment's direction decides which calendar's text goes to the input row
 * and which to the result. Switching direction therefore converts nothing: it reloads the row, and
 * calc() writes the result line when called.
 */
#include "plugins/date_tools/CalcSLView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "plugins/date_tools/DateCalculations.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr CGFloat kSegmentX = 206;
constexpr CGFloat kSegmentRightMargin = 10;

}

std::shared_ptr<CalcSLView> CalcSLView::loadFromNib()
{
    return std::make_shared<CalcSLView>();
}

// The second argument is 320 - 206 = 114, the width from the segment's x to the right edge.
CalcSLView::CalcSLView()
    : DateToolView(1, 320 - kSegmentX)
{
}

CalcSLView::~CalcSLView()
{
    if (m_cSeg)
        m_cSeg->setDelegate(nullptr);
}

void CalcSLView::customInit()
{
    setUpTexts(NSLocalizedString("Solar, Lunar convert", ""));
    m_currentDate = NSDate::date();
    // Unlike a control mounted in a row, the segment is a direct subview, so a repeated call must
    // take the old one out or both would show.
    if (m_cSeg) {
        m_cSeg->setDelegate(nullptr);
        m_cSeg->removeFromSuperview();
    }
    m_cSeg = std::make_shared<CustomSegment>(CGPointMake(kSegmentX, 10),
        std::vector<std::string> { NSLocalizedString("Solar>Lunar", ""), NSLocalizedString("Lunar>Solar", "") });
    // Five characters a side do not fit the segment's own halves: it grows
    // to hold them and, to stay on screen, grows to the left of its given
    // x where it must.
    m_cSeg->setLabelFont(UIFont::boldSystemFontOfSize(13));
    // The frame is read after the font is set, since the font changes the width. A width of 120
    // gives 320 - 10 - 120 = 190, so x moves from 206 to 190; a width of 100 gives 210 and x stays
    // 206.
    CGRect frame = m_cSeg->frame();
    frame.origin.x = std::min(frame.origin.x, 320 - kSegmentRightMargin - frame.size.width);
    m_cSeg->setFrame(frame);
    // The caption is narrowed to end 4 points before the segment, wherever that came to lie.
    CGRect caption = descLbl()->frame();
    caption.size.width = std::min(caption.size.width, frame.origin.x - caption.origin.x - 4);
    descLbl()->setFrame(caption);
    // The index is set before the delegate, so this first choice cannot call back into the view.
    m_cSeg->setSelectedIdx(0);
    m_cSeg->setDelegate(this);
    addSubview(m_cSeg);
    dateBtnsVw()->reloadData();
}

// Month and day are padded to two digits: 5 March 2024 gives "2024年03月05日".
std::string CalcSLView::gregorianText(NSDate date)
{
    const DateInformation day = dateInformation(date);
    return formatString("%ld年%02d月%02d日", day.year, day.month, day.day);
}

void CalcSLView::calc()
{
    resuleLbl()->setText(direction() == 0 ? lunarDateText(m_currentDate) : gregorianText(m_currentDate));
}

void CalcSLView::selectedIdxHasChanged(CustomSegment&)
{
    dateBtnsVw()->reloadData();
}

std::shared_ptr<UITableViewCell> CalcSLView::inputCell(int row)
{
    auto cell = inputRowCell(row);
    cell->textLabel()->setText(direction() == 0 ? gregorianText(m_currentDate) : lunarDateText(m_currentDate));
    return cell;
}

void CalcSLView::inputRowTapped(int)
{
    if (!delegate())
        return;
    if (direction() == 0) {
        delegate()->showPickerWithType(0, Value(m_currentDate));
        return;
    }
    // The lunar picker needs a host of the wider delegate type; with another host the tap does
    // nothing.
    auto* host = dynamic_cast<CalcSLViewDelegate*>(delegate());
    if (!host)
        return;
    // Outside the lunar table the picker opens on the nearest end of its
    // years.
    const std::optional<LunarDate> lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(m_currentDate);
    host->showLunarPicker(lunar ? *lunar : LunarDate::initWithDateInfo(dateInformation(m_currentDate).year, 1, 1, false));
}

}
