#include "views/MonthViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/graphics/UIFont.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"
#include "views/CalendarMonthView.h"

#include <string>

namespace daymark {

namespace {

constexpr CGFloat kGridTop = MonthViewController::headerHeight;

std::shared_ptr<UILabel> makeLabel(int tag, std::shared_ptr<UIFont> font, std::shared_ptr<UIColor> color)
{
    auto label = std::make_shared<UILabel>();
    label->setTag(tag);
    label->setFont(std::move(font));
    label->setTextColor(std::move(color));
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

}

MonthViewController::~MonthViewController()
{
    if (m_monthView)
        m_monthView->setCalendarViewDelegate(nullptr);
}

void MonthViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "MonthViewController", [] { return std::make_shared<MonthViewController>(); });
}

void MonthViewController::loadView()
{
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().applicationFrame());
    root->setBackgroundColor(SkinManager::contentViewBgColor());

    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, headerHeight));
    header->setTag(100);
    header->setBackgroundColor(SkinManager::headerViewColor());
    root->addSubview(header);
    m_title = makeLabel(101, UIFont::boldSystemFontOfSize(20), SkinManager::headerViewTextColor());
    m_title->setFrame(CGRectMake(70, 0, 180, headerHeight));
    m_title->setTextAlignment(UITextAlignment::Center);
    header->addSubview(m_title);

    m_todayButton = std::make_shared<UIButton>(CGRectMake(260, 7, 52, 34));
    m_todayButton->setTag(102);
    m_todayButton->setTitle("今天", UIControlStateNormal);
    m_todayButton->setTitleColor(SkinManager::headerViewTextColor(), UIControlStateNormal);
    m_todayButton->titleLabel()->setFont(UIFont::systemFontOfSize(16));
    m_todayButton->addTarget(
        this,
        [this](UIControl&) {
            if (m_monthView)
                m_monthView->swichToDate(getGregorianDate(NSDate::date()));
        },
        UIControlEventTouchUpInside);
    header->addSubview(m_todayButton);

    m_monthView = CalendarMonthView::initWithCoder(CGRectMake(0, kGridTop, 320, 256));
    m_monthView->setCalendarViewDelegate(this);
    root->addSubview(m_monthView);

    m_dayText = makeLabel(103, UIFont::systemFontOfSize(16), SkinManager::mainTextColor());
    m_lunarText = makeLabel(104, UIFont::systemFontOfSize(14), SkinManager::helperTextColor());
    m_lunarText->setNumberOfLines(2);
    root->addSubview(m_dayText);
    root->addSubview(m_lunarText);
    setView(root);

    showMonthTitle(m_monthView->currentMonthDate());
    showSelectedDay(m_monthView->currentSelectDate());
    layoutDetail(m_monthView->frame().origin.y + m_monthView->frame().size.height);
}

void MonthViewController::selectDateChanged(const CFGregorianDate& date) { showSelectedDay(date); }

void MonthViewController::monthChanged(const CFGregorianDate& date, CGPoint viewLeftTop, CGFloat height)
{
    showMonthTitle(date);
    showSelectedDay(m_monthView ? m_monthView->currentSelectDate() : date);
    layoutDetail(viewLeftTop.y + height);
}

void MonthViewController::showMonthTitle(const CFGregorianDate& date)
{
    if (m_title)
        m_title->setText(std::to_string(date.year) + "年" + std::to_string(date.month) + "月");
}

void MonthViewController::showSelectedDay(const CFGregorianDate& date)
{
    if (!m_dayText)
        return;
    NSDate day = dateFromCFGregorianDate(date);
    m_dayText->setText(fullStyleDateChinese(day) + " 星期" + simpleChineseWeekdayStr(day));
    auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(day);
    if (!lunar) {
        // Outside the lunar table's years there is no lunar date to show.
        m_lunarText->setText("");
        return;
    }
    std::string text = "农历" + lunar->getLunarMonthDayString() + "  " + LunarDate::updateLunarYearData(day) + "年";
    if (std::string holiday = lunar->getLunarHoliday(); !holiday.empty())
        text += "\n" + holiday;
    m_lunarText->setText(text);
}

void MonthViewController::layoutDetail(CGFloat gridBottom)
{
    if (!m_dayText)
        return;
    m_dayText->setFrame(CGRectMake(16, gridBottom + 12, 288, 22));
    m_lunarText->setFrame(CGRectMake(16, gridBottom + 38, 288, 40));
}

}
