#pragma once

#include "platform/ui/UIViewController.h"
#include "views/CalendarMonthViewDelegate.h"

#include <memory>

namespace daymark {

class CalendarMonthView;
class UIButton;
class UILabel;

// The month screen as far as it goes today: a header with the shown month
// and a "今天" button, the month grid (taps select, swipes move months and
// years), and under it the selected day's Gregorian and lunar texts.
// Registered as "MonthViewController" for the master screen.
// Tags: 100 the header, 101 the title, 102 the today button, 103 the
// selected day's date, 104 its lunar text.
class MonthViewController : public UIViewController, public CalendarMonthViewDelegate {
public:
    static constexpr CGFloat headerHeight = 48;

    ~MonthViewController() override;

    // Makes the screen builder known to the registry under its class name.
    static void registerScreen();

    void loadView() override;

    const std::shared_ptr<CalendarMonthView>& monthView() const { return m_monthView; }

    // CalendarMonthViewDelegate
    void selectDateChanged(const CFGregorianDate& date) override;
    void monthChanged(const CFGregorianDate& date, CGPoint viewLeftTop, CGFloat height) override;

private:
    void showMonthTitle(const CFGregorianDate& date);
    void showSelectedDay(const CFGregorianDate& date);
    void layoutDetail(CGFloat gridBottom);

    std::shared_ptr<UILabel> m_title;
    std::shared_ptr<UIButton> m_todayButton;
    std::shared_ptr<CalendarMonthView> m_monthView;
    std::shared_ptr<UILabel> m_dayText;
    std::shared_ptr<UILabel> m_lunarText;
};

}
