/*
 * Shows a month as a grid of day tiles, where a tap picks a day and a swipe moves by a month or a
 * year. The shown month, the selected day and the day flags are the shared state. A change of
 * month sets them first; reloadTileViews then replaces the tiles from them, and
 * reloadTileHolidayFlag marks holidays on the new tiles. Swipes run through the move methods into
 * slideToMovedMonth, taps through touchAtDate, and both report to an optional delegate. Tiles,
 * selection background and drawn lines share a pitch of 46 by 40 points, so a change of size has
 * to reach them all.
 */
#include "views/CalendarMonthView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITouch.h"
#include "shell/SkinManager.h"
#include "shell/ViewSnapshot.h"
#include "views/CalendarMonthViewDelegate.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/MonthTileView.h"

#include <cmath>

namespace daymark {

namespace {

// Compares the calendar day alone; the records from today() also carry a time of day, which must
// not count.
bool sameDay(const CFGregorianDate& a, const CFGregorianDate& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

CFGregorianDate dayRecord(std::int32_t year, int month, int day)
{
    CFGregorianDate date;
    date.year = year;
    date.month = static_cast<std::int8_t>(month);
    date.day = static_cast<std::int8_t>(day);
    return date;
}

}

CalendarMonthView::CalendarMonthView(const CGRect& frame)
    : UIView(frame)
{
    initCalView();
}

std::shared_ptr<CalendarMonthView> CalendarMonthView::initWithCoder(const CGRect& frame)
{
    return makeWithGestures<CalendarMonthView>(frame);
}

// Delayed calls queued for this view are cancelled, and the recognizers lose their delegate,
// because a recognizer held elsewhere could outlive the view and would keep a dangling pointer.
CalendarMonthView::~CalendarMonthView()
{
    cancelPreviousPerformRequests(this);
    for (const auto& recognizer : gestureRecognizers())
        recognizer->setDelegate(nullptr);
}

// The day is taken in the default time zone, the same one that getMonthWeekday uses, so "today"
// and the grid agree.
CFGregorianDate CalendarMonthView::today()
{
    return CFAbsoluteTimeGetGregorianDate(CFAbsoluteTimeGetCurrent(), NSTimeZone::defaultTimeZone());
}

// The order matters: the month, selection, flags and first weekday must be set before
// reloadTileViews reads them, and the selection background must exist before it is moved. Adding
// the background ahead of the tiles also keeps it beneath them.
void CalendarMonthView::initCalView()
{
    setCurrentTime(CFAbsoluteTimeGetCurrent());
    CFGregorianDate now = today();
    CFGregorianDate month = now;
    month.day = 1;
    setCurrentMonthDate(month);
    setCurrentSelectDate(now);
    clearAllDayFlag();
    // 0 starts the week on Monday; any other value starts it on Sunday.
    m_firstDay = static_cast<int>(NSUserDefaults::standardUserDefaults().integerForKey("first_weekday"));
    setIsLoadingDataProgress(false);
    m_isPrevNextProgress = false;
    m_selectedBgVw = std::make_shared<UIView>(CGRectMake(0, 0, 45, 39));
    m_selectedBgVw->setBackgroundColor(SkinManager::monthViewSelectDateBgColor());
    addSubview(m_selectedBgVw);
    reloadTileViews();
}

void CalendarMonthView::initGestureRecognize()
{
    auto tap = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer& r) { handleTapFrom(r); });
    tap->setDelegate(this);
    addGestureRecognizer(tap);
    // Each direction gets its own recognizer, because handleSwipeFrom switches on a single
    // direction value and would match no case for a combined mask.
    for (unsigned direction : { UISwipeGestureRecognizerDirectionRight, UISwipeGestureRecognizerDirectionLeft,
             UISwipeGestureRecognizerDirectionUp, UISwipeGestureRecognizerDirectionDown }) {
        auto swipe = std::make_shared<UISwipeGestureRecognizer>(this, [this](UIGestureRecognizer& r) { handleSwipeFrom(r); });
        swipe->setDirection(direction);
        swipe->setDelegate(this);
        addGestureRecognizer(swipe);
    }
}

