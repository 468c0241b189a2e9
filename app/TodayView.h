#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIView.h"

#include <memory>

namespace daymark {

class UILabel;

// The first screen until the calendar views arrive: today's Gregorian
// date, its weekday, and its lunar date with the year's stem and branch.
// Tags: 100 the title bar, 101 the day number, 102 the Gregorian date,
// 103 the lunar date, 104 the lunar year.
class TodayView : public UIView {
public:
    TodayView(const CGRect& frame, NSDate day);

    NSDate day() const { return m_day; }
    void setDay(NSDate day);

    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> addLabel(int tag, CGFloat size, bool bold, std::shared_ptr<UIColor> color);

    NSDate m_day;
    std::shared_ptr<UIView> m_titleBar;
    std::shared_ptr<UILabel> m_title;
    std::shared_ptr<UILabel> m_dayNumber;
    std::shared_ptr<UILabel> m_date;
    std::shared_ptr<UILabel> m_lunar;
    std::shared_ptr<UILabel> m_lunarYear;
};

}
