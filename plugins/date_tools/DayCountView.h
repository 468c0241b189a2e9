#pragma once

#include "platform/foundation/NSDate.h"
#include "plugins/date_tools/DateToolView.h"

namespace daymark {

// Days and workdays between two dates. The rows show the start (type 0)
// and the end (type 1) and ask the host for a picker; the host stores the
// picked date and keeps the start no later than the end.
class DayCountView : public DateToolView {
public:
    static std::shared_ptr<DayCountView> loadFromNib();
    DayCountView();

    // The description, the skin's colours, both dates 00:00 today.
    void customInit();
    // "Sep %d days %d workdays" of the two dates.
    void calc() override;

    NSDate startDate() const { return m_startDate; }
    void setStartDate(NSDate date) { m_startDate = date; }
    NSDate endDate() const { return m_endDate; }
    void setEndDate(NSDate date) { m_endDate = date; }

    // "yyyy-MM-dd", the lunar month and day, the weekday.
    static std::string dateRowText(NSDate date);

protected:
    std::shared_ptr<UITableViewCell> inputCell(int row) override;
    void inputRowTapped(int row) override;

private:
    NSDate m_startDate {};
    NSDate m_endDate {};
};

}
