/*
 * Shows one month as a grid with day marks above a table of the selected day's rows. Month data
 * arrives either by a synchronous full reload or, on a month change, through a loader's steps;
 * both fill the same two month caches and use the same mark methods. The day's rows are cut from
 * those caches, so they must be filled before a day is refreshed. The table's row count is stored
 * whenever the table asks for it, and the height, cell and tap methods compare against it to
 * recognise the last row.
 */
#include "views/MonthViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "accounts/LocalCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "notes/NoteManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/HintsView.h"
#include "shell/SkinManager.h"
#include "shell/ViewSnapshot.h"
#include "views/CalendarMonthView.h"
#include "views/CustomEKEventViewController.h"
#include "views/ListScheduleButton.h"
#include "views/MasterViewController.h"
#include "views/PluginScrollView.h"
#include "views/ScheduleEditorScreen.h"
#include "views/WeakScreenCall.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace daymark {

namespace {

constexpr const char* kCellIdentifier = "Month View Cell";
constexpr const char* kMonthHintShownKey = "month_view_show_hint";
constexpr double kMonthHintDelay = 1.0;

// Works on a copy, so the caller's date keeps its time: 15 March 14:30 gives 15 March 00:00.
NSDate midnightOf(const CFGregorianDate& date)
{
    CFGregorianDate day = date;
    day.hour = 0;
    day.minute = 0;
    day.second = 0;
    return dateFromCFGregorianDate(day);
}

// The inclusive start of a month's range: any time on 15 March gives 1 March 00:00.
NSDate firstOfMonth(const CFGregorianDate& date)
{
    CFGregorianDate first = date;
    first.day = 1;
    return midnightOf(first);
}

// The midnight `days` calendar days after `midnight`: a month across a
// daylight-saving change has a day of 23 or 25 hours.
NSDate monthDaysAfter(NSDate midnight, int days)
{
    // Midnight of 1 March plus 31 days is midnight of 1 April, the exclusive end of March. Adding
    // 31 * 86400 seconds instead would miss that midnight by an hour if the clocks changed in
    // between.
    NSDateComponents step;
    step.day = days;
    return NSCalendar::currentCalendar().dateByAddingComponents(step, midnight);
}

void moveBy(UIView& view, CGFloat dx, CGFloat dy)
{
    CGRect frame = view.frame();
    frame.origin.x += dx;
    frame.origin.y += dy;
    view.setFrame(frame);
}

}

MonthViewController::MonthViewController() = default;

MonthViewController::~MonthViewController()
{
    detachScreen();
    // Accessors hand out shared pointers to the grid and the picker, so either can outlive the
    // screen. Clearing the delegates keeps them from calling an object that is gone.
    if (m_monthVw)
        m_monthVw->setCalendarViewDelegate(nullptr);
    if (m_monthPickerVwCtrl)
        m_monthPickerVwCtrl->setDelegate(nullptr);
}

void MonthViewController::registerScreen() { registerScreenAs<MonthViewController>("MonthViewController"); }

void MonthViewController::loadView()
{
    auto root = makeRootWithHeader([this] { monthTapped(); });

    // The grid, table and shadow are placed in this view's coordinates, with 0 just under the
    // header, and the clipping keeps them from drawing over it.
    m_bodyVw = std::make_shared<UIView>(CGRectMake(0, headerHeight, 320, screenHeight - headerHeight));
    m_bodyVw->setClipsToBounds(true);
    root->addSubview(m_bodyVw);
    m_monthVw = CalendarMonthView::initWithCoder(CGRectMake(0, 0, 320, screenHeight - headerHeight));
    m_bodyVw->addSubview(m_monthVw);
    // A starting frame only: resizeTableViewHeight moves the table and the shadow to fit the shown
    // month. 256 is what its formula gives for six rows of tiles, 40 * 6 + 16.
    m_mainTableVw = std::make_shared<UITableView>(CGRectMake(0, 256, 320, 156), UITableViewStyle::Plain);
    m_bodyVw->addSubview(m_mainTableVw);
    // Added after the table, so that it is drawn over the table's top edge.
    m_shadowImgVw = std::make_shared<UIImageView>(CGRectMake(0, 256, 320, 4));
    m_shadowImgVw->setImage(UIImage::imageNamed("month_table_shadow.png"));
    m_bodyVw->addSubview(m_shadowImgVw);
    setView(root);
}

