#pragma once

#include "views/CalendarMonthView.h"
#include "views/MonthTileView.h"

#include <memory>
#include <string>

namespace daymark {

class UIColor;

// A day of a friend's month grid, drawn in fixed colours whatever the
// skin: a light blue fill when selected, a dot when the day has schedules,
// the day number (today in light blue), the lunar text and the holiday or
// workday badge.
class FriendMonthTileView : public MonthTileView {
public:
    using MonthTileView::MonthTileView;

    // The text under the day number: the lunar display of the day, empty
    // where the lunar calendar has no date (after 2050-01-22).
    std::string lunarText();
    std::shared_ptr<UIColor> numberColor() const;

    void drawRect(const CGRect& rect) override;

private:
    bool m_lunarRead { false };
    std::string m_lunarText;
};

// The month grid of a friend's calendar: the month grid's state, gestures
// and steps with friend tiles, fixed colours and one-character Chinese
// weekday names. The old year of a year step slides away over everything
// around the grid.
class FriendMonthCalendar : public CalendarMonthView {
public:
    explicit FriendMonthCalendar(const CGRect& frame = CGRectZero);
    // With the tap and swipe recognisers, as the friend calendar has it.
    static std::shared_ptr<FriendMonthCalendar> initWithCoder(const CGRect& frame);

    // "一" … "日", or "日" … "六" with Sunday first.
    std::vector<std::string> weekdayWords() const;
    std::shared_ptr<FriendMonthTileView> friendTileOfDay(int day) const;

    void reloadTileViews() override;
    void movePrevNextYear(int direction) override;
    void drawBackground() override;
    void drawWeekdayWords() override;
};

}
