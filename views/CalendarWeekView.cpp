/*
 * Shows one week as seven tiles and moves between weeks by swipe and between days by tap. The
 * first day of the week, the selected day and the seven day flags are the shared state; the tiles
 * are rebuilt from them, so a change to that state shows after a reload. The owner hears of
 * changes through a raw delegate pointer and supplies the marks. A week change moves the dates
 * first, then takes a snapshot of the old tiles, rebuilds them and animates both.
 */
#include "views/CalendarWeekView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITouch.h"
#include "shell/SkinManager.h"
#include "shell/ViewSnapshot.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/WeekTileView.h"

#include <cmath>

namespace daymark {

CalendarWeekView::CalendarWeekView(const CGRect& frame)
    : UIView(frame)
{
    initWeekView();
}

std::shared_ptr<CalendarWeekView> CalendarWeekView::initWithCoder(const CGRect& frame)
{
    auto view = std::make_shared<CalendarWeekView>(frame);
    view->initGestureRecognize();
    return view;
}

CalendarWeekView::~CalendarWeekView()
{
    // The delayed call that ends a week change is queued under this object, and the recognizers
    // hold it as a raw delegate pointer; both links are cut before the object goes.
    cancelPreviousPerformRequests(this);
    for (const auto& recognizer : gestureRecognizers())
        recognizer->setDelegate(nullptr);
    m_delegate = nullptr;
}

NSDate CalendarWeekView::dayAfter(NSDate date, int days)
{
    // Steps by a calendar day and not by 86400 seconds, since a day with a clock change is 23 or
    // 25 hours long. Both ends are cut to midnight, which lets the days be compared with ==.
    NSDateComponents step;
    step.day = days;
    return getDatePart(NSCalendar::currentCalendar().dateByAddingComponents(step, getDatePart(date)));
}

int CalendarWeekView::daysBetween(NSDate from, NSDate to) { return differenceInDaysTo(getDatePart(from), getDatePart(to)); }

void CalendarWeekView::initWeekView()
{
    m_firstWeekday = static_cast<std::int32_t>(NSUserDefaults::standardUserDefaults().integerForKey("first_weekday"));
    m_isPrevNextProgress = false;
    // The order matters from here: the start date is worked out from the selected day and the
    // first weekday, and the tiles read the start date and the flags.
    m_selectedDate = getDatePart(NSDate::date());
    loadStartDate();
    clearAllDayFlag();
    reloadTileViews();
}

void CalendarWeekView::initGestureRecognize()
{
    auto tap = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer& r) { handleTapFrom(r); });
    tap->setDelegate(this);
    addGestureRecognizer(tap);
    for (unsigned direction : { UISwipeGestureRecognizerDirectionRight, UISwipeGestureRecognizerDirectionLeft }) {
        auto swipe = std::make_shared<UISwipeGestureRecognizer>(this, [this](UIGestureRecognizer& r) { handleSwipeFrom(r); });
        swipe->setDirection(direction);
        swipe->setDelegate(this);
        addGestureRecognizer(swipe);
    }
}

void CalendarWeekView::loadStartDate()
{
    // w runs from 1 for Monday to 7 for Sunday. For a Wednesday (w = 3) a Monday-first week starts
    // 2 days back, and a Sunday-first week 3 days back. A Sunday is itself the start of a
    // Sunday-first week, so it must not go back 7 days.
    const int w = weekdayWithMondayFirst(m_selectedDate);
    if (m_firstWeekday == 0)
        m_startDate = dayAfter(m_selectedDate, -(w - 1));
    else
        m_startDate = w == 7 ? getDatePart(m_selectedDate) : dayAfter(m_selectedDate, -w);
}

int CalendarWeekView::columnOf(NSDate day) const { return daysBetween(m_startDate, day); }

std::shared_ptr<WeekTileView> CalendarWeekView::tileAt(int column) const
{
    // Tiles are found by tag, so a column outside 0..6 has no match and gives nullptr; callers
    // rely on that for days outside the shown week.
    for (const auto& view : subviews()) {
        if (view->tag() == tileTagBase + column)
            return std::dynamic_pointer_cast<WeekTileView>(view);
    }
    return nullptr;
}

std::int32_t CalendarWeekView::getDayFlag(int column) const
{
    return column >= 0 && column < 7 ? m_monthFlagArray[static_cast<std::size_t>(column)] : 0;
}