void MonthViewController::viewDidLoad()
{
    m_schedulesAry.clear();
    applySkin();
    m_header.todayBtn->setTitle(NSLocalizedString("Back to today", ""), UIControlStateNormal);
    m_monthVw->setCalendarViewDelegate(this);
    m_mainTableVw->setDataSource(this);
    m_mainTableVw->setDelegate(this);

    m_currentSelectDate = getDatePart(NSDate::date());
    m_header.titleContainerVw->setClipsToBounds(true);
    showMonthTitle(getGregorianDate(NSDate::date()));

    auto& center = NSNotificationCenter::defaultCenter();
    // The view can be loaded again after an unload, so old registrations go first; otherwise one
    // notification could run a handler twice.
    center.removeObserver(this);
    // Needs no main-thread wrapper, because reloadMonthView hands itself over when it is called on
    // another thread.
    center.addObserver(this, "refreshMonthView", [this](const NSNotification&) { reloadMonthView(); });
    // Notes and plug-ins change on other threads too (sync, the bus); the
    // table is only touched on the main thread.
    center.addObserver(this, "refreshMonthViewNotes", mainThreadObserver(*this, &MonthViewController::reloadNotes));
    center.addObserver(this, "refreshMonthViewPlugins", mainThreadObserver(*this, &MonthViewController::refreshMonthViewPlugins));
    // Leaves the month's data to viewWillAppear, which runs a full reload as long as this is
    // false. Only the notes are read here.
    m_hasLoaded = false;
    loadNotes();
}

void MonthViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    auto* app = DaymarkAppDelegate::shared();
    // The app's reload flag is not cleared here, because reloadMonthView does that itself at its
    // end. The theme flag below has no such owner and is cleared on the spot.
    if (!m_hasLoaded || (app && app->shouldReloadMonthView()))
        reloadMonthView();
    if (app && app->shouldReloadThemeMonthView()) {
        reloadTheme();
        app->setShouldReloadThemeMonthView(false);
    }
    reloadNotes();
    // The hints wait a moment, so that they come over a screen that has
    // settled rather than over the launch.
    if (!NSUserDefaults::standardUserDefaults().boolForKey(kMonthHintShownKey)) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // Drops a request still waiting from an earlier appearance, so that appearing twice within
        // the delay leaves one pending call. The weak pointer lets the screen go away in the
        // meantime.
        cancelPreviousPerformRequests(this);
        performAfterDelay(this, [weak] {
            if (auto screen = std::dynamic_pointer_cast<MonthViewController>(weak.lock()))
                screen->showHint();
        }, kMonthHintDelay);
    }
}

void MonthViewController::viewDidUnload()
{
    stopObserving({ "refreshMonthView", "refreshMonthViewNotes", "refreshMonthViewPlugins" });
}

void MonthViewController::showHint()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // Only over the month screen while it is shown, and not under the
    // first-launch guide, whose close asks again.
    if (defaults.boolForKey(kMonthHintShownKey) || !isViewLoaded() || !view()->window())
        return;
    if (MasterViewController* host = master(); host && host->isShowingGuide())
        return;
    auto hints = std::make_shared<HintsView>();
    hints->setHintsType(2);
    // The hints are told how many rows of tiles the shown month has, a number that differs from
    // month to month.
    hints->setMonthVwRows(m_monthVw->totalRows());
    hints->customInit();
    view()->addSubview(hints);
    // Written only once the hints are on the screen, so a call that returned early above leaves
    // them to be shown by a later one.
    defaults.setBool(true, kMonthHintShownKey);
}

void MonthViewController::applySkin()
{
    // The grid is see-through over the screen's own background.
    view()->setBackgroundColor(SkinManager::contentViewBgColor());
    m_header.applySkin();
    m_mainTableVw->setSeparatorColor(SkinManager::monthViewSepColor());
}

// Cells read their colours while they are built, so the table shows a new skin only after a
// reload. viewWillAppear calls reloadNotes after this, which reloads the table.
void MonthViewController::reloadTheme()
{
    applySkin();
    m_monthVw->reloadTheme();
}

