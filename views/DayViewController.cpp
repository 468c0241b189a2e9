/*
 * Shows one calendar day as a table of all-day, morning, afternoon and evening sections, followed
 * by plug-in rows that end in a shared bar. m_currentDate holds the midnight of the shown day;
 * viewDidLoad sets it to today, and later changes of day go through showDay. reloadDayView sorts
 * schedules and device events into four lists, and the table methods answer from those lists, so a
 * change to them needs a table reload. Notes load apart, in reloadNotes, and add rows to the
 * all-day section while the shown day is today. The bar belongs to the master screen, so this
 * screen takes it back when it appears.
 */
#include "views/DayViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/SolarTerm.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/ListScheduleButton.h"
#include "views/MasterViewController.h"
#include "views/PluginScrollView.h"
#include "views/ScheduleEditorScreen.h"
#include "views/WeakScreenCall.h"

#include <algorithm>
#include <utility>

namespace daymark {

namespace {

constexpr const char* kCellIdentifier = "Month View Cell";
// Indexed directly by section number in addSectionHead, so the order must match the section
// constants that come before kPluginsSection.
const char* const kSectionHeads[] = { "全天", "上午", "下午", "晚上" };

// The moment of a wall-clock time on the day of `midnight`.
NSDate wallTime(NSDate midnight, int hour, int minute = 0, double second = 0)
{
    // Only the clock fields are replaced and the date stays. Adding hour * 3600 seconds to
    // midnight instead would miss by an hour on a day when the clocks change.
    CFGregorianDate day = getGregorianDate(midnight);
    day.hour = static_cast<std::int8_t>(hour);
    day.minute = static_cast<std::int8_t>(minute);
    day.second = second;
    return dateFromCFGregorianDate(day);
}

// The local midnight `days` calendar days after the day of `midnight`.
NSDate daysAfter(NSDate midnight, int days)
{
    // A calendar step, not a multiple of 86400 seconds: a day on which the clocks change lasts 23
    // or 25 hours.
    NSDateComponents step;
    step.day = days;
    // The outer getDatePart brings the result back to the start of its day, so it can be compared
    // with == to other day starts.
    return getDatePart(NSCalendar::currentCalendar().dateByAddingComponents(step, getDatePart(midnight)));
}

// The plug-ins section has no case of its own and takes the white default.
std::shared_ptr<UIColor> sectionColor(int section)
{
    switch (section) {
    case DayViewController::kAllDaySection:
        return rgb(237, 247, 243);
    case DayViewController::kMorningSection:
        return rgb(242, 241, 230);
    case DayViewController::kAfternoonSection:
        return rgb(241, 229, 224);
    case DayViewController::kEveningSection:
        return rgb(225, 224, 234);
    default:
        return UIColor::whiteColor();
    }
}

// Row and section numbers are int. Converting sizes first keeps expressions such as row - count
// signed, so they can't wrap round to a huge unsigned value.
int countOf(std::size_t n) { return static_cast<int>(n); }

}

DayViewController::DayViewController() = default;

DayViewController::~DayViewController()
{
    detachScreen();
    // date() opens the picker with a reference to this screen, and that reference must not outlive
    // the screen.
    releaseDatePicker(*this);
}

void DayViewController::registerScreen() { registerScreenAs<DayViewController>("DayViewController"); }

void DayViewController::loadView()
{
    auto root = makeRootWithHeader([this] { date(); });
    m_header.titleBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));

    // Frames below are relative to m_mainVw, which starts under the header. Inside it come the
    // info strip of infoHeight, a one-point line, and the table over the rest.
    const CGFloat top = CalendarScreenHeader::height;
    m_mainVw = std::make_shared<UIView>(CGRectMake(0, top, 320, screenHeight - top));
    m_mainVw->setClipsToBounds(true);
    root->addSubview(m_mainVw);

    m_infoLbl = std::make_shared<UILabel>(CGRectMake(22, 0, 244, infoHeight));
    m_infoLbl->setBackgroundColor(UIColor::clearColor());
    m_infoLbl->setFont(UIFont::systemFontOfSize(13));
    m_infoLbl->setAdjustsFontSizeToFitWidth(true);
    m_mainVw->addSubview(m_infoLbl);
    m_holidayFlagVw = std::make_shared<UIImageView>(CGRectMake(0, 0, 19, 19));
    m_mainVw->addSubview(m_holidayFlagVw);
    // Two overlapping buttons both run add(). The wider one carries the cell background colour and
    // the narrower one, added later and so on top, carries the skin's image; reloadTheme sets
    // both.
    m_addBtn = calendarActionButton(CGRectMake(270, 0, 50, infoHeight), [this] { add(); });
    m_mainVw->addSubview(m_addBtn);
    m_addScheduleBtn = calendarActionButton(CGRectMake(274, 0, 41, infoHeight), [this] { add(); });
    m_mainVw->addSubview(m_addScheduleBtn);
    m_headerLineVw = std::make_shared<UIView>(CGRectMake(0, infoHeight, 320, 1));
    m_mainVw->addSubview(m_headerLineVw);

    // The extra point is the header line. The table's height gives up both top and tableTop
    // because its parent already starts below the header.
    const CGFloat tableTop = infoHeight + 1;
    m_mainTableVw = std::make_shared<UITableView>(
        CGRectMake(0, tableTop, 320, screenHeight - top - tableTop), UITableViewStyle::Plain);
    // The cells draw their own separator image, so the table's built-in one is off.
    m_mainTableVw->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    m_mainVw->addSubview(m_mainTableVw);
    setView(root);
}

