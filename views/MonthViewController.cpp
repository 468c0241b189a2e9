#include "views/MonthViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "accounts/LocalCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "shell/ViewSnapshot.h"
#include "views/CalendarMonthView.h"
#include "views/ListScheduleButton.h"
#include "views/MasterViewController.h"
#include "views/ScheduleEditorScreen.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace daymark {

namespace {

constexpr double kDay = 86400;
constexpr const char* kCellIdentifier = "Month View Cell";

NSDate midnightOf(const CFGregorianDate& date)
{
    CFGregorianDate day = date;
    day.hour = 0;
    day.minute = 0;
    day.second = 0;
    return dateFromCFGregorianDate(day);
}

NSDate firstOfMonth(const CFGregorianDate& date)
{
    CFGregorianDate first = date;
    first.day = 1;
    return midnightOf(first);
}

std::shared_ptr<UIButton> imageButton(const CGRect& frame, std::function<void()> action)
{
    auto button = std::make_shared<UIButton>(frame);
    button->addTarget(button.get(), [action = std::move(action)](UIControl&) { action(); }, UIControlEventTouchUpInside);
    return button;
}

void moveBy(UIView& view, CGFloat dx, CGFloat dy)
{
    CGRect frame = view.frame();
    frame.origin.x += dx;
    frame.origin.y += dy;
    view.setFrame(frame);
}

}

MonthViewSources MonthViewSources::store()
{
    MonthViewSources sources;
    sources.isBirthday = [](NSDate day) { return Birthday::isDateSomeBodyBirthday(day); };
    sources.instances = [](NSDate from, NSDate to) {
        return CalendarManager::defaultManager().findContainScheduleDate2(from, to);
    };
    sources.deviceEvents = [](NSDate from, NSDate to) {
        auto* app = DaymarkAppDelegate::shared();
        if (!app || !app->localCalendarManager())
            return UnifiedEventList {};
        return app->localCalendarManager()->loadEventsFrom(from, to);
    };
    sources.scheduleForId = [](std::uint64_t id) { return ScheduleCacheManager::getDefaultCache().getScheduleForId(id); };
    sources.findSchedule = [](std::uint64_t id) { return CalendarManager::defaultManager().findSchedule(id); };
    sources.removeInstances = [](std::uint64_t id) {
        CalendarManager::defaultManager().removeScheduleExpandInstanceByScheduleId(id);
    };
    return sources;
}

MonthViewController::MonthViewController() = default;

MonthViewController::~MonthViewController()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (m_monthVw)
        m_monthVw->setCalendarViewDelegate(nullptr);
    if (m_schedulesTableVw) {
        m_schedulesTableVw->setDataSource(nullptr);
        m_schedulesTableVw->setDelegate(nullptr);
    }
    if (m_monthPickerVwCtrl)
        m_monthPickerVwCtrl->setDelegate(nullptr);
}

void MonthViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "MonthViewController", [] { return std::make_shared<MonthViewController>(); });
}

bool MonthViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

void MonthViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 20, 320, screenHeight));
    root->setBackgroundColor(SkinManager::contentViewBgColor());

    m_headerBgVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, headerHeight));
    root->addSubview(m_headerBgVw);
    m_prevBtn = imageButton(CGRectMake(4, 7, 34, 34), [this] { prev(); });
    m_monthBtnContainerVw = std::make_shared<UIView>(CGRectMake(42, 0, 122, headerHeight));
    m_monthBtn = imageButton(CGRectMake(0, 0, 122, headerHeight), [this] { monthTapped(); });
    m_monthBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(20));
    m_monthBtnContainerVw->addSubview(m_monthBtn);
    m_nextBtn = imageButton(CGRectMake(168, 7, 34, 34), [this] { next(); });
    m_todayBtn = imageButton(CGRectMake(206, 9, 70, 30), [this] { today(); });
    m_todayBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    m_todayBtn->setHidden(true);
    m_menuBtn = imageButton(CGRectMake(278, 4, 40, 40), [this] { more(); });
    for (const auto& view : { m_prevBtn, m_nextBtn, m_todayBtn, m_menuBtn })
        m_headerBgVw->addSubview(view);
    m_headerBgVw->addSubview(m_monthBtnContainerVw);

    m_bodyVw = std::make_shared<UIView>(CGRectMake(0, headerHeight, 320, screenHeight - headerHeight));
    m_bodyVw->setClipsToBounds(true);
    root->addSubview(m_bodyVw);
    m_monthVw = CalendarMonthView::initWithCoder(CGRectMake(0, 0, 320, screenHeight - headerHeight));
    m_bodyVw->addSubview(m_monthVw);
    m_schedulesTableVw = std::make_shared<UITableView>(CGRectMake(0, 256, 320, 156), UITableViewStyle::Plain);
    m_bodyVw->addSubview(m_schedulesTableVw);
    m_shadowImgVw = std::make_shared<UIImageView>(CGRectMake(0, 256, 320, 4));
    m_shadowImgVw->setImage(UIImage::imageNamed("month_table_shadow.png"));
    m_bodyVw->addSubview(m_shadowImgVw);
    setView(root);
}