void CalendarWeekView::setDayFlag(int column, std::int32_t flag)
{
    // Zero and negative flags are ignored, so this cannot take a mark away; clearAllDayFlag does
    // that.
    if (column >= 0 && column < 7 && flag > 0)
        m_monthFlagArray[static_cast<std::size_t>(column)] = 1;
}

void CalendarWeekView::clearAllDayFlag() { m_monthFlagArray.fill(0); }

void CalendarWeekView::reloadTileViews()
{
    // The tiles are gathered first so that removing them does not change the list being walked.
    std::vector<std::shared_ptr<UIView>> old;
    for (const auto& view : subviews()) {
        if (std::dynamic_pointer_cast<WeekTileView>(view))
            old.push_back(view);
    }
    for (const auto& view : old)
        view->removeFromSuperview();

    const NSDate today = getDatePart(NSDate::date());
    for (int i = 0; i < 7; ++i) {
        const NSDate day = dayAfter(m_startDate, i);
        // Seven columns of 46 points run two past the screen: the last
        // tile ends at its edge, so that its flag and name show whole.
        const CGFloat left = 1 + columnWidth * i;
        // Column 5 starts at 231 and keeps its 45 points; column 6 starts at 277 and gets 320 -
        // 277 = 43.
        auto tile = std::make_shared<WeekTileView>(CGRectMake(left, 1, std::min<CGFloat>(45, 320 - left), 74));
        tile->setTag(tileTagBase + i);
        tile->setWeekday(i);
        tile->setGregorianDate(getGregorianDate(day));
        if (day == today)
            tile->setType(MonthTileView::typeToday);
        // This compares exact moments, so the selected date has to be a local midnight; with a
        // time of day in it no tile would show as selected.
        tile->setSelected(day == m_selectedDate);
        tile->setMarked(getDayFlag(i) != 0);
        tile->setNeedsDisplay();
        addSubview(tile);
    }
}

// Adds marks to the tiles on screen without rebuilding them. A flag that was cleared leaves its
// tile marked until reloadTileViews runs.
void CalendarWeekView::reloadTileMarks()
{
    for (int i = 0; i < 7; ++i) {
        if (!getDayFlag(i))
            continue;
        if (auto tile = tileAt(i)) {
            tile->setMarked(true);
            tile->setNeedsDisplay();
        }
    }
}

void CalendarWeekView::reloadTileHolidayFlag()
{
    for (int i = 0; i < 7; ++i) {
        auto tile = tileAt(i);
        // An entry of either kind, holiday or workday, highlights the tile; its value is not
        // looked at here.
        if (tile && !holidayFlagOfDate(tile->gregorianDate()).isMissing()) {
            tile->setHighlighted(true);
            tile->setNeedsDisplay();
        }
    }
}

void CalendarWeekView::reloadTheme()
{
    setNeedsDisplay();
    for (int i = 0; i < 7; ++i) {
        if (auto tile = tileAt(i))
            tile->setNeedsDisplay();
    }
}

void CalendarWeekView::movePrevWeek()
{
    m_startDate = dayAfter(m_startDate, -7);
    m_selectedDate = m_startDate;
    movePrevNext(0);
}

void CalendarWeekView::moveNextWeek()
{
    m_startDate = dayAfter(m_startDate, 7);
    m_selectedDate = m_startDate;
    movePrevNext(1);
}

// Expects the start and selected dates to be on the new week already, while the tiles still show
// the old one. The flags are not cleared here, so beforeWeekChange is the owner's chance to
// replace them before the tiles are rebuilt.
void CalendarWeekView::movePrevNext(int direction)
{
    m_isPrevNextProgress = true;
    if (m_delegate)
        m_delegate->beforeWeekChange(*this, m_startDate);

    const CGFloat width = std::trunc(frame().size.width);
    // Going forward at a width of 320, the strip starts at +320 and slides to 0 while the snapshot
    // goes from 0 to -320; going back mirrors this.
    const CGFloat shift = direction == 1 ? width : -width;
    // The tiles still show the old week: that image slides out.
    showSnapshotInPlace(*this, m_viewImageView);
    if (m_delegate)
        m_delegate->animationSwitchDateButtonTitle(direction);

    setHidden(true);
    setTransform(CGAffineTransformMakeTranslation(shift, 0));
    setHidden(false);
    auto snapshot = m_viewImageView;
    // The strip is held weakly so that a pending animation or delayed call does not keep it alive.
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animateWithDuration(0.4, [weak, snapshot, shift] {
        if (auto self = weak.lock())
            self->setTransform(CGAffineTransformIdentity);
        if (snapshot)
            snapshot->setTransform(CGAffineTransformMakeTranslation(-shift, 0));
    });

    // This has to come after the snapshot, or the image sliding out would already show the new
    // week.
    reloadTileViews();
    reloadTileHolidayFlag();
    // Swipes are refused until this runs; 0.5 seconds outlasts the 0.4 second slide, so two slides
    // do not overlap.
    performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<CalendarWeekView>(weak.lock()))
            self->setPrevNextProgressFalse();
    }, 0.5);
    if (m_delegate)
        m_delegate->weekChanged();
}

