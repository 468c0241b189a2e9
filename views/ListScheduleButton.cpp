/*
 * Builds the two-line row button from labels, a coloured mark and a contact icon, and fills it
 * from a schedule, a device event, a note or a plug-in item. The constructor places the pieces for
 * a list row; a view that needs them elsewhere sets the show type and then has the pieces shifted.
 * The fill methods write the title and the second line and leave the count and its icon to one
 * shared helper. A note's pictures come last, because they are placed for shifted labels and
 * measured from a title already filled in. Drawing adds no more than the separator under the row.
 */
#include "views/ListScheduleButton.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "accounts/LocalCalendarManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/CalendarIcon.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

#include <cmath>
#include <string>

namespace daymark {

namespace {

// The background is clear so that the button's own colour, and its highlighted image while
// pressed, show behind the text.
std::shared_ptr<UILabel> rowLabel(const CGRect& frame, std::shared_ptr<UIColor> color, CGFloat size)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(std::move(color));
    label->setFont(UIFont::boldSystemFontOfSize(size));
    return label;
}

}

ListScheduleButton::ListScheduleButton(const CGRect& frame)
    : UIButton(frame)
{
    m_titleLbl = rowLabel(CGRectMake(20, 8, 280, 20), SkinManager::scheduleTextColor(), 16);
    // One line in its 20 points, a long title ending in an ellipsis: wrapped
    // lines were cut through their glyphs by the row below.
    m_titleLbl->setNumberOfLines(1);
    m_titleLbl->setLineBreakMode(UILineBreakMode::TailTruncation);
    addSubview(m_titleLbl);

    m_multiCalIcon = std::make_shared<CalendarIcon>(CGRectMake(21, 32, 10, 10));
    addSubview(m_multiCalIcon);

    m_timeLbl = rowLabel(CGRectMake(36, 30, 245, 15), SkinManager::helperTextColor(), 12);
    // A time text wider than 245 points is drawn in a smaller font instead of being cut.
    m_timeLbl->setAdjustsFontSizeToFitWidth(true);
    addSubview(m_timeLbl);

    // The count is right-aligned between 247 and 287, so extra digits grow to the left and the
    // number keeps its 4 points of distance from the icon at 291.
    m_shareCountLbl = rowLabel(CGRectMake(247, 32, 40, 11), SkinManager::helperTextColor(), 12);
    m_shareCountLbl->setTextAlignment(UITextAlignment::Right);
    addSubview(m_shareCountLbl);

    m_contactIcon = std::make_shared<UIImageView>(CGRectMake(291, 32, 11, 11));
    m_contactIcon->setImage(SkinManager::contactIconImage());
    addSubview(m_contactIcon);

    setBackgroundColor(SkinManager::listScheduleButtonBgColor());
    setBackgroundImage(UIImage::imageNamed("btn_hl_bg.png"), UIControlStateHighlighted);
}

void ListScheduleButton::setCalendarHTMLColor(std::string_view hex)
{
    setCalendarEventColor(colorWithHexString(hex));
}

void ListScheduleButton::setCalendarEventColor(std::shared_ptr<UIColor> color)
{
    // The mark is told to redraw as well, so a colour set after it was first drawn still appears.
    m_multiCalIcon->setCalendarColor(std::move(color));
    m_multiCalIcon->setNeedsDisplay();
}

// The moves are relative to the present frames: the title goes from (20, 8) to (10, 5), and a
// second call would move it again. Plain list rows and the last row of a list day keep the
// constructor's places.
void ListScheduleButton::adjustSubviewsByType()
{
    if (m_showType != kMonthWeekRow && m_showType != kDayRow)
        return;
    for (const auto& view : subviews()) {
        CGRect frame = view->frame();
        frame.origin.x -= 10;
        frame.origin.y -= 3;
        view->setFrame(frame);
    }
    if (m_showType == kMonthWeekRow) {
        // The count and the icon end up 5 points right of where they were built, 10 back and 15
        // forward: the icon goes from 291 to 296.
        for (UIView* view : { static_cast<UIView*>(m_shareCountLbl.get()), static_cast<UIView*>(m_contactIcon.get()) }) {
            CGRect frame = view->frame();
            frame.origin.x += 15;
            view->setFrame(frame);
        }
    }
}

void ListScheduleButton::drawRect(const CGRect& rect)
{
    UIButton::drawRect(rect);
    if (m_showType == kDayRow)
        return;
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    CGFloat h = bounds().size.height;
    // Day rows have already returned, so of the named types only the last row of a list day is
    // above kMonthWeekRow. That row gets a solid line under any skin; the other two get the dashes
    // under skin 0 and a solid line under the rest.
    if (SkinManager::skinIndex() != 0 || m_showType > kMonthWeekRow) {
        auto color = m_showType == kMonthWeekRow ? SkinManager::monthViewSepColor() : SkinManager::listViewSepColor();
        context->setFillColorWithColor(color);
        context->fillRect(CGRectMake(0, h - 1, 320, 1));
    } else if (auto line = SkinManager::dashLineBgImage()) {
        // The image is one dash and its gap: repeated along the row, not
        // stretched over it.
        line->drawAsPatternInRect(CGRectMake(8, h - 1, 303, 1));
    }
}