int CalendarMonthView::getDayCountOfaMonth(const CFGregorianDate& date)
{
    switch (date.month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        // Century years are leap years only when divisible by 400: 2024 and 2000 give 29, 1900
        // gives 28.
        return (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0 ? 29 : 28;
    default:
        return 31;
    }
}

// Weekday of the first of the month, from 1 for Monday to 7 for Sunday. The same zone is used for
// both conversions; with two different ones, midnight on the first could fall on the day before.
int CalendarMonthView::getMonthWeekday(const CFGregorianDate& date)
{
    const NSTimeZone zone = NSTimeZone::defaultTimeZone();
    return CFAbsoluteTimeGetDayOfWeek(CFGregorianDateGetAbsoluteTime(dayRecord(date.year, date.month, 1), zone), zone);
}

int CalendarMonthView::leadingBlanks() const
{
    int weekday = getMonthWeekday(currentMonthDate());
    // Empty cells before day 1. For a month that begins on Wednesday (3) this gives 2 with Monday
    // first and 3 with Sunday first; for one that begins on Sunday (7) it gives 6 and 0.
    return m_firstDay == 0 ? weekday - 1 : weekday % 7;
}

int CalendarMonthView::totalRows() const
{
    // The row of the last day, plus one. With 6 blanks and 31 days, 36 / 7 + 1 is 6 rows; with no
    // blanks and 28 days, 27 / 7 + 1 is 4.
    return (leadingBlanks() + getDayCountOfaMonth(currentMonthDate()) - 1) / 7 + 1;
}

int CalendarMonthView::getDayFlag(int day) const
{
    return day >= 1 && day <= 31 ? m_monthFlagArray[day - 1] : 0;
}

// Flags only accumulate: a nonzero value is stored as 1, while 0 leaves an earlier mark in place.
// Only clearAllDayFlag removes marks. Days outside 1 to 31 are ignored.
void CalendarMonthView::setDayFlag(int day, int flag)
{
    if (day >= 1 && day <= 31 && flag != 0)
        m_monthFlagArray[day - 1] = 1;
}

void CalendarMonthView::clearAllDayFlag() { m_monthFlagArray.fill(0); }

// Tiles are found by the tag that layOutDayTiles gives them. The tag holds the day number and no
// month, so callers must know that the day belongs to the shown month.
std::shared_ptr<MonthTileView> CalendarMonthView::tileOfDay(int day) const
{
    for (const auto& view : subviews()) {
        if (view->tag() == tileTagBase + day)
            return std::dynamic_pointer_cast<MonthTileView>(view);
    }
    return nullptr;
}

void CalendarMonthView::clearTileViews()
{
    // The tiles are gathered first because removeFromSuperview changes the list of subviews, which
    // must not happen while it is being walked. The selection background isn't a tile and stays.
    std::vector<std::shared_ptr<UIView>> old;
    for (const auto& view : subviews()) {
        if (std::dynamic_pointer_cast<MonthTileView>(view))
            old.push_back(view);
    }
    for (const auto& view : old)
        view->removeFromSuperview();

    setCurrentTime(CFAbsoluteTimeGetCurrent());
}

// Replaces the tiles with those of the current month and returns the origin of the selected one,
// or nothing when the selected day lies in another month. `makeTile` chooses the kind of tile and
// must not return null, since the result is used at once.
std::optional<CGPoint> CalendarMonthView::layOutDayTiles(
    const std::function<std::shared_ptr<MonthTileView>(const CGRect&)>& makeTile)
{
    clearTileViews();
    const CFGregorianDate now = today();
    const CFGregorianDate month = currentMonthDate();
    const CFGregorianDate selected = currentSelectDate();
    const int days = getDayCountOfaMonth(month);
    const int blanks = leadingBlanks();
    std::optional<CGPoint> selectedOrigin;
    for (int d = 1; d <= days; ++d) {
        // k counts cells from the top left. With 2 blanks, day 10 has k = 11, so column 4 and row
        // 1, and its origin is (184, 57). A 45 by 39 tile leaves one point for the separator line.
        const int k = blanks + d - 1;
        const CGPoint origin = CGPointMake(46 * (k % 7), 17 + 40 * (k / 7));
        auto tile = makeTile(CGRectMake(origin.x, origin.y, 45, 39));
        tile->setTag(tileTagBase + d);
        const CFGregorianDate day = dayRecord(month.year, month.month, d);
        tile->setGregorianDate(day);
        // New tiles keep their default type unless they are today's.
        if (sameDay(day, now))
            tile->setType(MonthTileView::typeToday);
        const bool isSelected = sameDay(day, selected);
        if (isSelected)
            selectedOrigin = origin;
        tile->setSelected(isSelected);
        tile->setMarked(getDayFlag(d) != 0);
        tile->setNeedsDisplay();
        addSubview(tile);
    }
    return selectedOrigin;
}

void CalendarMonthView::reloadTileViews()
{
    const auto selectedOrigin
        = layOutDayTiles([](const CGRect& frame) { return std::make_shared<MonthTileView>(frame); });
    // When the selected day isn't in this month, the background stays where it was.
    if (selectedOrigin) {
        CGRect frame = m_selectedBgVw->frame();
        frame.origin = *selectedOrigin;
        m_selectedBgVw->setFrame(frame);
    }
}

// Marks the existing tiles from the flags without rebuilding them. It never takes a mark off; for
// that the flags must be cleared and the tiles built again.
void CalendarMonthView::reloadTileMarks()
{
    const int days = getDayCountOfaMonth(currentMonthDate());
    for (int d = 1; d <= days; ++d) {
        if (!getDayFlag(d))
            continue;
        if (auto tile = tileOfDay(d)) {
            tile->setMarked(true);
            tile->setNeedsDisplay();
        }
    }
}

// Works on the tiles present now, so it has to run again after each reloadTileViews, whose new
// tiles know nothing of holidays.
void CalendarMonthView::reloadTileHolidayFlag()
{
    const int days = getDayCountOfaMonth(currentMonthDate());
    for (int d = 1; d <= days; ++d) {
        auto tile = tileOfDay(d);
        if (tile && !holidayFlagOfDate(tile->gregorianDate()).isMissing()) {
            tile->setHighlighted(true);
            tile->setNeedsDisplay();
        }
    }
}

void CalendarMonthView::reloadTheme()
{
    // The view itself is redrawn too, since drawRect takes its colours from the skin.
    setNeedsDisplay();
    for (const auto& view : subviews()) {
        if (std::dynamic_pointer_cast<MonthTileView>(view))
            view->setNeedsDisplay();
    }
    m_selectedBgVw->setBackgroundColor(SkinManager::monthViewSelectDateBgColor());
}

// Finds the tile by its type and not by the date, so after midnight it still finds the tile of the
// day before. At most one tile is changed.
void CalendarMonthView::resignToday()
{
    const int days = getDayCountOfaMonth(currentMonthDate());
    for (int d = 1; d <= days; ++d) {
        auto tile = tileOfDay(d);
        if (tile && tile->isToday()) {
            tile->setType(0);
            tile->setNeedsDisplay();
            return;
        }
    }
}

void CalendarMonthView::reloadTileView(const CFGregorianDate& date)
{
    const CFGregorianDate month = currentMonthDate();
    // Tiles are looked up by day number alone, so a date in another month would otherwise change
    // the wrong tile.
    if (date.year != month.year || date.month != month.month)
        return;
    auto tile = tileOfDay(date.day);
    if (!tile)
        return;
    if (sameDay(date, today())) {
        // The old today tile must be reset first. In the other order, resignToday could find the
        // tile just marked and clear it again.
        resignToday();
        tile->setType(MonthTileView::typeToday);
    } else {
        tile->setType(0);
    }
    tile->setNeedsDisplay();
}

// Makes today's tile swell and shrink back once, together with the selection background. Nothing
// happens when the shown month has no today tile.
void CalendarMonthView::animationFlashTodayTileView()
{
    std::shared_ptr<MonthTileView> todayTile;
    const int days = getDayCountOfaMonth(currentMonthDate());
    for (int d = 1; d <= days && !todayTile; ++d) {
        auto tile = tileOfDay(d);
        if (tile && tile->isToday())
            todayTile = tile;
    }
    if (!todayTile)
        return;
    auto background = m_selectedBgVw;
    // The shadow falls outside the layer's bounds, so clipping has to be off while it shows; the
    // last step turns clipping on again.
    background->layer().setMasksToBounds(false);
    background->layer().setShadowOpacity(0.8);
    background->layer().setShadowColor(UIColor::lightGrayColor());
    background->layer().setShadowOffset(CGSizeMake(1, 2));
    auto scaleBoth = [todayTile, background](CGFloat scale) {
        todayTile->setTransform(CGAffineTransformMakeScale(scale, scale));
        background->setTransform(CGAffineTransformMakeScale(scale, scale));
    };
    // Growing to 1.2 takes 0.2 seconds and shrinking back another 0.2. The second half starts from
    // the completion of the first, and an interrupted animation ends the chain there.
    UIView::animateWithDuration(0.2, [scaleBoth] { scaleBoth(1.2); }, [scaleBoth, background](bool finished) {
        if (!finished)
            return;
        UIView::animateWithDuration(0.2, [scaleBoth] { scaleBoth(1.0); }, [background](bool done) {
            if (!done)
                return;
            background->layer().setMasksToBounds(true);
            background->layer().setShadowOffset(CGSizeMake(0, 0));
            background->layer().setShadowOpacity(0);
        });
    });
}

// January of firstYear is the earliest month; a move beyond it does nothing. The new month is
// stored before movePrevNext, which reads it as the month to slide in.
void CalendarMonthView::movePrevMonth()
{
    CFGregorianDate month = currentMonthDate();
    if (month.year < firstYear || (month.year == firstYear && month.month == 1))
        return;
    if (month.month == 1) {
        month.month = 12;
        month.year -= 1;
    } else {
        month.month -= 1;
    }
    setCurrentMonthDate(month);
    movePrevNext(0);
}

void CalendarMonthView::moveNextMonth()
{
    CFGregorianDate month = currentMonthDate();
    // The mirror of movePrevMonth: December of lastYear is the end, and any other December goes on
    // to January of the next year.
    if (month.year > lastYear || (month.year == lastYear && month.month == 12))
        return;
    if (month.month == 12) {
        month.month = 1;
        month.year += 1;
    } else {
        month.month += 1;
    }
    setCurrentMonthDate(month);
    movePrevNext(1);
}

void CalendarMonthView::movePrevYear()
{
    CFGregorianDate month = currentMonthDate();
    // Only the year needs checking, because the month stays the same and both end years are
    // complete.
    if (month.year <= firstYear)
        return;
    month.year -= 1;
    setCurrentMonthDate(month);
    movePrevNextYear(0);
}

void CalendarMonthView::moveNextYear()
{
    CFGregorianDate month = currentMonthDate();
    if (month.year >= lastYear)
        return;
    month.year += 1;
    setCurrentMonthDate(month);
    movePrevNextYear(1);
}

void CalendarMonthView::selectDateBeforeMonthMoved()
{
    setCurrentTime(CFAbsoluteTimeGetCurrent());
    const CFGregorianDate now = today();
    const CFGregorianDate month = currentMonthDate();
    const bool isCurrentMonth = month.year == now.year && month.month == now.month;
    // Selects today in the current month and the first in any other. If today is 15 May, moving to
    // May selects the 15th and moving to June the 1st. This also replaces a day carried over from
    // the old month, such as 31 after a move from March to April.
    const CFGregorianDate selected = dayRecord(month.year, month.month, isCurrentMonth ? now.day : 1);
    setCurrentSelectDate(selected);
    setCurrentMonthDate(selected);
}

void CalendarMonthView::movePrevNext(int direction) { slideToMovedMonth(direction, false); }

void CalendarMonthView::movePrevNextYear(int direction) { slideToMovedMonth(direction, true); }

// Slides the new month in while a picture of the old one slides out. `direction` is 1 for forward
// and 0 for back; `vertical` is used for years. The month date must already be the new one, while
// the tiles still show the old.
void CalendarMonthView::slideToMovedMonth(int direction, bool vertical, YearSlide yearSlide)
{
    m_isPrevNextProgress = true;
    selectDateBeforeMonthMoved();
    if (m_calendarViewDelegate)
        m_calendarViewDelegate->beforeMonthChange(*this, currentMonthDate());

    const CGRect frame = this->frame();
    const CGFloat extent = std::trunc(vertical ? frame.size.height : frame.size.width);
    // Forward enters from the right or from below, back from the left or from above. At a width of
    // 320, forward starts at 320 and sends the old month to -320; back swaps the two signs.
    const CGFloat start = direction == 1 ? extent : -extent;
    // The old year leaves further upwards than downwards.
    const CGFloat end = vertical ? (direction == 1 ? -(extent + yearSlide.extraLift) : extent) : -start;
    auto translation = [vertical](CGFloat by) {
        return vertical ? CGAffineTransformMakeTranslation(0, by) : CGAffineTransformMakeTranslation(by, 0);
    };

    // The picture must be taken before reloadTileViews below, while the old month's tiles are
    // still in the view.
    auto image = exportToImage(*this);
    // The image view is made once and reused; its centre and its place among the parent's subviews
    // are set just that first time.
    if (m_viewImageView) {
        m_viewImageView->setImage(image);
    } else {
        m_viewImageView = std::make_shared<UIImageView>(image);
        m_viewImageView->setCenter(center());
        if (UIView* parent = superview()) {
            if (vertical && !yearSlide.snapshotOnTop)
                parent->insertSubviewAboveSubview(m_viewImageView, this);
            else
                parent->addSubview(m_viewImageView);
        }
    }
    if (m_calendarViewDelegate)
        m_calendarViewDelegate->animationSwitchMonthButtonTitle(direction, vertical ? 2 : 1);

    // The last slide left the picture moved out by `end`, so it is put back over the grid before
    // it moves again.
    m_viewImageView->setTransform(CGAffineTransformIdentity);
    // Hidden while it jumps to its starting place, so that the jump isn't seen.
    setHidden(true);
    setTransform(translation(start));
    setHidden(false);
    auto snapshot = m_viewImageView;
    UIView::animateWithDuration(0.4, [this, snapshot, translation, end] {
        setTransform(CGAffineTransformIdentity);
        snapshot->setTransform(translation(end));
    });

    if (m_calendarViewDelegate)
        m_calendarViewDelegate->monthChanged(currentMonthDate(), this->frame().origin, gridHeight());
    // The tiles are rebuilt after the delegate calls, so day flags set during those calls appear
    // on the new tiles. The holiday pass needs the new tiles in place.
    reloadTileViews();
    reloadTileHolidayFlag();

    std::weak_ptr<UIView> weak = weak_from_this();
    // Swipes are accepted again after 0.5 seconds, a little later than the 0.4 second slide ends.
    // The weak pointer makes a late call harmless once the view has gone.
    performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<CalendarMonthView>(weak.lock()))
            self->setPrevNextProgressFalse();
    }, 0.5);
}