void MonthViewController::showMonthTitle(const CFGregorianDate& date)
{
    // March 2024 is shown as 2024-03; the month is padded to two digits.
    m_header.titleBtn->setTitle(formatString("%ld-%02d", static_cast<long>(date.year), static_cast<int>(date.month)),
        UIControlStateNormal);
}

// ---- Header ------------------------------------------------------------

void MonthViewController::prev() { moveMonth(false); }

void MonthViewController::next() { moveMonth(true); }

void MonthViewController::moveMonth(bool forward)
{
    // The generation tells whether the grid moved, since a move reaches beforeMonthChange, which
    // starts the loader. This relies on the grid making that call before moveNextMonth or
    // movePrevMonth returns.
    std::uint64_t before = m_loader.generation();
    // Both buttons stay off until the loader's finished step turns them on again, so the header
    // cannot ask for another month while one is loading.
    m_header.prevBtn->setEnabled(false);
    m_header.nextBtn->setEnabled(false);
    if (forward)
        m_monthVw->moveNextMonth();
    else
        m_monthVw->movePrevMonth();
    // At the grid's first and last months nothing moves and no loader would
    // give the buttons back.
    if (before == m_loader.generation())
        enableChangeMonthBtns();
}

void MonthViewController::today()
{
    // The switch comes first, so that the grid shows the current month when today's tile is to
    // flash.
    m_monthVw->swichToDate(getGregorianDate(NSDate::date()));
    m_monthVw->animationFlashTodayTileView();
}

void MonthViewController::more()
{
    // The cast gives null both without a parent and with a parent of another type; either way the
    // app delegate's master controller is used instead.
    if (auto* master = dynamic_cast<MasterViewController*>(parentViewController()))
        master->revealRightSidebar();
    else if (auto* app = DaymarkAppDelegate::shared(); app && app->masterVCtrl())
        app->masterVCtrl()->revealRightSidebar();
}

void MonthViewController::enableChangeMonthBtns()
{
    m_header.prevBtn->setEnabled(true);
    m_header.nextBtn->setEnabled(true);
}

void MonthViewController::reloadTodayBtn(const CFGregorianDate& date)
{
    CFGregorianDate now = getGregorianDate(NSDate::date());
    // A CFGregorianDate also carries a time, so the three date fields are compared one by one and
    // the time of day plays no part.
    m_header.reloadTodayBtn(date.year == now.year && date.month == now.month && date.day == now.day);
}

// Slides the title button in while a picture of the header title slides out. Type 1 moves sideways
// by the button's width, type 2 vertically by 48 points; other types do nothing. Direction 0
// brings the button in from the left or the top, other values from the right or the bottom. For
// type 2 and direction 0, dy is -48: the button starts 48 points above its place and moves down,
// and the picture moves down by 48 as well.
void MonthViewController::animationSwitchMonthButtonTitle(int direction, int type)
{
    if (type != 1 && type != 2)
        return;
    auto snapshot = std::make_shared<UIImageView>(m_header.titleBtn->frame());
    // The picture is taken before the button is shifted, so it shows the title in its resting
    // place.
    snapshot->setImage(exportToImage(*m_header.titleContainerVw));
    m_header.titleContainerVw->addSubview(snapshot);
    CGFloat sign = direction == 0 ? -1 : 1;
    CGFloat dx = type == 1 ? sign * m_header.titleBtn->frame().size.width : 0;
    CGFloat dy = type == 2 ? sign * 48 : 0;
    auto button = m_header.titleBtn;
    CGRect home = button->frame();
    moveBy(*button, dx, dy);
    // The closures hold the button and the picture by shared pointer and do not use the screen, so
    // the animation can finish even if the screen is released first.
    UIView::animateWithDuration(
        0.4,
        [button, snapshot, home, dx, dy] {
            button->setFrame(home);
            moveBy(*snapshot, -dx, -dy);
        },
        [snapshot](bool) { snapshot->removeFromSuperview(); });
}

// ---- Month picker ------------------------------------------------------

