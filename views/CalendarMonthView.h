#pragma once

#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Locks.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace daymark {

class CalendarMonthViewDelegate;

// How a year step of the month grid lets the old year go: the extra points
// it rises by when the next year comes in, and whether its snapshot lies
// over every sibling of the grid rather than just above the grid.
struct MonthGridYearSlide {
    CGFloat extraLift { 48 };
    bool snapshotOnTop { false };
};
class MonthTileView;
class UIImageView;

// The month grid: a band of weekday names and a tile per day of the shown
// month in rows of seven, drawn for a width of 320 points. A tap selects a
// day, a swipe moves a month (left, right) or a year (up, down) with a
// sliding snapshot of the old month. It loads nothing: it tells its
// delegate, and the owner hands back the day flags.
class CalendarMonthView : public UIView, public UIGestureRecognizerDelegate {
public:
    static constexpr int tileTagBase = 7118;
    static constexpr int firstYear = 1901;
    static constexpr int lastYear = 2050;
    // The first moment of firstYear and the last second of lastYear in the
    // device's zone: the range that pickers leading to the grid offer.
    static NSDate firstShownDate();
    static NSDate lastShownDate();

    // The plain form: no gesture recognisers.
    explicit CalendarMonthView(const CGRect& frame = CGRectZero);
    // The form of the month screen: recognisers for taps and swipes.
    static std::shared_ptr<CalendarMonthView> initWithCoder(const CGRect& frame);
    ~CalendarMonthView() override;

    void initCalView();
    void initGestureRecognize();

    // Dates, read and written whole under a lock: the owner's loader reads
    // them from its own thread.
    CFGregorianDate currentMonthDate() const { return m_currentMonthDate.get(); }
    void setCurrentMonthDate(const CFGregorianDate& date) { m_currentMonthDate.set(date); }
    CFGregorianDate currentSelectDate() const { return m_currentSelectDate.get(); }
    void setCurrentSelectDate(const CFGregorianDate& date) { m_currentSelectDate.set(date); }
    CFAbsoluteTime currentTime() const { return m_currentTime.get(); }
    void setCurrentTime(CFAbsoluteTime time) { m_currentTime.set(time); }

    CalendarMonthViewDelegate* calendarViewDelegate() const { return m_calendarViewDelegate; }
    void setCalendarViewDelegate(CalendarMonthViewDelegate* delegate) { m_calendarViewDelegate = delegate; }
    const std::shared_ptr<UIImageView>& viewImageView() const { return m_viewImageView; }
    const std::shared_ptr<UIView>& selectedBgVw() const { return m_selectedBgVw; }
    int firstDay() const { return m_firstDay; }
    void setFirstDay(int firstDay) { m_firstDay = firstDay; }
    bool isPrevNextProgress() const { return m_isPrevNextProgress; }
    bool isLoadingDataProgress() const { return m_isLoadingDataProgress.load(std::memory_order_seq_cst); }
    void setIsLoadingDataProgress(bool loading) { m_isLoadingDataProgress.store(loading, std::memory_order_seq_cst); }

    // Date arithmetic.
    static int getDayCountOfaMonth(const CFGregorianDate& date);
    // 1 Monday ... 7 Sunday.
    static int getMonthWeekday(const CFGregorianDate& date);
    // Empty cells before day 1 of the shown month.
    int leadingBlanks() const;
    int totalRows() const;

    // Day flags (1..31).
    int getDayFlag(int day) const;
    void setDayFlag(int day, int flag);
    void clearAllDayFlag();

    // Tiles.
    std::shared_ptr<MonthTileView> tileOfDay(int day) const;
    virtual void reloadTileViews();
    void reloadTileMarks();
    void reloadTileHolidayFlag();
    void reloadTheme();
    void resignToday();
    void reloadTileView(const CFGregorianDate& date);
    void animationFlashTodayTileView();

    // Moves and selection.
    void movePrevMonth();
    void moveNextMonth();
    void movePrevYear();
    void moveNextYear();
    void movePrevNext(int direction);
    virtual void movePrevNextYear(int direction);
    void selectDateBeforeMonthMoved();
    void setPrevNextProgressFalse() { m_isPrevNextProgress = false; }
    void swichToDate(const CFGregorianDate& date);
    void touchAtDate(CGPoint point);
    void handleTapFrom(UIGestureRecognizer& recognizer);
    void handleSwipeFrom(UIGestureRecognizer& recognizer);
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) override;

    void drawRect(const CGRect& rect) override;
    virtual void drawBackground();
    virtual void drawWeekdayWords();

protected:
    // A grid of type `Grid` over `frame` with the tap and swipe recognisers.
    template<class Grid>
    static std::shared_ptr<Grid> makeWithGestures(const CGRect& frame)
    {
        auto view = std::make_shared<Grid>(frame);
        view->initGestureRecognize();
        return view;
    }
    static CFGregorianDate today();
    // Lays the day tiles of the shown month out afresh: for each day a tile
    // that `makeTile` makes over the day's cell, with its tag, date, today's
    // type, selection and mark. Answers the origin of the selected day's
    // cell when that day is in the shown month.
    std::optional<CGPoint> layOutDayTiles(const std::function<std::shared_ptr<MonthTileView>(const CGRect&)>& makeTile);
    // Takes the day tiles off the grid and stamps the current time, before
    // the tiles of the month are laid out again.
    void clearTileViews();
    CGFloat gridHeight() const { return 40 * totalRows() + 16; }
    using YearSlide = MonthGridYearSlide;
    // Steps shared by month and year moves; vertical for years.
    void slideToMovedMonth(int direction, bool vertical, YearSlide yearSlide = {});

private:

    Guarded<CFGregorianDate> m_currentMonthDate;
    Guarded<CFGregorianDate> m_currentSelectDate;
    Guarded<CFAbsoluteTime> m_currentTime;
    std::shared_ptr<UIImageView> m_viewImageView;
    CalendarMonthViewDelegate* m_calendarViewDelegate { nullptr };
    std::array<std::int32_t, 31> m_monthFlagArray {};
    int m_firstDay { 0 };
    bool m_isPrevNextProgress { false };
    std::shared_ptr<UIView> m_selectedBgVw;
    std::atomic<bool> m_isLoadingDataProgress { false };
};

}