NSDate CalendarMonthView::firstShownDate()
{
    return CFDateCreate(CFGregorianDateGetAbsoluteTime(dayRecord(firstYear, 1, 1), NSTimeZone::defaultTimeZone()));
}

NSDate CalendarMonthView::lastShownDate()
{
    // One second before the first midnight of the following year, that is 23:59:59 on 31 December
    // of lastYear.
    return CFDateCreate(CFGregorianDateGetAbsoluteTime(dayRecord(lastYear + 1, 1, 1), NSTimeZone::defaultTimeZone()) - 1);
}

// Jumps to a date without a slide, and selects that date itself rather than today or the first.
// The delegate is called before the tiles are rebuilt, as in a slide.
void CalendarMonthView::swichToDate(const CFGregorianDate& date)
{
    // The grid shows only the years its day data covers; a date outside
    // them opens the nearest month that it has.
    CFGregorianDate day = dayRecord(date.year, date.month, date.day);
    if (day.year < firstYear)
        day = dayRecord(firstYear, 1, 1);
    else if (day.year > lastYear)
        day = dayRecord(lastYear, 12, 31);
    setCurrentMonthDate(day);
    setCurrentSelectDate(day);
    if (m_calendarViewDelegate) {
        m_calendarViewDelegate->beforeMonthChange(*this, currentMonthDate());
        m_calendarViewDelegate->monthChanged(currentMonthDate(), frame().origin, gridHeight());
    }
    reloadTileViews();
    reloadTileHolidayFlag();
}