void MonthViewController::monthTapped()
{
    // The picker's pointer doubles as the mark that it is open. It is reset only in
    // dismissPickerDidStop, so taps on the title while the sheet slides out are ignored too.
    if (m_monthPickerVwCtrl)
        return;
    // Covers the whole screen, header included, and closes the picker when tapped. It is added
    // before the sheet, so the sheet lies above it and gets its own touches.
    m_maskBtn = calendarActionButton(CGRectMake(0, 0, 320, screenHeight), [this] { dismissPicker(); });
    m_maskBtn->setBackgroundColor(UIColor::blackColor());
    m_maskBtn->setAlpha(0);
    view()->addSubview(m_maskBtn);

    m_monthPickerVwCtrl = std::make_shared<MonthPickerViewController>();
    m_monthPickerVwCtrl->setDelegate(this);
    auto& sheet = m_monthPickerVwCtrl->view();
    CGRect frame = sheet->frame();
    // Starts just below the bottom edge; the animation then raises the sheet by exactly its own
    // height.
    frame.origin = CGPointMake(0, screenHeight);
    sheet->setFrame(frame);
    // The picker offers the years that the grid can show.
    m_monthPickerVwCtrl->datePicker()->setMinimumDate(CalendarMonthView::firstShownDate());
    m_monthPickerVwCtrl->datePicker()->setMaximumDate(CalendarMonthView::lastShownDate());
    m_monthPickerVwCtrl->datePicker()->setDate(m_currentSelectDate);
    view()->addSubview(sheet);

    UIView::beginAnimations("Show month picker", nullptr);
    UIView::setAnimationDuration(0.3);
    frame.origin.y = screenHeight - frame.size.height;
    sheet->setFrame(frame);
    m_maskBtn->setAlpha(0.5);
    UIView::commitAnimations();
}

void MonthViewController::dismissPicker()
{
    // The mask button, the picker and switchDate can all lead here, so a call with no picker open
    // has to do nothing.
    if (!m_monthPickerVwCtrl)
        return;
    auto& sheet = m_monthPickerVwCtrl->view();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    UIView::beginAnimations("Dismiss month picker", nullptr);
    UIView::setAnimationDuration(0.3);
    // Views are removed only when the slide has ended, or the sheet would vanish at once. The
    // handler runs later and therefore holds the screen weakly.
    UIView::setAnimationDidStopSelector([weak](const std::string&, bool, void*) {
        if (auto screen = std::dynamic_pointer_cast<MonthViewController>(weak.lock()))
            screen->dismissPickerDidStop();
    });
    CGRect frame = sheet->frame();
    frame.origin.y = screenHeight;
    sheet->setFrame(frame);
    m_maskBtn->setAlpha(0);
    UIView::commitAnimations();
}

// Can run more than once, because dismissPicker accepts a second call while the sheet is still
// sliding out. After the first run both pointers are null and nothing is left to remove.
void MonthViewController::dismissPickerDidStop()
{
    if (m_maskBtn)
        m_maskBtn->removeFromSuperview();
    if (m_monthPickerVwCtrl) {
        m_monthPickerVwCtrl->view()->removeFromSuperview();
        m_monthPickerVwCtrl->setDelegate(nullptr);
    }
    m_maskBtn.reset();
    // From here on monthTapped can open a new picker.
    m_monthPickerVwCtrl.reset();
}

void MonthViewController::switchDate()
{
    if (!m_monthPickerVwCtrl)
        return;
    NSDate picked = m_monthPickerVwCtrl->datePicker()->date();
    // Going through the grid makes a picked date follow the same path as any other switch of date.
    m_monthVw->swichToDate(getGregorianDate(picked));
    reloadPluginsBar(picked);
    dismissPicker();
}

// ---- Loading -----------------------------------------------------------

void MonthViewController::markDayOf(NSDate start, NSDate first, NSDate end)
{
    // The store's range includes the next month's first midnight; an
    // instance starting then belongs to that month, not to day 1 here.
    if (start < first || start >= end)
        return;
    // For March the range runs from 1 March 00:00 up to, but not including, 1 April 00:00. A start
    // on 31 March at 23:59 flags day 31; one at 1 April 00:00 would have day number 1 and flag 1
    // March if it were let through.
    m_monthVw->setDayFlag(dateInformation(start).day, 1);
}

