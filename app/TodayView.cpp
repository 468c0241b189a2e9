/*
 * Shows one day as a column of centred labels under a coloured title bar. The constructor creates
 * the views without frames and fills them through setDay, which can be called again later to show
 * another day. Positions come only from layoutSubviews, which derives them from the current width.
 */
#include "app/TodayView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/CFGregorianDate.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"

#include <string>

namespace daymark {

namespace {

constexpr CGFloat kTitleBarHeight = 44;

std::shared_ptr<UIColor> themeColor() { return UIColor::colorWithRed(0 / 255.0, 200 / 255.0, 171 / 255.0, 1); }

}

TodayView::TodayView(const CGRect& frame, NSDate day)
    : UIView(frame)
    , m_day(day)
{
    setBackgroundColor(UIColor::colorWithWhite(0.96, 1));
    m_titleBar = std::make_shared<UIView>();
    m_titleBar->setTag(100);
    m_titleBar->setBackgroundColor(themeColor());
    addSubview(m_titleBar);
    m_title = std::make_shared<UILabel>();
    m_title->setText("今天");
    m_title->setFont(UIFont::boldSystemFontOfSize(20));
    m_title->setTextColor(UIColor::whiteColor());
    m_title->setTextAlignment(UITextAlignment::Center);
    // A child of the bar, so its frame is in the bar's coordinates.
    m_titleBar->addSubview(m_title);

    m_dayNumber = addLabel(101, 96, true, themeColor());
    m_date = addLabel(102, 18, false, UIColor::darkGrayColor());
    m_lunar = addLabel(103, 22, true, UIColor::colorWithRed(0.8, 0.2, 0.2, 1));
    m_lunarYear = addLabel(104, 16, false, UIColor::grayColor());
    // Must come after the labels exist, since setDay writes to each of them.
    setDay(day);
}

std::shared_ptr<UILabel> TodayView::addLabel(int tag, CGFloat size, bool bold, std::shared_ptr<UIColor> color)
{
    auto label = std::make_shared<UILabel>();
    label->setTag(tag);
    label->setFont(bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
    label->setTextColor(std::move(color));
    label->setTextAlignment(UITextAlignment::Center);
    addSubview(label);
    return label;
}

// Replaces all the day's texts together, so no label keeps a value from the previous day.
void TodayView::setDay(NSDate day)
{
    m_day = day;
    CFGregorianDate g = getGregorianDate(day);
    m_dayNumber->setText(std::to_string(g.day));
    // Numbers aren't padded: 5 March 2013 gives "5" above and "2013年3月5日" here, followed by the
    // weekday.
    m_date->setText(std::to_string(g.year) + "年" + std::to_string(g.month) + "月" + std::to_string(g.day) + "日 星期"
        + simpleChineseWeekdayStr(day));
    auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(day);
    if (lunar) {
        std::string text = "农历" + lunar->getLunarMonthDayString();
        // The holiday follows after a space only when there is one, so ordinary days get no
        // trailing blank.
        if (std::string holiday = lunar->getLunarHoliday(); !holiday.empty())
            text += " " + holiday;
        m_lunar->setText(text);
        m_lunarYear->setText(LunarDate::updateLunarYearData(day) + "年");
    } else {
        // Outside the lunar table's years there is no lunar date to show.
        m_lunar->setText("");
        m_lunarYear->setText("");
    }
    setNeedsLayout();
}

void TodayView::layoutSubviews()
{
    // Only the width follows the view; the vertical positions are fixed. The rows span 90 to 200,
    // 210 to 236, 250 to 280 and 286 to 308, so they don't overlap, and a view lower than 308
    // points can't hold the last one.
    CGFloat width = bounds().size.width;
    m_titleBar->setFrame(CGRectMake(0, 0, width, kTitleBarHeight));
    m_title->setFrame(CGRectMake(0, 0, width, kTitleBarHeight));
    m_dayNumber->setFrame(CGRectMake(0, 90, width, 110));
    m_date->setFrame(CGRectMake(0, 210, width, 26));
    m_lunar->setFrame(CGRectMake(0, 250, width, 30));
    m_lunarYear->setFrame(CGRectMake(0, 286, width, 22));
}

}