void DayViewController::viewDidLoad()
{
    reloadTheme();
    m_header.todayBtn->setTitle(NSLocalizedString("Back to today", ""), UIControlStateNormal);
    m_mainTableVw->setDataSource(this);
    m_mainTableVw->setDelegate(this);
    // Must be set before reloadDayView below, which derives the title, the info text and the lists
    // from it.
    m_currentDate = getDatePart(NSDate::date());
    m_header.todayBtn->setHidden(true);

    // Editors, sync and the plug-in bus post from other threads too; the
    // screen is only touched on the main thread.
    auto& center = NSNotificationCenter::defaultCenter();
    // Clearing earlier registrations first keeps a second load of the view from running each
    // handler twice per notification.
    center.removeObserver(this);
    // The editors' user information (the schedule and the action) is not
    // needed: the whole day loads again.
    center.addObserver(this, "refreshDayView", mainThreadObserver(*this, &DayViewController::reloadDayView));
    center.addObserver(this, "refreshDayViewNotes", mainThreadObserver(*this, &DayViewController::reloadNotes));
    center.addObserver(this, "refreshDayViewPlugins", mainThreadObserver(*this, &DayViewController::refreshDayViewPlugins));
    Analytics::shared().event("Calendar", "Day");
    // Notes are not part of this load; viewWillAppear fetches them each time the screen appears.
    reloadDayView();
}

void DayViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    loadHolidayFlagVw();
    // The flag is cleared once the theme has been applied, so later appearances skip the work
    // until it is set again.
    if (auto* app = DaymarkAppDelegate::shared(); app && app->shouldReloadThemeDayView()) {
        reloadTheme();
        app->setShouldReloadThemeDayView(false);
    }
    reloadNotes();
    // The master screen leaves this screen's bar to it: coming back from
    // another calendar screen, the bar may show that screen's day, and sits
    // in that screen's table whatever its day.
    if (MasterViewController* host = master(); host && host->pluginsBar()) {
        // The bar's day is optional: a bar without one is treated like a bar showing another day
        // and is rebuilt. If the day already matches, redrawing the plug-ins section is enough,
        // because building its last cell moves the bar into this table.
        const auto& barDay = host->pluginsBar()->currentDate();
        if (!barDay || getDatePart(*barDay) != m_currentDate)
            reloadPluginsBar(m_currentDate);
        else
            m_mainTableVw->reloadSections({ kPluginsSection }, UITableViewRowAnimation::None);
    }
}

// These names mirror the ones registered in viewDidLoad; an observer added there has to be listed
// here too.
void DayViewController::viewDidUnload() { stopObserving({ "refreshDayView", "refreshDayViewNotes", "refreshDayViewPlugins" }); }

// Section heads and separators read the skin while their cell is built, so they change with the
// next table reload. In viewWillAppear the reloadNotes call that follows provides it.
void DayViewController::reloadTheme()
{
    m_header.applySkin();
    view()->setBackgroundColor(SkinManager::mainBgColor());
    m_infoLbl->setTextColor(SkinManager::helperTextColor());
    m_addScheduleBtn->setImage(SkinManager::skinImage("Button/add_btn.png"), UIControlStateNormal);
    m_addBtn->setBackgroundColor(SkinManager::listViewCellBgColor());
    m_headerLineVw->setBackgroundColor(SkinManager::listViewSepColor());
    m_mainVw->setBackgroundColor(SkinManager::listViewCellBgColor());
}