void CalendarWeekView::animationFlashTodayTileView()
{
    std::shared_ptr<WeekTileView> todayTile;
    for (int i = 0; i < 7 && !todayTile; ++i) {
        auto tile = tileAt(i);
        if (tile && tile->isToday())
            todayTile = tile;
    }
    if (!todayTile)
        return;
    CALayer& layer = todayTile->layer();
    // A layer's shadow falls outside its bounds and would be clipped by masking, so masking is off
    // during the flash and comes back with the shadow's removal.
    layer.setMasksToBounds(false);
    layer.setShadowOpacity(0.8);
    layer.setShadowColor(UIColor::lightGrayColor());
    layer.setShadowOffset(CGSizeMake(1, 2));
    auto scale = [todayTile](CGFloat by) { todayTile->setTransform(CGAffineTransformMakeScale(by, by)); };
    UIView::animateWithDuration(0.2, [scale] { scale(1.2); }, [scale, todayTile](bool finished) {
        if (!finished)
            return;
        UIView::animateWithDuration(0.2, [scale] { scale(1.0); }, [todayTile](bool done) {
            if (!done)
                return;
            todayTile->layer().setMasksToBounds(true);
            todayTile->layer().setShadowOffset(CGSizeMake(0, 0));
            todayTile->layer().setShadowOpacity(0);
        });
    });
}

void CalendarWeekView::touchAtDate(CGPoint point)
{
    // Checked before the division, because the cast rounds towards zero and would turn x = -10
    // into column 0. An x of 100 gives column 2, and 322 or more gives column 7, which is refused.
    if (point.x < 0)
        return;
    const int column = static_cast<int>(point.x / columnWidth);
    if (column > 6)
        return;
    const NSDate day = dayAfter(m_startDate, column);
    if (day == m_selectedDate)
        return;
    // The selected day may lie outside the shown week; then there is no old tile to clear.
    if (auto old = tileAt(columnOf(m_selectedDate))) {
        old->setSelected(false);
        old->setNeedsDisplay();
    }
    m_selectedDate = day;
    if (auto tile = tileAt(column)) {
        tile->setSelected(true);
        tile->setNeedsDisplay();
    }
    if (m_delegate)
        m_delegate->selectDateChanged(day);
}

void CalendarWeekView::handleTapFrom(UIGestureRecognizer& recognizer)
{
    if (recognizer.state() != UIGestureRecognizerState::Recognized)
        return;
    touchAtDate(recognizer.locationInView(this));
}

void CalendarWeekView::handleSwipeFrom(UIGestureRecognizer& recognizer)
{
    auto* swipe = dynamic_cast<UISwipeGestureRecognizer*>(&recognizer);
    // A swipe during a running week change is dropped, not queued.
    if (!swipe || recognizer.state() != UIGestureRecognizerState::Recognized || m_isPrevNextProgress)
        return;
    if (swipe->direction() == UISwipeGestureRecognizerDirectionRight)
        movePrevWeek();
    else if (swipe->direction() == UISwipeGestureRecognizerDirectionLeft)
        moveNextWeek();
}

bool CalendarWeekView::gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch)
{
    (void)recognizer;
    // The view's frame may be taller than the strip, so touches below the band are left to others.
    return touch.locationInView(this).y <= stripHeight;
}

void CalendarWeekView::drawRect(const CGRect& rect)
{
    (void)rect;
    drawBackground();
}

void CalendarWeekView::drawBackground()
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    context->setFillColorWithColor(SkinManager::monthViewSepColor());
    context->fillRect(CGRectMake(0, 0, 320, 1));
    context->fillRect(CGRectMake(0, 75, 320, 1));
    // The lines stand at multiples of 46, in the one-point gaps that the 45-point tiles starting
    // at 1 + 46 * i leave free.
    for (int x : { 46, 92, 138, 184, 230, 276 })
        context->fillRect(CGRectMake(x, 0, 1, 76));
}

}