// Like the other two mark methods, this only adds flags, so the three can run in turn for one
// month; the caller clears the old flags first. A count of 0 marks day 1, and 30 marks day 31.
void MonthViewController::refreshMonthViewMask4Birthday(const std::vector<int>& days)
{
    // The loader counts the days from the first of the month.
    for (int d : days)
        m_monthVw->setDayFlag(d + 1, 1);
    m_monthVw->reloadTileMarks();
}

void MonthViewController::refreshMonthViewMask(const ScheduleWithOnlyDateList& instances, NSDate first, NSDate end)
{
    for (const auto& instance : instances) {
        // Empty entries and entries without a start time are passed over, since there is no day to
        // mark for them.
        if (instance && instance->startTime)
            markDayOf(*instance->startTime, first, end);
    }
    m_monthVw->reloadTileMarks();
}

void MonthViewController::refreshMonthViewMask4LocalEvents(const UnifiedEventList& events, NSDate first, NSDate end)
{
    for (const auto& event : events) {
        if (event && event->startTime)
            markDayOf(*event->startTime, first, end);
    }
    m_monthVw->reloadTileMarks();
}

void MonthViewController::reloadMonthView()
{
    // On another thread the call is passed on and this one ends, so everything below runs on the
    // main thread.
    if (handedToMainThread(*this, &MonthViewController::reloadMonthView) || !isViewLoaded())
        return;
    // A call made from within a running reload is dropped, while one made during a loader's run is
    // kept and repeated after it. The flag is tested first, so a nested call is never queued.
    if (m_isRefreshingData || m_loader.deferWhileLoading(weakScreenCall(*this, &MonthViewController::reloadMonthView)))
        return;
    // While this is set, isRefreshingData makes selectDateChanged ignore selections, so the grid's
    // callbacks cannot cut rows from half-replaced caches.
    m_isRefreshingData = true;
    m_monthVw->clearAllDayFlag();
    CFGregorianDate shown = m_monthVw->currentMonthDate();
    NSDate first = firstOfMonth(shown);
    int dayCount = CalendarMonthView::getDayCountOfaMonth(shown);
    // For February 2024 dayCount is 29, which puts the end at 1 March 00:00.
    NSDate end = monthDaysAfter(first, dayCount);
    auto data = m_loader.loadNow(m_rows.sources(), { .first = first, .end = end, .birthdayDays = dayCount });
    refreshMonthViewMask4Birthday(data.birthdayDays);
    // The caches are replaced before refreshSelectedDateSchedule runs below, because the day's
    // rows are cut from them.
    m_scheduleMonthCache = std::move(data.instances);
    refreshMonthViewMask(m_scheduleMonthCache, first, end);
    m_eventMonthCache = std::move(data.events);
    refreshMonthViewMask4LocalEvents(m_eventMonthCache, first, end);
    // Set before the tiles are rebuilt, so that they are laid out from the right weekday. An unset
    // preference reads as 0.
    m_monthVw->setFirstDay(static_cast<int>(NSUserDefaults::standardUserDefaults().integerForKey("first_weekday")));
    m_monthVw->reloadTileViews();
    m_monthVw->reloadTileHolidayFlag();
    m_monthVw->setNeedsDisplay();
    refreshSelectedDateSchedule(midnightOf(m_monthVw->currentSelectDate()));
    // The first weekday can change how many rows the month needs: 31 days take five when the 1st
    // falls in the first column and six when it falls in the last. The table is therefore moved
    // after the tiles are rebuilt.
    resizeTableViewHeight();
    // Comes after the day's refresh, which may itself set the flag through loadDataForDay; the
    // month has just been read, so the flag is cleared last.
    if (auto* app = DaymarkAppDelegate::shared())
        app->setShouldReloadMonthView(false);
    m_hasLoaded = true;
    m_isRefreshingData = false;
}