// ---- Loading ---------------------------------------------------------------

bool DayViewController::showsToday() const { return m_currentDate == getDatePart(NSDate::date()); }

// Joins lunar date, distance from today, solar term and festival names with single spaces. The
// spaces are fixed, so an empty part still leaves its own: without a lunar date the text starts
// with a space.
std::string DayViewController::infoText() const
{
    std::string lunar;
    auto* app = DaymarkAppDelegate::shared();
    // Prefers the application's calendar and falls back on the shared default when there is no
    // delegate or it holds none.
    const LunarCalendar& calendar = app && app->lunarCalendar() ? *app->lunarCalendar() : LunarCalendar::defaultLunarCalendarInstance();
    if (auto date = calendar.calcLunarDate(m_currentDate))
        lunar = date->getLunarMonthDayString();
    std::string festivals;
    const auto& sources = m_rows.sources();
    // A source may be unset, so it is tested before the call and an empty list stands in for it.
    // loadItems does the same with its two sources.
    for (const auto& festival : sources.festivals ? sources.festivals(m_currentDate) : ValueArray {}) {
        const ValueDictionary* entry = festival.dictionary();
        // The default-made iterator is just a placeholder for an entry that isn't a dictionary;
        // the !entry test below comes first, so it is never compared or read.
        auto name = entry ? entry->find("name") : ValueDictionary::const_iterator {};
        if (!entry || name == entry->end())
            continue;
        if (!festivals.empty())
            festivals += " ";
        festivals += name->second.stringValue();
    }
    return lunar + " " + CalendarDayRows::distanceFromToday(m_currentDate) + " " + SolarTerm::getSolarTerm(m_currentDate)
        + " " + festivals;
}

void DayViewController::loadItems()
{
    const NSDate day = m_currentDate;
    // Each bound belongs to the later section: an item at 11:59 is morning, one at 12:00 afternoon
    // and one at 18:00 evening.
    const NSDate noon = wallTime(day, 12);
    const NSDate evening = wallTime(day, 18);
    const NSDate end = daysAfter(day, 1);
    m_allDaySchedules.clear();
    m_morningSchedules.clear();
    m_afternoonSchedules.clear();
    m_eveningSchedules.clear();
    auto place = [&](std::shared_ptr<UnifiedEvent> item, bool allDay, NSDate start) {
        // A start outside the day shows nowhere: the store's range includes
        // the next midnight, where the next day's all-day schedules start,
        // and a device event begun the day before belongs to that day.
        if (start < day || start >= end)
            return;
        // The all-day flag is tested before the time; an all-day item starting at 00:00 would
        // otherwise land in the morning.
        if (allDay)
            m_allDaySchedules.push_back(std::move(item));
        else if (start < noon)
            m_morningSchedules.push_back(std::move(item));
        else if (start < evening)
            m_afternoonSchedules.push_back(std::move(item));
        else
            m_eveningSchedules.push_back(std::move(item));
    };
    const auto& sources = m_rows.sources();
    // Each schedule starts at its instance's time on this day.
    for (const auto& schedule : sources.instanceSchedules ? sources.instanceSchedules(day, end) : ScheduleList {}) {
        // startTime is optional and is dereferenced below, so an instance without one is left out.
        if (!schedule || !schedule->startTime)
            continue;
        place(UnifiedEvent::eventFromSchedule(schedule), schedule->allDayEvent, *schedule->startTime);
    }
    for (const auto& event : sources.deviceEvents ? sources.deviceEvents(day, end) : UnifiedEventList {}) {
        if (!event || !event->iOSEvent)
            continue;
        place(event, event->iOSEvent->allDay, event->iOSEvent->startDate);
    }
    // Equal items keep the order in which they were placed, so a schedule stays ahead of a device
    // event that compares equal to it. A plain sort could swap them between reloads.
    for (auto* list : { &m_allDaySchedules, &m_morningSchedules, &m_afternoonSchedules, &m_eveningSchedules }) {
        std::stable_sort(list->begin(), list->end(),
            [](const auto& a, const auto& b) { return a->compare(*b) == NSOrderedAscending; });
    }
}

