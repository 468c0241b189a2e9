#pragma once

#include "platform/foundation/NSDate.h"
#include "plugins/date_tools/DateToolView.h"

namespace daymark {

// The year, week of the year, weekday and day of the year of a date. Weeks
// start on the user's first weekday ("first_weekday": 0 Monday, anything
// else Sunday), read at each query.
class CalcWeekdayView : public DateToolView {
public:
    static std::shared_ptr<CalcWeekdayView> loadFromNib();
    CalcWeekdayView();

    // The description, the skin's colours, the date now.
    void customInit();
    // "%d年第%d%@%@  第%d天".
    void calc() override;

    NSDate currentDate() const { return m_currentDate; }
    void setCurrentDate(NSDate date) { m_currentDate = date; }

protected:
    std::shared_ptr<UITableViewCell> inputCell(int row) override;
    void inputRowTapped(int row) override;

private:
    NSDate m_currentDate {};
};

}
