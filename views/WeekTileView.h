#pragma once

#include "views/MonthTileView.h"

#include <cstdint>
#include <string>

namespace daymark {

// One day of the week strip: a month tile's mark, day number, caption and
// holiday flag, drawn taller, with the weekday's name on top and the whole
// tile filled while selected. The weekday follows "first_weekday" as it
// was when the tile was made; the strip makes fresh tiles for every week.
class WeekTileView : public MonthTileView {
public:
    explicit WeekTileView(const CGRect& frame = CGRectZero);

    std::int32_t weekday() const { return m_weekday; }
    void setWeekday(std::int32_t weekday) { m_weekday = weekday; }
    std::int32_t firstWeekday() const { return m_firstWeekday; }

    // The localised name of the column's day: Monday to Sunday when weeks
    // begin on Monday, Sunday to Saturday otherwise; "" outside 0..6.
    std::string getWeekdayStrWithIndex(std::int32_t index) const;

    void drawRect(const CGRect& rect) override;

private:
    std::int32_t m_firstWeekday { 0 };
    std::int32_t m_weekday { 0 };
};

}