void CalendarMonthView::touchAtDate(CGPoint point)
{
    const int width = static_cast<int>(frame().size.width);
    // The width divides below, so an empty view has to stop here.
    if (width <= 0)
        return;
    // Below the 16 point title, rows are 40 high and columns a seventh of the width. At (200, 100)
    // in a width of 320 this gives row 2 and column 4; with 2 blanks the day is 14 + 4 - 2 + 1 =
    // 17. A touch on the title truncates to row 0.
    const int row = static_cast<int>((point.y - 16) / 40);
    const int col = static_cast<int>(7 * point.x / width);
    const CFGregorianDate month = currentMonthDate();
    const int day = 7 * row + col - leadingBlanks() + 1;
    CFGregorianDate selected = currentSelectDate();
    // Blank cells before the first and after the last day give numbers outside the month and are
    // ignored.
    if (day < 1 || day > getDayCountOfaMonth(month) || day == selected.day)
        return;

    // The old tile must be cleared before `selected` is overwritten, because its day number is the
    // only way to find it.
    if (auto old = tileOfDay(selected.day)) {
        old->setSelected(false);
        old->setNeedsDisplay();
    }
    selected.year = month.year;
    selected.month = month.month;
    selected.day = static_cast<std::int8_t>(day);
    setCurrentSelectDate(selected);
    if (auto tile = tileOfDay(day)) {
        tile->setSelected(true);
        tile->setNeedsDisplay();
    }
    if (m_calendarViewDelegate)
        m_calendarViewDelegate->selectDateChanged(selected);
    auto background = m_selectedBgVw;
    // The target is the same origin that layOutDayTiles computes for this cell, so the background
    // ends exactly behind the tile.
    UIView::animateWithDuration(0.2, [background, col, row] {
        CGRect frame = background->frame();
        frame.origin = CGPointMake(46 * col, 17 + 40 * row);
        background->setFrame(frame);
    });
}