void MonthViewController::beforeMonthChange(CalendarMonthView& view, const CFGregorianDate& willto)
{
    (void)view;
    NSDate first = firstOfMonth(willto);
    int dayCount = CalendarMonthView::getDayCountOfaMonth(willto);
    NSDate target = midnightOf(willto);
    // Flags are kept by day number, so those of the old month would otherwise show on the same
    // days of the new one.
    m_monthVw->clearAllDayFlag();
    m_currentSelectDate = midnightOf(m_monthVw->currentSelectDate());

    // The old loader hands nothing over once it is overtaken and stops at
    // its next look at the request, so nothing here waits for it.
    m_monthVw->setIsLoadingDataProgress(true);
    const NSDate end = monthDaysAfter(first, dayCount);
    // The steps capture the screen as a plain pointer and run after this method has returned. They
    // must run only while the screen is alive, which is why start is also given a weak pointer to
    // it.
    CalendarRangeLoader::Steps steps;
    steps.birthdays = [this](const std::vector<int>& days) { refreshMonthViewMask4Birthday(days); };
    // The month's bounds are copied into the step, because the locals are gone by the time it
    // runs.
    steps.instances = [this, first, end](ScheduleWithOnlyDateList instances, const std::vector<int>&) {
        m_scheduleMonthCache = std::move(instances);
        refreshMonthViewMask(m_scheduleMonthCache, first, end);
    };
    steps.events = [this, first, end](UnifiedEventList events, const std::vector<int>&) {
        m_eventMonthCache = std::move(events);
        refreshMonthViewMask4LocalEvents(m_eventMonthCache, first, end);
        // The last marks are in, so the progress state set before the start ends here.
        m_monthVw->setIsLoadingDataProgress(false);
    };
    // Must come after both caches have been replaced, since the day's rows are cut from them. It
    // also gives back the buttons that moveMonth turned off.
    steps.finished = [this, target] {
        refreshSelectedDateSchedule(target);
        enableChangeMonthBtns();
    };
    m_loader.start(weak_from_this(), m_rows.sources(), { .first = first, .end = end, .birthdayDays = dayCount },
        std::move(steps));
}

// ---- Selected day --------------------------------------------------------

void MonthViewController::monthChanged(const CFGregorianDate& date, CGPoint viewLeftTop, CGFloat height)
{
    (void)date, (void)viewLeftTop, (void)height;
    // The arguments are not used: the grid is asked for its selection and month instead, so it
    // must already hold the new ones when it makes this call.
    reloadTodayBtn(m_monthVw->currentSelectDate());
    resizeTableViewHeight();
    showMonthTitle(m_monthVw->currentMonthDate());
    reloadPluginsBar(midnightOf(m_monthVw->currentMonthDate()));
}

void MonthViewController::selectDateChanged(const CFGregorianDate& date)
{
    // During a load the caches are about to be replaced, and the load ends by refreshing a day
    // itself, so a selection made meanwhile is ignored.
    if (isRefreshingData())
        return;
    reloadTodayBtn(date);
    // Stored before the table reloads, because the header row's text and the test for today's
    // notes both read it.
    m_currentSelectDate = midnightOf(date);
    loadDataForDay(m_currentSelectDate);
    m_mainTableVw->reloadSections({ 0 }, UITableViewRowAnimation::Automatic);
    reloadPluginsBar(midnightOf(date));
}

void MonthViewController::refreshSelectedDateSchedule(NSDate day)
{
    m_monthVw->setIsLoadingDataProgress(true);
    loadDataForDay(day);
    // There is only section 0, so this reloads the whole table with an animation. The row arrays
    // have to be filled first, as the table asks for its count and cells again.
    m_mainTableVw->reloadSections({ 0 }, UITableViewRowAnimation::Automatic);
    m_monthVw->setIsLoadingDataProgress(false);
}

void MonthViewController::loadDataForDay(NSDate day)
{
    day = getDatePart(day);
    // Cuts the day out of the month already in memory, so changing the selected day does not load
    // the month again.
    auto cut = m_rows.itemsOfDay(m_scheduleMonthCache, m_eventMonthCache, day);
    m_schedulesAry = std::move(cut.items);
    m_pluginsArr = pluginRowsOf(day);
    // The reload is only flagged, not run: viewWillAppear acts on it the next time the screen
    // appears.
    if (cut.dropped) {
        if (auto* app = DaymarkAppDelegate::shared())
            app->setShouldReloadMonthView(true);
    }
}