void MonthViewController::viewDidLoad()
{
    m_schedulesAry.clear();
    applySkin();
    m_todayBtn->setTitle(NSLocalizedString("Back to today", ""), UIControlStateNormal);
    m_monthVw->setCalendarViewDelegate(this);
    m_schedulesTableVw->setDataSource(this);
    m_schedulesTableVw->setDelegate(this);
    m_schedulesTableVw->setSeparatorColor(SkinManager::monthViewSepColor());

    m_currentSelectDate = getDatePart(NSDate::date());
    m_monthBtnContainerVw->setClipsToBounds(true);
    showMonthTitle(getGregorianDate(NSDate::date()));

    auto& center = NSNotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(this, "refreshMonthView", [this](const NSNotification&) { reloadMonthView(); });
    m_hasLoaded = false;
}

void MonthViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    auto* app = DaymarkAppDelegate::shared();
    if (!m_hasLoaded || (app && app->shouldReloadMonthView()))
        reloadMonthView();
    if (app && app->shouldReloadThemeMonthView()) {
        reloadTheme();
        app->setShouldReloadThemeMonthView(false);
    }
}

void MonthViewController::viewDidUnload()
{
    NSNotificationCenter::defaultCenter().removeObserver(this, "refreshMonthView");
}

void MonthViewController::applySkin()
{
    m_headerBgVw->setBackgroundColor(SkinManager::mainBgColor());
    m_prevBtn->setImage(SkinManager::skinImage("Navigation/nav_prev_btn.png"), UIControlStateNormal);
    m_nextBtn->setImage(SkinManager::skinImage("Navigation/nav_next_btn.png"), UIControlStateNormal);
    m_monthBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    m_menuBtn->setImage(SkinManager::navMoreBtnImage(), UIControlStateNormal);
    m_todayBtn->setBackgroundImage(SkinManager::todayBtnImage(), UIControlStateNormal);
    m_todayBtn->setTitleColor(SkinManager::todayBtnTitleColor(), UIControlStateNormal);
    m_todayBtn->setContentEdgeInsets(SkinManager::todayBtnContentEdgeInsets());
    m_todayBtn->setFrame(SkinManager::todayBtnFrame(m_todayBtn->frame()));
}

void MonthViewController::reloadTheme()
{
    applySkin();
    m_monthVw->reloadTheme();
}

void MonthViewController::showMonthTitle(const CFGregorianDate& date)
{
    m_monthBtn->setTitle(formatString("%ld-%02d", static_cast<long>(date.year), static_cast<int>(date.month)),
        UIControlStateNormal);
}

// ---- Header ------------------------------------------------------------

void MonthViewController::prev() { moveMonth(false); }

void MonthViewController::next() { moveMonth(true); }

void MonthViewController::moveMonth(bool forward)
{
    std::uint64_t before = m_loaderGeneration;
    m_prevBtn->setEnabled(false);
    m_nextBtn->setEnabled(false);
    if (forward)
        m_monthVw->moveNextMonth();
    else
        m_monthVw->movePrevMonth();
    // At the grid's first and last months nothing moves and no loader would
    // give the buttons back.
    if (before == m_loaderGeneration)
        enableChangeMonthBtns();
}

void MonthViewController::today()
{
    m_monthVw->swichToDate(getGregorianDate(NSDate::date()));
    m_monthVw->animationFlashTodayTileView();
}

void MonthViewController::more()
{
    if (auto* master = dynamic_cast<MasterViewController*>(parentViewController()))
        master->revealRightSidebar();
    else if (auto* app = DaymarkAppDelegate::shared(); app && app->masterVCtrl())
        app->masterVCtrl()->revealRightSidebar();
}

void MonthViewController::enableChangeMonthBtns()
{
    m_prevBtn->setEnabled(true);
    m_nextBtn->setEnabled(true);
}