void CalendarMonthView::handleTapFrom(UIGestureRecognizer& recognizer)
{
    // Taps wait for loading only; swipes are also refused while a slide is running.
    if (recognizer.state() != UIGestureRecognizerState::Recognized || isLoadingDataProgress())
        return;
    touchAtDate(recognizer.locationInView(this));
}

void CalendarMonthView::handleSwipeFrom(UIGestureRecognizer& recognizer)
{
    auto* swipe = dynamic_cast<UISwipeGestureRecognizer*>(&recognizer);
    if (!swipe || recognizer.state() != UIGestureRecognizerState::Recognized)
        return;
    if (isLoadingDataProgress() || m_isPrevNextProgress)
        return;
    // The grid follows the finger: a swipe to the right or down brings in what came before, one to
    // the left or up what comes next.
    switch (swipe->direction()) {
    case UISwipeGestureRecognizerDirectionRight:
        movePrevMonth();
        break;
    case UISwipeGestureRecognizerDirectionLeft:
        moveNextMonth();
        break;
    case UISwipeGestureRecognizerDirectionDown:
        movePrevYear();
        break;
    case UISwipeGestureRecognizerDirectionUp:
        moveNextYear();
        break;
    default:
        break;
    }
}

bool CalendarMonthView::gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch)
{
    (void)recognizer;
    // Touches below the grid are refused, so they don't become day taps or month swipes.
    return touch.locationInView(this).y <= gridHeight();
}