void MonthViewController::resizeTableViewHeight()
{
    // Five rows of tiles give 40 * 5 + 16 = 216 and six give 256.
    CGFloat h = std::trunc(40.0 * m_monthVw->totalRows() + 16);
    CGRect table = m_mainTableVw->frame();
    table.origin.y = h;
    // The grid's view is as tall as the whole body, so its height less h is the space left under
    // the tiles.
    table.size.height = m_monthVw->frame().size.height - h;
    m_mainTableVw->setFrame(table);
    CGRect shadow = m_shadowImgVw->frame();
    shadow.origin.y = h;
    m_shadowImgVw->setFrame(shadow);
}

void MonthViewController::addScheduleAtCurrentSelectedDate() { m_rows.addSchedule(m_currentSelectDate); }

void MonthViewController::tapSchedule(std::uint64_t scheduleId) { m_rows.tapSchedule(scheduleId); }

void MonthViewController::tapEvent(const std::string& eventIdentifier) { m_rows.tapEvent(eventIdentifier); }

void MonthViewController::importantNoteTapped(std::uint64_t noteId) { m_rows.tapNote(noteId); }

void MonthViewController::feed() { m_rows.openFeed(m_currentSelectDate); }

// ---- Notes and plug-ins ----------------------------------------------------

void MonthViewController::loadNotes() { m_importantNotesArr = m_rows.loadNotes(); }

void MonthViewController::reloadNotes()
{
    // The notification can arrive while no view is loaded, when there is no table to fill.
    if (!isViewLoaded())
        return;
    // Read whatever day is selected; the row count adds notes only for today, so selecting today
    // later needs no new read.
    loadNotes();
    m_mainTableVw->reloadData();
}

void MonthViewController::refreshMonthViewPlugins()
{
    if (!isViewLoaded())
        return;
    NSDate day = getDatePart(m_currentSelectDate);
    m_pluginsArr = pluginRowsOf(day);
    // The table is not reloaded directly here; that is left to the callback which reloadPluginsBar
    // passes on.
    reloadPluginsBar(day);
}

void MonthViewController::reloadPluginsBar(NSDate date)
{
    m_rows.buildPluginsBar(date, { m_monthVw, m_header.menuBtn }, [this] { m_mainTableVw->reloadData(); });
}

void MonthViewController::reloadPluginsBarRow()
{
    if (isViewLoaded())
        m_mainTableVw->reloadData();
}

// ---- Table -----------------------------------------------------------------

bool MonthViewController::todayIsSelected() const
{
    // Both sides are cut to the day, so the time of day does not matter.
    return getDatePart(m_currentSelectDate) == getDatePart(NSDate::date());
}

int MonthViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

int MonthViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    // The order is header, items, notes, plug-in rows, bar. Today with 3 items, 2 notes, 1 plug-in
    // row and the bar gives 1 + 3 + 2 + 1 + 1 = 8: row 0 is the header, 1 to 3 the items, 4 and 5
    // the notes, 6 the plug-in and 7 the bar.
    auto rows = 1 + m_schedulesAry.size() + m_pluginsArr.size();
    if (todayIsSelected())
        rows += m_importantNotesArr.size();
    MasterViewController* host = master();
    if (host && host->shouldShowPluginsBar())
        ++rows;
    m_tableRowCount = static_cast<std::int32_t>(rows);
    return m_tableRowCount;
}

CGFloat MonthViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    // The row test first: the table asks for every row's height, and
    // finding the host screen costs more than the comparison.
    if (indexPath.row + 1 != m_tableRowCount)
        return rowHeight;
    MasterViewController* host = master();
    // A count that includes the bar is at least 2, so the row given the bar's height is not the
    // header.
    if (host && host->shouldShowPluginsBar())
        return pluginsBarRowHeight;
    return rowHeight;
}

std::string MonthViewController::headerRowText() const
{
    DateInformation info = dateInformation(m_currentSelectDate);
    // For 15 March the text begins with 3月15日, followed by the distance from today.
    std::string text = formatString("%d月%d日", info.month, info.day) + " " + CalendarDayRows::distanceFromToday(m_currentSelectDate);
    // Without a lunar date the text simply ends after the distance.
    if (auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(m_currentSelectDate))
        text += " " + formatString("农历%@", lunar->getLunarMonthDayString());
    return text;
}