void MonthViewController::reloadTodayBtn(const CFGregorianDate& date)
{
    CFGregorianDate now = getGregorianDate(NSDate::date());
    bool isToday = date.year == now.year && date.month == now.month && date.day == now.day;
    auto button = m_todayBtn;
    if (isToday) {
        if (button->isHidden())
            return;
        UIView::animateWithDuration(
            0.3, [button] { button->setAlpha(0); }, [button](bool) { button->setHidden(true); });
        return;
    }
    if (!button->isHidden())
        return;
    bool white = SkinManager::skinIndex() == 0;
    CGRect home = button->frame();
    button->setHidden(false);
    button->setAlpha(0);
    moveBy(*button, white ? 0 : 160, white ? -48 : 0);
    UIView::animateWithDuration(
        0.3,
        [button, home, white] {
            button->setAlpha(1);
            CGRect overshoot = home;
            overshoot.origin.x += white ? 0 : -8;
            overshoot.origin.y += white ? 5 : 0;
            button->setFrame(overshoot);
        },
        [button, home](bool) { UIView::animateWithDuration(0.1, [button, home] { button->setFrame(home); }); });
}

void MonthViewController::animationSwitchMonthButtonTitle(int direction, int type)
{
    if (type != 1 && type != 2)
        return;
    auto snapshot = std::make_shared<UIImageView>(m_monthBtn->frame());
    snapshot->setImage(exportToImage(*m_monthBtnContainerVw));
    m_monthBtnContainerVw->addSubview(snapshot);
    CGFloat sign = direction == 0 ? -1 : 1;
    CGFloat dx = type == 1 ? sign * m_monthBtn->frame().size.width : 0;
    CGFloat dy = type == 2 ? sign * 48 : 0;
    auto button = m_monthBtn;
    CGRect home = button->frame();
    moveBy(*button, dx, dy);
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
    if (m_monthPickerVwCtrl)
        return;
    m_maskBtn = imageButton(CGRectMake(0, 0, 320, screenHeight), [this] { dismissPicker(); });
    m_maskBtn->setBackgroundColor(UIColor::blackColor());
    m_maskBtn->setAlpha(0);
    view()->addSubview(m_maskBtn);

    m_monthPickerVwCtrl = std::make_shared<MonthPickerViewController>();
    m_monthPickerVwCtrl->setDelegate(this);
    auto& sheet = m_monthPickerVwCtrl->view();
    CGRect frame = sheet->frame();
    frame.origin = CGPointMake(0, screenHeight);
    sheet->setFrame(frame);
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
    if (!m_monthPickerVwCtrl)
        return;
    auto& sheet = m_monthPickerVwCtrl->view();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    UIView::beginAnimations("Dismiss month picker", nullptr);
    UIView::setAnimationDuration(0.3);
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

void MonthViewController::dismissPickerDidStop()
{
    if (m_maskBtn)
        m_maskBtn->removeFromSuperview();
    if (m_monthPickerVwCtrl) {
        m_monthPickerVwCtrl->view()->removeFromSuperview();
        m_monthPickerVwCtrl->setDelegate(nullptr);
    }
    m_maskBtn.reset();
    m_monthPickerVwCtrl.reset();
}

void MonthViewController::switchDate()
{
    if (!m_monthPickerVwCtrl)
        return;
    m_monthVw->swichToDate(getGregorianDate(m_monthPickerVwCtrl->datePicker()->date()));
    dismissPicker();
}

// ---- Loading -----------------------------------------------------------

MonthViewController::MonthData MonthViewController::loadMonth(
    const MonthViewSources& sources, NSDate first, int dayCount)
{
    MonthData data;
    NSDate end = first.dateByAddingTimeInterval(dayCount * kDay);
    for (int d = 1; d <= dayCount; ++d) {
        if (sources.isBirthday && sources.isBirthday(first.dateByAddingTimeInterval((d - 1) * kDay)))
            data.birthdayDays.push_back(d);
    }
    if (sources.instances) {
        data.instances = sources.instances(first, end);
        std::stable_sort(data.instances.begin(), data.instances.end(),
            [](const auto& a, const auto& b) { return compareDates(a->startTime, b->startTime) == NSOrderedAscending; });
    }
    if (sources.deviceEvents)
        data.events = sources.deviceEvents(first, end);
    return data;
}

void MonthViewController::markDayOf(NSDate start, NSDate first, NSDate end)
{
    // The store's range includes the next month's first midnight; an
    // instance starting then belongs to that month, not to day 1 here.
    if (start < first || start >= end)
        return;
    m_monthVw->setDayFlag(dateInformation(start).day, 1);
}

void MonthViewController::refreshMonthViewMask4Birthday(const std::vector<int>& days)
{
    for (int d : days)
        m_monthVw->setDayFlag(d, 1);
    m_monthVw->reloadTileMarks();
}

void MonthViewController::refreshMonthViewMask(const ScheduleWithOnlyDateList& instances, NSDate first, NSDate end)
{
    for (const auto& instance : instances) {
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
    if (!NSThread::isMainThread()) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        performOnMainThread(
            [weak] {
                if (auto screen = std::dynamic_pointer_cast<MonthViewController>(weak.lock()))
                    screen->reloadMonthView();
            },
            false);
        return;
    }
    if (!isViewLoaded())
        return;
    if (m_isRefreshingData) {
        m_reloadAfterLoader = true;
        return;
    }
    m_isRefreshingData = true;
    m_monthVw->clearAllDayFlag();
    CFGregorianDate shown = m_monthVw->currentMonthDate();
    NSDate first = firstOfMonth(shown);
    int dayCount = CalendarMonthView::getDayCountOfaMonth(shown);
    NSDate end = first.dateByAddingTimeInterval(dayCount * kDay);
    MonthData data;
    {
        std::lock_guard lock(*m_monthLock);
        data = loadMonth(m_sources, first, dayCount);
    }
    refreshMonthViewMask4Birthday(data.birthdayDays);
    m_scheduleMonthCache = std::move(data.instances);
    refreshMonthViewMask(m_scheduleMonthCache, first, end);
    m_eventMonthCache = std::move(data.events);
    refreshMonthViewMask4LocalEvents(m_eventMonthCache, first, end);
    m_monthVw->setFirstDay(static_cast<int>(NSUserDefaults::standardUserDefaults().integerForKey("first_weekday")));
    m_monthVw->reloadTileViews();
    m_monthVw->reloadTileHolidayFlag();
    m_monthVw->setNeedsDisplay();
    refreshSelectedDateSchedule(midnightOf(m_monthVw->currentSelectDate()));
    resizeTableViewHeight();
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
    m_monthVw->clearAllDayFlag();
    m_currentSelectDate = midnightOf(m_monthVw->currentSelectDate());

    if (m_expandThread) {
        if (m_expandThread->isExecuting())
            m_expandThread->cancel();
        // The old loader hands nothing over once it is overtaken, so a
        // short wait is enough; one still running ends by itself.
        for (int i = 0; i < 101 && !m_expandThread->isFinished(); ++i)
            NSThread::sleepForTimeInterval(0.005);
        m_expandThread.reset();
    }
    std::uint64_t generation = ++m_loaderGeneration;
    m_isRefreshingData = true;
    m_monthVw->setIsLoadingDataProgress(true);
    m_expandThread = std::make_shared<NSThread>(
        [weak = weak_from_this(), generation, sources = m_sources, lock = m_monthLock, first, dayCount, target] {
            monthChangedThread(weak, generation, sources, lock, first, dayCount, target);
        },
        "month loader");
    m_expandThread->start();
}

bool MonthViewController::handOver(const std::weak_ptr<UIViewController>& screen, std::uint64_t generation,
    const std::function<void(MonthViewController&)>& step)
{
    bool current = false;
    performOnMainThread(
        [&] {
            auto owner = std::dynamic_pointer_cast<MonthViewController>(screen.lock());
            if (!owner || owner->m_loaderGeneration != generation)
                return;
            current = true;
            step(*owner);
        },
        true);
    return current;
}

void MonthViewController::monthChangedThread(std::weak_ptr<UIViewController> screen, std::uint64_t generation,
    MonthViewSources sources, std::shared_ptr<std::mutex> monthLock, NSDate first, int dayCount, NSDate target)
{
    // The grid's slide runs meanwhile.
    NSThread::sleepForTimeInterval(0.25);
    MonthData data;
    {
        std::lock_guard lock(*monthLock);
        if (auto* self = NSThread::currentThread(); self && self->isCancelled())
            return;
        data = loadMonth(sources, first, dayCount);
    }
    NSDate end = first.dateByAddingTimeInterval(dayCount * kDay);
    bool current = handOver(screen, generation,
                       [&](MonthViewController& owner) { owner.refreshMonthViewMask4Birthday(data.birthdayDays); })
        && handOver(screen, generation,
            [&](MonthViewController& owner) {
                owner.m_scheduleMonthCache = std::move(data.instances);
                owner.refreshMonthViewMask(owner.m_scheduleMonthCache, first, end);
            })
        && handOver(screen, generation, [&](MonthViewController& owner) {
               owner.m_eventMonthCache = std::move(data.events);
               owner.refreshMonthViewMask4LocalEvents(owner.m_eventMonthCache, first, end);
               owner.m_monthVw->setIsLoadingDataProgress(false);
           });
    if (!current)
        return;
    handOver(screen, generation, [&](MonthViewController& owner) {
        owner.refreshSelectedDateSchedule(target);
        owner.m_isRefreshingData = false;
        owner.enableChangeMonthBtns();
        if (std::exchange(owner.m_reloadAfterLoader, false))
            owner.reloadMonthView();
    });
}

// ---- Selected day --------------------------------------------------------

void MonthViewController::monthChanged(const CFGregorianDate& date, CGPoint viewLeftTop, CGFloat height)
{
    (void)date, (void)viewLeftTop, (void)height;
    reloadTodayBtn(m_monthVw->currentSelectDate());
    resizeTableViewHeight();
    showMonthTitle(m_monthVw->currentMonthDate());
}

void MonthViewController::selectDateChanged(const CFGregorianDate& date)
{
    if (m_isRefreshingData)
        return;
    reloadTodayBtn(date);
    m_currentSelectDate = midnightOf(date);
    loadDataForDay(m_currentSelectDate);
    m_schedulesTableVw->reloadSections({ 0 }, UITableViewRowAnimation::Automatic);
}

void MonthViewController::refreshSelectedDateSchedule(NSDate day)
{
    m_monthVw->setIsLoadingDataProgress(true);
    loadDataForDay(day);
    m_schedulesTableVw->reloadSections({ 0 }, UITableViewRowAnimation::Automatic);
    m_monthVw->setIsLoadingDataProgress(false);
}

void MonthViewController::loadDataForDay(NSDate day)
{
    day = getDatePart(day);
    m_schedulesAry.clear();
    bool dropped = false;
    for (const auto& instance : m_scheduleMonthCache) {
        if (!instance || !instance->startTime)
            continue;
        NSDate instanceDay = getDatePart(*instance->startTime);
        if (instanceDay < day)
            continue;
        if (instanceDay > day)
            break;
        auto schedule = m_sources.scheduleForId ? m_sources.scheduleForId(instance->ID) : nullptr;
        if (!schedule) {
            // The schedule went since its instances were made.
            if (m_sources.removeInstances)
                m_sources.removeInstances(instance->ID);
            dropped = true;
            continue;
        }
        m_schedulesAry.push_back(UnifiedEvent::eventFromSchedule(schedule));
    }
    for (const auto& event : m_eventMonthCache) {
        if (event && event->startTime && getDatePart(*event->startTime) == day)
            m_schedulesAry.push_back(event);
    }
    std::stable_sort(m_schedulesAry.begin(), m_schedulesAry.end(),
        [](const auto& a, const auto& b) { return a->compare(*b) == NSOrderedAscending; });
    if (dropped) {
        if (auto* app = DaymarkAppDelegate::shared())
            app->setShouldReloadMonthView(true);
    }
}

void MonthViewController::resizeTableViewHeight()
{
    CGFloat h = std::trunc(40.0 * m_monthVw->totalRows() + 16);
    CGRect table = m_schedulesTableVw->frame();
    table.origin.y = h;
    table.size.height = m_monthVw->frame().size.height - h;
    m_schedulesTableVw->setFrame(table);
    CGRect shadow = m_shadowImgVw->frame();
    shadow.origin.y = h;
    m_shadowImgVw->setFrame(shadow);
}

void MonthViewController::addScheduleAtCurrentSelectedDate()
{
    NSDate now = NSDate::date();
    double sinceMidnight = std::floor(now.timeIntervalSinceDate(getDatePart(now)));
    auto editor = makeScheduleEditorScreen();
    if (!editor)
        return;
    dynamic_cast<ScheduleEditorScreen&>(*editor).setSTime(m_currentSelectDate.dateByAddingTimeInterval(sinceMidnight));
    presentEditor(editor);
}

void MonthViewController::tapSchedule(std::int32_t tag)
{
    auto schedule = m_sources.findSchedule ? m_sources.findSchedule(static_cast<std::uint64_t>(static_cast<std::int64_t>(tag))) : nullptr;
    auto editor = makeScheduleEditorScreen();
    if (!schedule || !editor)
        return;
    if (schedule->startTime) {
        NSDate end = schedule->startTime->dateByAddingTimeInterval(schedule->duration);
        if (end > getDatePart(*schedule->startTime).dateByAddingTimeInterval(kDay))
            schedule->setIsCrossDate(true);
    }
    dynamic_cast<ScheduleEditorScreen&>(*editor).setSchedule(schedule);
    presentEditor(editor);
}

void MonthViewController::presentEditor(const std::shared_ptr<UIViewController>& editor)
{
    presentModalViewController(std::make_shared<UINavigationController>(editor), true);
    CGRect frame = view()->frame();
    frame.origin.y = 0;
    view()->setFrame(frame);
}

// ---- Table -----------------------------------------------------------------

int MonthViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

int MonthViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return 1 + static_cast<int>(m_schedulesAry.size());
}