void DayViewController::reloadDayView()
{
    // The notification handlers can run while the view is unloaded, when there is nothing to fill.
    // The next viewDidLoad loads the day anyway.
    if (!isViewLoaded())
        return;
    m_header.titleBtn->setTitle(
        formatString("%@ %@%@", fullStyleDateWithoutYear(m_currentDate), NSLocalizedString("Week long", ""),
            simpleChineseWeekdayStr(m_currentDate)),
        UIControlStateNormal);
    m_infoLbl->setText(infoText());
    // Both the schedule lists and the plug-in rows must be renewed before reloadData, since the
    // table's row counts and cells are taken from them.
    loadItems();
    m_pluginsArr = pluginRowsOf(m_currentDate);
    m_mainTableVw->reloadData();
    reloadTodayBtn();
    if (MasterViewController* host = master(); host && host->pluginsBar()) {
        reloadPluginsBar(m_currentDate);
    } else {
        // The master screen makes its screens before its bar: the bar is
        // placed on the next turn, once the master screen and its bar exist.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // The call holds a weak pointer and checks it when it runs, because the screen may be
        // destroyed or its view unloaded before the next turn.
        performAfterDelay(this, [weak] {
            if (auto screen = std::dynamic_pointer_cast<DayViewController>(weak.lock()); screen && screen->isViewLoaded())
                screen->loadPluginsBar();
        }, 0);
    }
}

void DayViewController::reloadNotes()
{
    if (!isViewLoaded())
        return;
    const auto& sources = m_rows.sources();
    // The count decides whether note rows appear at all and what a tap in the all-day section
    // does; the array supplies the rows themselves.
    m_notesCount = sources.noteCount ? sources.noteCount() : 0;
    m_importantNotesArr = m_rows.loadNotes();
    m_mainTableVw->reloadData();
}

void DayViewController::refreshDayViewPlugins()
{
    if (!isViewLoaded())
        return;
    // No reloadData here: redrawing the plug-ins section is left to the callback that
    // reloadPluginsBar hands over.
    m_pluginsArr = pluginRowsOf(m_currentDate);
    reloadPluginsBar(m_currentDate);
}

void DayViewController::loadPluginsBar() { reloadPluginsBar(m_currentDate); }

void DayViewController::reloadPluginsBar(NSDate date)
{
    // The callback redraws one section instead of the whole table; its last cell picks up the bar
    // again as it is rebuilt.
    m_rows.buildPluginsBar(date, { m_header.nextBtn, m_header.prevBtn, m_header.menuBtn },
        [this] { m_mainTableVw->reloadSections({ kPluginsSection }, UITableViewRowAnimation::Automatic); });
}

// ---- Header and navigation ---------------------------------------------------

void DayViewController::showDay(NSDate day)
{
    // Callers may pass a moment within the day, such as the current time or the picker's date. It
    // is cut to midnight because showsToday and viewWillAppear compare days with ==.
    m_currentDate = getDatePart(day);
    reloadTodayBtn();
    // reloadDayView doesn't touch the holiday flag, so a change of day has to renew it here.
    loadHolidayFlagVw();
    reloadDayView();
}

void DayViewController::prev() { showDay(daysAfter(m_currentDate, -1)); }

void DayViewController::next() { showDay(daysAfter(m_currentDate, 1)); }

void DayViewController::today()
{
    showDay(NSDate::date());
    // The animation blocks hold the button itself, not this, so the title can finish growing by a
    // fifth and shrinking back even if the screen goes away meanwhile.
    auto title = m_header.titleBtn;
    UIView::animateWithDuration(
        0.2, [title] { title->setTransform(CGAffineTransformMakeScale(1.2, 1.2)); },
        [title](bool) { UIView::animateWithDuration(0.2, [title] { title->setTransform(CGAffineTransformIdentity); }); });
}

void DayViewController::date() { showDatePicker(*this, m_currentDate); }

void DayViewController::confirmDatePicker(TimePickerView& picker)
{
    showDay(picker.datePicker()->date());
    picker.cancel();
}

void DayViewController::refreshView(const Value& value)
{
    // A value that holds no date leaves the shown day as it is.
    if (const NSDate* day = value.date())
        showDay(*day);
}

void DayViewController::reloadTodayBtn() { m_header.reloadTodayBtn(showsToday()); }