void ListScheduleButton::fillWithSchedule(const Schedule& schedule)
{
    m_titleLbl->setText(schedule.title.value_or(""));
    m_timeLbl->setText(schedule.getTimeLabelText());
    // The 32-bit tag holds the low half of the id; the month screen keeps
    // the whole id in the row's action.
    setTag(static_cast<std::int32_t>(schedule.ID));
    setCalendarHTMLColor(schedule.color.value_or(""));
    showShareCount(schedule.scheduleShareCount);
}

// A device event is identified by its string identifier, so the tag is left as it was. Without a
// calendar the mark keeps its present colour.
void ListScheduleButton::fillWithDeviceEvent(const EKEvent& event)
{
    m_titleLbl->setText(event.title);
    m_timeLbl->setText(LocalCalendarManager::getTimeLabelText(event));
    m_eventIdentifier = event.eventIdentifier;
    if (event.calendar) {
        const EKColor& c = event.calendar->color;
        setCalendarEventColor(UIColor::colorWithRed(c.red, c.green, c.blue, c.alpha));
    }
    showShareCount(event.attendees);
}

void ListScheduleButton::fillWithNote(const Note& note)
{
    m_titleLbl->setText(note.title.value_or(""));
    m_multiCalIcon->setHidden(true);
    showShareCount(0);
    // The 32-bit tag holds the low half of the id; the month screen keeps
    // the whole id in the row's action.
    setTag(static_cast<std::int32_t>(note.ID));
    // Returning here keeps a note without a deadline away from the date arithmetic; the
    // dereference below relies on hasDeadline having been true.
    if (!note.hasDeadline()) {
        m_timeLbl->setText(NSLocalizedString("Important note", ""));
        return;
    }
    NSDate deadline = *note.deadline;
    NSDate now = NSDate::date();
    // Calendar days: a day of 23 or 25 hours counts as one.
    long d = differenceInDaysTo(getDatePart(now), getDatePart(deadline));
    // With today the 10th, a deadline on the 10th gives 0, on the 11th 1, on the 13th 3, and on
    // the 8th -2, which is negated to read as 2 days overdue. Hours play no part, so a deadline
    // earlier today still reads as today.
    std::string text;
    if (d == 0)
        text = NSLocalizedString("Today", "") + NSLocalizedString("stop", "");
    else if (d == 1)
        text = NSLocalizedString("Tomorrow", "") + NSLocalizedString("stop", "");
    else if (d > 1)
        text = formatString(NSLocalizedString("%d Day after", ""), d) + NSLocalizedString("stop", "");
    else
        text = formatString(NSLocalizedString("Overdue %d days", ""), -d);
    if (d < 0)
        m_timeLbl->setTextColor(UIColor::redColor());
    // The year is written only when it differs from the current one: 5 March gives 3.5 this year
    // and 2031.3.5 when it falls in 2031.
    DateInformation due = dateInformation(deadline);
    if (due.year == dateInformation(now).year)
        text += formatString("（%d.%d）", due.month, due.day);
    else
        text += formatString("（%ld.%d.%d）", static_cast<long>(due.year), due.month, due.day);
    m_timeLbl->setText(text);
}

void ListScheduleButton::addNoteImages(const Note& note, CGPoint iconOrigin)
{
    auto icon = std::make_shared<UIImageView>(CGRectMake(iconOrigin.x, iconOrigin.y, 15, 15));
    icon->setImage(UIImage::imageNamed(note.hasDeadline() ? "note_deadline_small.png" : "note_star_small.png"));
    addSubview(icon);
    if (note.state != 1)
        return;
    m_titleLbl->setTextColor(UIColor::colorWithRed(168 / 255.0, 168 / 255.0, 168 / 255.0, 1));
    // Measured with the title's own font, so the line matches the text: a title 100 points wide
    // gets a line of 104. It starts at x 10 and y 15, which is the left edge and the middle of the
    // title after adjustSubviewsByType has moved it.
    CGSize size = sizeWithFont(m_titleLbl->text(), *UIFont::boldSystemFontOfSize(16), CGSizeMake(260, 32));
    auto strike = std::make_shared<UIImageView>(CGRectMake(10, 15, size.width + 4, 2));
    strike->setImage(UIImage::imageNamed("complete_line.png"));
    addSubview(strike);
}

void ListScheduleButton::fillWithPluginItem(const ValueDictionary& item, std::int32_t index)
{
    // A missing key and a nil value both give an empty string, so an incomplete item still fills
    // the row.
    auto text = [&](const char* key) {
        auto found = item.find(key);
        return found == item.end() || found->second.isNil() ? std::string() : found->second.stringValue();
    };
    m_titleLbl->setText(text("title"));
    m_timeLbl->setText(text("text"));
    setTag(index);
    // An item without a text colour leaves the mark as it is.
    if (auto color = item.find("htmlColor"); color != item.end() && color->second.isText())
        setCalendarHTMLColor(color->second.stringValue());
    showShareCount(0);
}

// Zero hides the number together with its icon, so a row nobody is invited to shows neither; the
// old text stays in the hidden label.
void ListScheduleButton::showShareCount(std::int32_t count)
{
    bool shown = count != 0;
    m_shareCountLbl->setHidden(!shown);
    m_contactIcon->setHidden(!shown);
    if (shown)
        m_shareCountLbl->setText(std::to_string(count));
}

}
