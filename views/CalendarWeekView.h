#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

#include <array>
#include <cstdint>
#include <memory>

namespace daymark {

class CalendarWeekView;
class UIImageView;
class WeekTileView;

// The owner's side of the week strip. The strip calls the first four; the
// last is the owner's own add operation.
class CalendarWeekDelegate {
public:
    virtual ~CalendarWeekDelegate() = default;

    virtual void selectDateChanged(NSDate date) { (void)date; }
    // After the strip has moved to the new week (its first day `willto`,
    // now also the selected day) and before it slides.
    virtual void beforeWeekChange(CalendarWeekView& view, NSDate willto) { (void)view, (void)willto; }
    // direction 0 back, 1 forward.
    virtual void animationSwitchDateButtonTitle(int direction) { (void)direction; }
    virtual void weekChanged() { }
    virtual void addScheduleAtCurrentSelectedDate() { }
};

// The week strip: seven day tiles in a band 320 points wide and 76 high,
// with its grid lines. A tap selects a day, a swipe moves a week (the old
// week slides out as a snapshot); the owner hands in the days' marks. Days
// and weeks are calendar steps from local midnights, so a week across a
// daylight-saving change still holds seven whole days.
class CalendarWeekView : public UIView, public UIGestureRecognizerDelegate {
public:
    static constexpr int tileTagBase = 7118;
    static constexpr CGFloat stripHeight = 76;
    static constexpr CGFloat columnWidth = 46;

    // The plain form: no gesture recognisers.
    explicit CalendarWeekView(const CGRect& frame = CGRectZero);
    // The form of the week screen: recognisers for taps and swipes.
    static std::shared_ptr<CalendarWeekView> initWithCoder(const CGRect& frame);
    ~CalendarWeekView() override;

    void initWeekView();
    void initGestureRecognize();

    NSDate startDate() const { return m_startDate; }
    void setStartDate(NSDate date) { m_startDate = date; }
    NSDate selectedDate() const { return m_selectedDate; }
    void setSelectedDate(NSDate date) { m_selectedDate = date; }
    const std::shared_ptr<UIImageView>& viewImageView() const { return m_viewImageView; }
    std::int32_t firstWeekday() const { return m_firstWeekday; }
    void setFirstWeekday(std::int32_t firstWeekday) { m_firstWeekday = firstWeekday; }
    CalendarWeekDelegate* delegate() const { return m_delegate; }
    void setDelegate(CalendarWeekDelegate* delegate) { m_delegate = delegate; }
    bool isPrevNextProgress() const { return m_isPrevNextProgress; }

    // The local midnight `days` calendar days after (before, when negative)
    // the day of `date`, and the whole calendar days from one day to another.
    static NSDate dayAfter(NSDate date, int days);
    static int daysBetween(NSDate from, NSDate to);

    void loadStartDate();
    // The column of a day in the shown week, which may lie outside 0..6.
    int columnOf(NSDate day) const;
    std::shared_ptr<WeekTileView> tileAt(int column) const;

    // Day flags, one per column; set only ever marks.
    std::int32_t getDayFlag(int column) const;
    void setDayFlag(int column, std::int32_t flag);
    void clearAllDayFlag();

    void reloadTileViews();
    void reloadTileMarks();
    void reloadTileHolidayFlag();
    void reloadTheme();

    void movePrevWeek();
    void moveNextWeek();
    void movePrevNext(int direction);
    void setPrevNextProgressFalse() { m_isPrevNextProgress = false; }
    void animationFlashTodayTileView();

    void touchAtDate(CGPoint point);
    void handleTapFrom(UIGestureRecognizer& recognizer);
    void handleSwipeFrom(UIGestureRecognizer& recognizer);
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) override;

    void drawRect(const CGRect& rect) override;
    void drawBackground();

private:
    NSDate m_startDate;
    NSDate m_selectedDate;
    std::shared_ptr<UIImageView> m_viewImageView;
    std::array<std::int32_t, 7> m_monthFlagArray {};
    std::int32_t m_firstWeekday { 0 };
    bool m_isPrevNextProgress { false };
    CalendarWeekDelegate* m_delegate { nullptr };
};

}