void CalendarMonthView::drawRect(const CGRect& rect)
{
    (void)rect;
    // The background goes first, as its title bar would otherwise cover the words.
    drawBackground();
    drawWeekdayWords();
}

void CalendarMonthView::drawBackground()
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    auto fill = [context](const std::shared_ptr<UIColor>& color, std::initializer_list<CGRect> rects) {
        context->setFillColorWithColor(color);
        for (const CGRect& r : rects)
            context->fillRect(r);
    };
    // The weekend takes the last two columns when Monday is first, and the first and last when
    // Sunday is. The test must match the one in leadingBlanks, or the shading falls on the wrong
    // days.
    const bool mondayFirst = m_firstDay == 0;
    fill(SkinManager::monthViewTitleBgColor(), { CGRectMake(0, 0, 320, 16) });
    if (mondayFirst) {
        fill(SkinManager::monthViewTitleDarkBgColor(), { CGRectMake(229.5, 0, 90.5, 16) });
        fill(SkinManager::monthViewWeekendTileBgColor(), { CGRectMake(229, 16, 90, 240) });
    } else {
        fill(SkinManager::monthViewTitleDarkBgColor(), { CGRectMake(0, 0, 45.5, 16), CGRectMake(275.5, 0, 45.5, 16) });
        fill(SkinManager::monthViewWeekendTileBgColor(), { CGRectMake(0, 16, 45, 240), CGRectMake(275.5, 16, 45, 240) });
    }
    // The lines are drawn after the weekend fill, which would otherwise paint over them.
    auto separator = SkinManager::monthViewSepColor();
    if (SkinManager::skinIndex() == SkinManager::White)
        fill(separator, { CGRectMake(0, 16, 320, 1) });
    // The lines sit in the one point gaps between tiles: the first row of tiles spans 17 to 56 and
    // the next begins at 57; the first column spans 0 to 45 and the next begins at 46.
    for (int y : { 56, 96, 136, 176, 216 })
        fill(separator, { CGRectMake(0, y, 320, 1) });
    for (int x : { 45, 91, 137, 183, 229, 275 })
        fill(separator, { CGRectMake(x, 16, 1, 240) });
}

void CalendarMonthView::drawWeekdayWords()
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    static const char* const mondayFirst[] = { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday" };
    static const char* const sundayFirst[] = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    // The words must start on the same weekday as the columns of leadingBlanks. The English names
    // are the keys for the localised text, one every 46 points like the tiles.
    const char* const* keys = m_firstDay == 0 ? mondayFirst : sundayFirst;
    auto color = SkinManager::weekdayTextColor();
    context->setFillColorWithColor(color);
    context->setStrokeColorWithColor(color);
    auto font = UIFont::boldSystemFontOfSize(10);
    for (int i = 0; i < 7; ++i)
        drawAtPoint(NSLocalizedString(keys[i], ""), CGPointMake(11 + 46 * i, 2), *font);
}

}