CGFloat MonthViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return rowHeight; }

std::string MonthViewController::headerRowText() const
{
    DateInformation info = dateInformation(m_currentSelectDate);
    std::string text = formatString("%d月%d日", info.month, info.day) + " ";
    NSDate todayMidnight = getDatePart(NSDate::date());
    auto d = static_cast<long>(std::trunc(m_currentSelectDate.timeIntervalSinceDate(todayMidnight) / kDay));
    if (m_currentSelectDate == todayMidnight)
        text += NSLocalizedString("Today", "");
    else if (d == -1)
        text += NSLocalizedString("Yesterday", "");
    else if (d < 1)
        text += formatString(NSLocalizedString("%d Day before", ""), -d);
    else if (d == 1)
        text += NSLocalizedString("Tomorrow", "");
    else
        text += formatString(NSLocalizedString("%d Day after", ""), d);
    if (auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(m_currentSelectDate))
        text += " " + formatString("农历%@", lunar->getLunarMonthDayString());
    return text;
}

std::shared_ptr<UITableViewCell> MonthViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, kCellIdentifier);
    for (auto content = cell->contentView()->subviews(); const auto& view : content)
        view->removeFromSuperview();
    cell->textLabel()->setText("");
    int row = indexPath.row;
    int rows = tableViewNumberOfRowsInSection(tableView, 0);
    if (row == 0) {
        cell->contentView()->setBackgroundColor(UIColor::clearColor());
        auto label = std::make_shared<UILabel>(CGRectMake(10, 5, 267, 35));
        label->setBackgroundColor(UIColor::clearColor());
        label->setTextColor(SkinManager::helperTextColor());
        label->setFont(UIFont::boldSystemFontOfSize(12));
        label->setAdjustsFontSizeToFitWidth(true);
        label->setText(headerRowText());
        cell->contentView()->addSubview(label);
        auto line = std::make_shared<UIView>(CGRectMake(0, 44, 320, 1));
        line->setBackgroundColor(SkinManager::monthViewSepColor());
        cell->contentView()->addSubview(line);
        auto add = imageButton(CGRectMake(270, 2, 41, 41), [this] { addScheduleAtCurrentSelectedDate(); });
        add->setImage(SkinManager::skinImage("Button/add_btn.png"), UIControlStateNormal);
        add->setBackgroundImage(UIImage::imageNamed("btn_hl_bg.png"), UIControlStateHighlighted);
        cell->contentView()->addSubview(add);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
        return cell;
    }
    const auto& item = m_schedulesAry.at(static_cast<std::size_t>(row - 1));
    auto button = std::make_shared<ListScheduleButton>(CGRectMake(0, 0, 320, rowHeight));
    if (item->type == UnifiedEvent::kTypeSchedule && item->schedule) {
        button->fillWithSchedule(*item->schedule);
        std::int32_t tag = button->tag();
        button->addTarget(button.get(), [this, tag](UIControl&) { tapSchedule(tag); }, UIControlEventTouchUpInside);
    } else if (item->iOSEvent) {
        button->fillWithDeviceEvent(*item->iOSEvent);
    }
    button->setShowType(ListScheduleButton::kMonthWeekRow);
    button->adjustSubviewsByType();
    cell->contentView()->addSubview(button);
    if (row + 1 == rows) {
        auto line = std::make_shared<UIView>(CGRectMake(0, 44, 320, 1));
        line->setBackgroundColor(SkinManager::monthViewSepColor());
        cell->contentView()->addSubview(line);
    }
    return cell;
}

void MonthViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.row == 0)
        addScheduleAtCurrentSelectedDate();
    tableView.deselectRowAtIndexPath(indexPath, true);
}

}