std::shared_ptr<UITableViewCell> MonthViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = emptyCell(tableView, kCellIdentifier);
    // All rows share one cell identifier, and the bar's row changes the background and the
    // selection style. Both are set back here, so that a reused cell does not carry them into
    // another row.
    cell->textLabel()->setText("");
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    const int row = indexPath.row;
    const bool last = row + 1 == m_tableRowCount;
    MasterViewController* host = master();
    UIView& content = *cell->contentView();

    // Tested before the row arithmetic below, which knows nothing of the bar.
    if (row > 0 && last && host && host->shouldShowPluginsBar()) {
        content.setBackgroundColor(SkinManager::listScheduleButtonBgColor());
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        // The bar and its page control belong to the master screen, and a view has only one
        // parent, so adding them here takes them from where they were. If they are not lent to
        // this screen, the row keeps only its background and line.
        if (host->lendsPluginsBarTo(*this)) {
            content.addSubview(host->pluginsBar());
            content.addSubview(host->pageControl());
        }
        content.addSubview(separatorLine(pluginsBarRowHeight - 1));
        return cell;
    }
    if (row == 0) {
        auto label = std::make_shared<UILabel>(CGRectMake(10, 5, 267, 35));
        label->setBackgroundColor(UIColor::clearColor());
        label->setTextColor(SkinManager::helperTextColor());
        label->setFont(UIFont::boldSystemFontOfSize(12));
        label->setAdjustsFontSizeToFitWidth(true);
        label->setText(headerRowText());
        content.addSubview(label);
        content.addSubview(separatorLine(44));
        auto add = calendarActionButton(CGRectMake(270, 2, 41, 41), [this] { addScheduleAtCurrentSelectedDate(); });
        add->setImage(SkinManager::skinImage("Button/add_btn.png"), UIControlStateNormal);
        add->setBackgroundImage(UIImage::imageNamed("btn_hl_bg.png"), UIControlStateHighlighted);
        content.addSubview(add);
        return cell;
    }

    auto button = std::make_shared<ListScheduleButton>(CGRectMake(0, 0, 320, rowHeight));
    const auto items = static_cast<int>(m_schedulesAry.size());
    // Uses the same test as the row count, so that the row numbers and the array indexes agree.
    const int notes = todayIsSelected() ? static_cast<int>(m_importantNotesArr.size()) : 0;
    // With 3 items and 2 notes, row 3 is item 2, row 5 is note 5 - 3 - 1 = 1, and row 6 is plug-in
    // 6 - 3 - 2 - 1 = 0. A row past the plug-ins gets a button with nothing filled in.
    if (row <= items) {
        m_rows.fillWithItem(*button, *m_schedulesAry[static_cast<std::size_t>(row - 1)], ListScheduleButton::kMonthWeekRow);
    } else if (row <= items + notes) {
        m_rows.fillWithNote(*button, m_importantNotesArr[static_cast<std::size_t>(row - items - 1)],
            ListScheduleButton::kMonthWeekRow, CGPointMake(9, 26));
    } else if (auto index = static_cast<std::size_t>(row - items - notes - 1); index < m_pluginsArr.size()) {
        const ValueDictionary* item = m_pluginsArr[index].dictionary();
        // A plug-in entry that is not a dictionary is drawn from an empty one, so the row still
        // exists and the count stays true.
        m_rows.fillWithPluginRow(*button, item ? *item : ValueDictionary {}, static_cast<std::int32_t>(index),
            ListScheduleButton::kMonthWeekRow);
    }
    content.addSubview(button);
    // Reached only when the bar is not the last row, because the bar's row has returned above.
    if (last)
        content.addSubview(separatorLine(44));
    return cell;
}

void MonthViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // The header is tested first, because on a day without other rows it is also the last row, and
    // a tap there must add a schedule rather than open the feed.
    if (indexPath.row == 0)
        addScheduleAtCurrentSelectedDate();
    else if (indexPath.row + 1 == m_tableRowCount)
        feed();
    tableView.deselectRowAtIndexPath(indexPath, true);
}

}