void DayViewController::loadHolidayFlagVw()
{
    if (!isViewLoaded())
        return;
    // 2 selects the workday image and 1 the holiday image. Any other result sets a null image,
    // which keeps the previous day's flag from staying on screen.
    Value flag = holidayFlagOfDate(getGregorianDate(m_currentDate));
    std::string image;
    if (flag.isNumber() && flag.intValue() == 2)
        image = "workday_flag_left.png";
    else if (flag.isNumber() && flag.intValue() == 1)
        image = "holiday_flag_left.png";
    m_holidayFlagVw->setImage(image.empty() ? nullptr : UIImage::imageNamed(image));
}

void DayViewController::more()
{
    if (MasterViewController* host = master())
        host->revealRightSidebar();
}

// ---- Adding and feeds ----------------------------------------------------------

void DayViewController::add()
{
    // The current time of day by the wall clock, in whole seconds.
    NSDateComponents now = NSCalendar::currentCalendar().components(
        NSHourCalendarUnit | NSMinuteCalendarUnit | NSSecondCalendarUnit, NSDate::date());
    // Seconds since midnight by the clock: 14:30:05 gives 50400 + 1800 + 5 = 52205. The editor
    // starts as all-day but still receives this time.
    showAddView(now.hour * 3600 + now.minute * 60 + now.second, true);
}

void DayViewController::showAddView(std::int32_t seconds, bool allDay)
{
    // Without an editor screen nothing opens. The defaults are set before presentEditor shows it.
    auto editor = makeScheduleEditorScreen();
    if (!editor)
        return;
    // The reference form of dynamic_cast throws std::bad_cast on a mismatch, so the factory must
    // return a ScheduleEditorScreen.
    auto& screen = dynamic_cast<ScheduleEditorScreen&>(*editor);
    screen.setDefaultAllDay(allDay);
    // Splits the seconds back into clock fields on the shown day, which need not be today: 52205
    // gives hour 14, minute 1805 / 60 = 30 and second 5.
    screen.setSTime(wallTime(m_currentDate, seconds / 3600, seconds % 3600 / 60, seconds % 60));
    m_rows.presentEditor(editor);
}

void DayViewController::feed() { m_rows.openFeed(m_currentDate); }

// ---- Table -----------------------------------------------------------------

const UnifiedEventList* DayViewController::itemsOfSection(int section) const
{
    // A null result marks a section without schedules; the row count and cell methods branch on
    // it.
    switch (section) {
    case kAllDaySection:
        return &m_allDaySchedules;
    case kMorningSection:
        return &m_morningSchedules;
    case kAfternoonSection:
        return &m_afternoonSchedules;
    case kEveningSection:
        return &m_eveningSchedules;
    default:
        return nullptr;
    }
}

int DayViewController::numberOfSectionsInTableView(UITableView&) { return kSectionCount; }

int DayViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // The extra row at the end holds the plug-ins bar and exists even when there are no plug-ins.
    if (section == kPluginsSection)
        return countOf(m_pluginsArr.size()) + 1;
    const UnifiedEventList* items = itemsOfSection(section);
    if (!items)
        return 0;
    int rows = countOf(items->size());
    // The cell method repeats this condition, and the two must agree, or rows would be counted
    // that no cell fills.
    if (section == kAllDaySection && m_notesCount > 0 && showsToday())
        rows += countOf(m_importantNotesArr.size());
    // An empty section keeps one row, which carries its head and can be tapped to add a schedule.
    // With no schedules and two notes today the all-day section has two rows; with neither it has
    // one.
    return std::max(rows, 1);
}

CGFloat DayViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    // With three plug-ins, rows 0 to 2 are theirs and row 3 is the bar, which has a height of its
    // own.
    if (indexPath.section == kPluginsSection && indexPath.row == countOf(m_pluginsArr.size()))
        return pluginsBarRowHeight;
    return rowHeight;
}

void DayViewController::addSectionHead(int section, UIView& content)
{
    auto shadow = std::make_shared<UIImageView>(CGRectMake(0, 0, 320, 38));
    shadow->setImage(UIImage::imageNamed("day_view_shadow.png"));
    content.addSubview(shadow);
    // The head occupies the left strip up to x = 17; schedule and note buttons start at x = 20 to
    // leave it visible.
    auto background = std::make_shared<UIImageView>(CGRectMake(1, 1, 16, 39));
    background->setImage(UIImage::imageNamed("day_view_section_bg.png"));
    content.addSubview(background);
    // Two characters, one above the other at the left edge; the label is
    // tall enough for two lines of the CJK font.
    auto label = std::make_shared<UILabel>(CGRectMake(1, 2, 16, 36));
    label->setTextAlignment(UITextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    label->setNumberOfLines(2);
    label->setLineBreakMode(UILineBreakMode::CharacterWrap);
    label->setTextColor(SkinManager::mainTextColor());
    label->setFont(UIFont::boldSystemFontOfSize(12));
    // The index is valid because the caller adds heads just for sections before kPluginsSection.
    label->setText(kSectionHeads[section]);
    content.addSubview(label);
}

void DayViewController::addEvent(const UnifiedEvent& event, UIView& content)
{
    auto button = std::make_shared<ListScheduleButton>(CGRectMake(20, 0, 300, rowHeight));
    // A clear background lets the section's colour, set on the cell's content view, show through.
    button->setBackgroundColor(UIColor::clearColor());
    m_rows.fillWithItem(*button, event, ListScheduleButton::kDayRow);
    content.addSubview(button);
}

std::shared_ptr<UITableViewCell> DayViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = emptyCell(tableView, kCellIdentifier);
    const int section = indexPath.section;
    const int row = indexPath.row;
    UIView& content = *cell->contentView();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    content.setBackgroundColor(sectionColor(section));
    // Row 0 exists in each of these sections even when empty, so the head always has a cell to sit
    // in.
    if (row == 0 && section < kPluginsSection)
        addSectionHead(section, content);

    if (const UnifiedEventList* items = itemsOfSection(section)) {
        const int count = countOf(items->size());
        // Schedules come first and notes follow, so a note's index is row - count: with two
        // schedules, row 3 is note 1. The single row of an empty section matches neither branch
        // and shows just its head.
        if (row < count) {
            addEvent(*(*items)[static_cast<std::size_t>(row)], content);
        } else if (section == kAllDaySection && m_notesCount > 0 && showsToday()
            && row - count < countOf(m_importantNotesArr.size())) {
            auto button = std::make_shared<ListScheduleButton>(CGRectMake(20, 0, 300, rowHeight));
            button->setBackgroundColor(UIColor::clearColor());
            m_rows.fillWithNote(*button, m_importantNotesArr[static_cast<std::size_t>(row - count)],
                ListScheduleButton::kDayRow, CGPointMake(9, 26));
            content.addSubview(button);
        }
    } else {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        if (row < countOf(m_pluginsArr.size())) {
            const ValueDictionary* item = m_pluginsArr[static_cast<std::size_t>(row)].dictionary();
            auto button = std::make_shared<ListScheduleButton>(CGRectMake(0, 0, 320, rowHeight));
            // An entry that isn't a dictionary is filled from an empty one, so its row still gets
            // a button and the row numbers stay in step with m_pluginsArr.
            m_rows.fillWithPluginRow(*button, item ? *item : ValueDictionary {}, row, ListScheduleButton::kDayRow);
            content.addSubview(button);
        } else if (MasterViewController* host = master(); host && host->pluginsBar() && host->lendsPluginsBarTo(*this)) {
            // Lent from the master screen: adding takes it from wherever it
            // showed before.
            content.addSubview(host->pluginsBar());
            // The page control moves together with the bar, so both end up in the same cell.
            content.addSubview(host->pageControl());
        }
    }
    // The first row of a section gets no separator above it.
    if (row > 0) {
        auto separator = std::make_shared<UIImageView>(CGRectMake(10, 0, 299, 1));
        separator->setImage(SkinManager::scheduleCommentSepImg());
        content.addSubview(separator);
    }
    return cell;
}

void DayViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // The cases break instead of returning, so the row is deselected whichever section was tapped.
    // Rows of the plug-ins section do nothing more here.
    switch (indexPath.section) {
    case kAllDaySection:
        // The same row leads to two places: the editor when today is shown and there are notes,
        // the feed otherwise.
        if (showsToday() && m_notesCount != 0)
            add();
        else
            feed();
        break;
    case kMorningSection:
        // The start constants are passed as seconds since midnight, the form showAddView splits
        // into hour, minute and second.
        showAddView(kMorningStart, false);
        break;
    case kAfternoonSection:
        showAddView(kAfternoonStart, false);
        break;
    case kEveningSection:
        showAddView(kEveningStart, false);
        break;
    default:
        break;
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

}
