/*
 * Lets the user pick a date range and some device calendars, then imports their events and reports
 * the outcome. viewDidLoad sets the range and the calendar list, with m_chosen running parallel to
 * m_calendars; row taps change them through the date picker and toggleCalendar. import checks the
 * choice on the main thread, shows the progress panel and starts a worker, which reads the events,
 * leaves counts in members and calls importThread. That stores the events and goes back to the
 * main thread to close the panel, show the result and have the calendar views refreshed.
 */
#include "accounts/ImportEKEventViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "accounts/EKEventManager.h"
#include "accounts/ImportEKEventDescViewController.h"
#include "accounts/LocalCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UIColorCategory.h"
#include "shell/UISyncAlertView.h"

namespace daymark {

namespace {

std::shared_ptr<UILabel> label(
    const CGRect& frame, std::shared_ptr<UIFont> font, std::shared_ptr<UIColor> color, const std::string& text)
{
    auto made = std::make_shared<UILabel>(frame);
    made->setBackgroundColor(UIColor::clearColor());
    made->setFont(std::move(font));
    made->setTextColor(std::move(color));
    made->setText(text);
    return made;
}

}

ImportEKEventViewController::~ImportEKEventViewController()
{
    // The picker is also a subview and keeps a raw pointer to this screen as its delegate, so the
    // pointer is cleared in case the picker outlives the screen.
    if (m_timePickerVw)
        m_timePickerVw->setDelegate(nullptr);
    detachNavTable();
}

void ImportEKEventViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "ImportEKEventViewController", [] { return std::make_shared<ImportEKEventViewController>(); });
}

void ImportEKEventViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(NavHeaderView::height));
}

void ImportEKEventViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Import system calendar data"));
    NSDate today = getDatePart(NSDate::date());
    // Both ends are counted from the same day, so the range starts out centred on today. Later
    // changes go through confirmDatePicker, which keeps the start from passing the end.
    m_startDate = today.dateByAddingTimeInterval(-kHalfRange);
    m_endDate = today.dateByAddingTimeInterval(kHalfRange);
    m_eventStore = std::make_shared<EKEventStore>();
    m_calendars = m_eventStore->calendars();
    // One flag for each calendar, at the same index, all set at first. The two lists must change
    // together: import reads m_chosen[i] for each index of m_calendars without a check of its own.
    m_chosen.assign(m_calendars.size(), true);
}

int ImportEKEventViewController::numberOfSectionsInTableView(UITableView&)
{
    return 3;
}

int ImportEKEventViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    switch (section) {
    case kRangeSection:
        return 2;
    case kCalendarSection:
        // One row says why the list is empty.
        return m_calendars.empty() ? 1 : static_cast<int>(m_calendars.size());
    case kImportSection:
        return 1;
    default:
        return 0;
    }
}

CGFloat ImportEKEventViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    return indexPath.section == kCalendarSection && m_calendars.empty() ? kNoCalendarsRowHeight : kRowHeight;
}

std::string ImportEKEventViewController::noCalendarsText()
{
    std::string folder = World::current().service<CalendarSource>().folder();
    if (folder.empty())
        folder = formatString("DAYMARK_HOME/%@", CalendarSource::folderName);
    return formatString(L("No device calendars in %@"), folder);
}

CGFloat ImportEKEventViewController::tableViewHeightForHeaderInSection(UITableView&, int)
{
    return kHeaderHeight;
}

std::shared_ptr<UIView> ImportEKEventViewController::tableViewViewForHeaderInSection(UITableView&, int section)
{
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    header->setBackgroundColor(UIColor::clearColor());
    // The import section gets no key, so its header is an empty clear view that only keeps a gap
    // above the row.
    const char* key = section == kRangeSection ? "Please select date range"
        : section == kCalendarSection          ? "Please select system calendar"
                                               : nullptr;
    if (key)
        header->addSubview(label(CGRectMake(10, 0, 300, kHeaderHeight), UIFont::boldSystemFontOfSize(16),
            ImportEKEventDescViewController::descriptionTextColor(), L(key)));
    return header;
}

std::string ImportEKEventViewController::rangeText(NSDate date) const
{
    std::string lunar;
    auto* app = DaymarkAppDelegate::shared();
    std::optional<LunarDate> lunarDate;
    // The app's lunar calendar is used when there is one; otherwise a temporary one does the
    // calculation, so the row can be drawn without an app delegate. When no lunar date comes back,
    // the middle part of the text stays empty.
    if (app && app->lunarCalendar())
        lunarDate = app->lunarCalendar()->calcLunarDate(date);
    else
        lunarDate = LunarCalendar().calcLunarDate(date);
    if (lunarDate)
        lunar = lunarDate->getLunarMonthDayString();
    return formatString("%@ %@ %@", fullStyleDate(date), lunar, ChineseWeekdayStr(date));
}

std::shared_ptr<UITableViewCell> ImportEKEventViewController::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath)
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Import Cell");
    auto& content = *cell->contentView();
    if (indexPath.section == kImportSection) {
        const std::string title = L("Import");
        if (SkinManager::skinIndex() == SkinManager::Pink) {
            // The button is held by m_importBtn, so its action takes the screen weakly; a shared
            // pointer could keep the two alive through each other.
            std::weak_ptr<UIViewController> weak = weak_from_this();
            m_importBtn = addSkinCellButton(*cell, CGRectMake(0, 0, 320, kRowHeight), title, [weak] {
                if (auto self = std::static_pointer_cast<ImportEKEventViewController>(weak.lock()))
                    self->import();
            });
            return cell;
        }
        m_importBtn = nullptr;
        cell->setBackgroundColor(SkinManager::listViewCellBgColor());
        auto text = label(
            CGRectMake(0, 0, 320, kRowHeight), UIFont::boldSystemFontOfSize(18), SkinManager::mainTextColor(), title);
        text->setTextAlignment(UITextAlignment::Center);
        content.addSubview(text);
        return cell;
    }

    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    if (indexPath.section == kRangeSection) {
        NSDate date = indexPath.row == 0 ? m_startDate : m_endDate;
        auto title = label(CGRectMake(10, 0, 250, kRowHeight), UIFont::boldSystemFontOfSize(16),
            SkinManager::mainTextColor(), rangeText(date));
        title->setAdjustsFontSizeToFitWidth(true);
        content.addSubview(title);
        auto detail = label(CGRectMake(260, 0, 50, kRowHeight), UIFont::boldSystemFontOfSize(14),
            SkinManager::helperTextColor(), L(indexPath.row == 0 ? "Start" : "End"));
        detail->setTextAlignment(UITextAlignment::Right);
        content.addSubview(detail);
        return cell;
    }
    if (indexPath.section == kCalendarSection && m_calendars.empty()) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        auto text = label(CGRectMake(10, 5, 300, kNoCalendarsRowHeight - 10), UIFont::systemFontOfSize(15),
            SkinManager::mainTextColor(), noCalendarsText());
        text->setNumberOfLines(0);
        text->setLineBreakMode(UILineBreakMode::CharacterWrap);
        content.addSubview(text);
        return cell;
    }
    // Only calendar rows are left to build here; a row beyond the list gets a bare cell instead of
    // a read past its end.
    const auto index = static_cast<std::size_t>(indexPath.row);
    if (indexPath.section != kCalendarSection || index >= m_calendars.size())
        return cell;
    // A calendar whose file did not read whole says so under its title:
    // only its whole events are read.
    const std::string damage = LocalCalendarManager::damageText(*m_calendars[index]);
    // The title of an undamaged calendar takes the full row height. With a damage note it shrinks
    // to the band from 3 to 29 points, and the note takes 28 to 48 below it.
    auto title = label(damage.empty() ? CGRectMake(10, 0, 260, kRowHeight) : CGRectMake(10, 3, 260, 26),
        UIFont::boldSystemFontOfSize(16), SkinManager::mainTextColor(), m_calendars[index]->title);
    content.addSubview(title);
    if (!damage.empty()) {
        // The note ends at 10 + 265 = 275, 5 points short of the check mark at 280. Its colour is
        // worked out against the ground of this very row.
        auto note = label(CGRectMake(10, 28, 265, 20), UIFont::systemFontOfSize(11),
            readableTextColor(SkinManager::helperTextColor(), *rowGroundColor(indexPath.row)), damage);
        note->setAdjustsFontSizeToFitWidth(true);
        note->setTag(kDamageNoteTag);
        LocalCalendarManager::fitDamageNote(*title, *note, *m_calendars[index]);
        content.addSubview(note);
    }
    auto check = std::make_shared<UIImageView>(CGRectMake(280, 15, 20, 20));
    check->setImage(SkinManager::checkmarkIconImage());
    check->setTag(kCheckMarkTag);
    // The check mark is built for unchosen calendars too, only hidden, so toggleCalendar can find
    // it by its tag and flip it without building the cell anew.
    check->setHidden(!m_chosen[index]);
    content.addSubview(check);
    return cell;
}

void ImportEKEventViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    switch (indexPath.section) {
    case kRangeSection:
        openDatePicker(indexPath.row);
        break;
    case kCalendarSection:
        toggleCalendar(static_cast<std::size_t>(indexPath.row));
        break;
    case kImportSection:
        // In Pink the button inside the row starts the import; starting it here as well could
        // store the events twice for one tap.
        if (SkinManager::skinIndex() != SkinManager::Pink)
            import();
        break;
    default:
        break;
    }
}

void ImportEKEventViewController::openDatePicker(std::int32_t row)
{
    // An open picker goes first, so at most one can report to this screen.
    hidePicker();
    auto picker = TimePickerView::loadFromNib(view()->bounds());
    picker->setDelegate(this);
    // The row number serves as the picker's type: 0 edits the start, 1 the end. confirmDatePicker
    // reads it back to know which date was picked.
    picker->setType(row);
    picker->customInit();
    picker->datePicker()->setDate(row == 0 ? m_startDate : m_endDate);
    view()->addSubview(picker);
    picker->animationShowPicker();
    m_timePickerVw = picker;
}

void ImportEKEventViewController::confirmDatePicker(TimePickerView& picker)
{
    NSDate picked = picker.datePicker()->date();
    // The date being edited gives way, not the other one. With an end of 10 March, picking 15
    // March as the start gives 10 March; with a start of 5 March, picking 1 March as the end gives
    // 5 March. The range can shrink to a single moment but cannot turn round.
    if (picker.type() == 0) {
        m_startDate = picked;
        if (m_startDate > m_endDate)
            m_startDate = m_endDate;
    } else {
        m_endDate = picked;
        if (m_startDate > m_endDate)
            m_endDate = m_startDate;
    }
    // The range cells are built from the two dates, so they are reloaded once both are settled.
    // hidePicker comes last because it lets go of m_timePickerVw, which is normally the picker
    // passed in by reference.
    navTableVw()->reloadSections({ kRangeSection }, UITableViewRowAnimation::None);
    hidePicker();
}

void ImportEKEventViewController::hidePicker()
{
    if (!m_timePickerVw)
        return;
    // The picker slides away and leaves the view by itself.
    m_timePickerVw->cancel();
    // The picker may still be sliding away in the view after this, so it must not go on calling
    // this screen.
    m_timePickerVw->setDelegate(nullptr);
    m_timePickerVw = nullptr;
}

void ImportEKEventViewController::toggleCalendar(std::size_t index)
{
    // This also turns away a tap on the single row that explains an empty list, since m_chosen is
    // empty then.
    if (index >= m_chosen.size())
        return;
    m_chosen[index] = !m_chosen[index];
    // The check mark is changed in place when the row has a cell. A row without one needs nothing
    // more: m_chosen holds the new state, and the cell takes it up when it is built.
    auto cell
        = navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<int>(index), kCalendarSection));
    if (auto check = cell ? cell->viewWithTag(kCheckMarkTag) : nullptr)
        check->setHidden(!m_chosen[index]);
}

void ImportEKEventViewController::showAlert(const std::string& title, const std::string& message)
{
    m_shownAlert = UIAlertView::initWithTitle(title, message, nullptr, L("Confirm"));
    m_shownAlert->show();
}

void ImportEKEventViewController::import()
{
    std::vector<std::shared_ptr<EKCalendar>> chosen;
    for (std::size_t i = 0; i < m_calendars.size(); ++i) {
        if (m_chosen[i])
            chosen.push_back(m_calendars[i]);
    }
    // This is asked before the empty choice: with no calendars the choice is empty as well, and
    // the user would be told to select something that is not there.
    if (m_calendars.empty()) {
        showAlert(L("Warning"), noCalendarsText());
        return;
    }
    if (chosen.empty()) {
        showAlert(L("Warning"), L("Please select one calendar at least"));
        return;
    }
    // Every event would go into the first calendar of the store; with none
    // there is nowhere to put them, and nothing is read or written.
    if (!EKEventManager::targetCalendar()) {
        showAlert(L("Warning"), L("No calendar to import into"));
        return;
    }
    // The panel comes up only after the checks have passed, because the early returns above do not
    // close it. From here on importThread is what closes it.
    showProgressView();
    // The device calendars' files are read (apart, by the reader) and their
    // events collected on the import's own thread: the window goes on while
    // a large file is read.
    auto self = std::static_pointer_cast<ImportEKEventViewController>(shared_from_this());
    // The thread gets its own copies of the choice and the dates, so later changes on the screen
    // do not reach a running import. The shared self keeps the screen alive until the work is
    // done, even if the user leaves it.
    NSThread::detachNewThread(
        [self, chosen = std::move(chosen), startDate = m_startDate, endDate = m_endDate] {
            // The query begins one second before the range, at 23:59:59 for a start of 00:00:00;
            // events that merely end at the start are sorted out in the loop below.
            auto predicate = self->m_eventStore->predicateForEventsWithStartDate(
                startDate.dateByAddingTimeInterval(-1), endDate, chosen);
            // The import reads every event of its range, not a view's share
            // of it; what even its own limit leaves out is said in the result.
            predicate.occurrenceLimit = EKPredicate::kMaximumOccurrences;
            predicate.walkBudget = EKPredicate::kImportWalkBudget;
            predicate.seriesEnds = true;
            std::size_t leftOut = 0;
            std::size_t cutShort = 0;
            std::vector<std::shared_ptr<EKEvent>> events;
            // For a range starting at 00:00, an event from 23:00 to 00:00 is skipped and one from
            // 00:00 to 00:00 stays. The call also fills leftOut and cutShort, which end up in the
            // result message.
            for (auto& event : self->m_eventStore->eventsMatchingPredicate(predicate, &leftOut, &cutShort)) {
                // Ended exactly as the range begins: not in the range, unless
                // it also takes no time there.
                if (event->endDate == startDate && event->startDate != startDate)
                    continue;
                events.push_back(std::move(event));
            }
            // The events that the chosen calendars' damaged files did not
            // give are said in the result too (the list, read again, holds
            // what the reader found).
            (void)self->m_eventStore->calendars();
            std::size_t unread = 0;
            std::vector<std::string> notRead;
            // Only the chosen calendars count: two with 3 and 0 unread events give 3. One marked
            // unread is also noted by title, so the result can name it.
            for (const auto& calendar : chosen) {
                unread += calendar->unreadEventCount;
                if (calendar->unread)
                    notRead.push_back(calendar->title);
            }
            // These members carry the figures to importThread, which takes only the events and
            // leftOut as arguments, so they must be set before that call.
            self->m_unreadInFiles = unread;
            self->m_calendarsNotRead = std::move(notRead);
            self->m_cutShort = cutShort;
            self->importThread(events, leftOut);
        },
        "import device events");
}

void ImportEKEventViewController::showProgressView()
{
    m_progressView = UISyncAlertView::initWithLabel("正在导入");
    m_progressView->show();
}

void ImportEKEventViewController::dismissProgressView()
{
    // With no panel up there is nothing to close, so a repeated call does no harm.
    if (!m_progressView)
        return;
    m_progressView->dismissWithClickedButtonIndex(0, true);
    m_progressView = nullptr;
}

void ImportEKEventViewController::dismissProgressViewInMainThread()
{
    auto self = std::static_pointer_cast<ImportEKEventViewController>(shared_from_this());
    performOnMainThread([self] { self->dismissProgressView(); }, true);
}

void ImportEKEventViewController::importThread(const std::vector<std::shared_ptr<EKEvent>>& events, std::size_t leftOut)
{
    int simplified = 0;
    int read = 0;
    int refused = 0;
    // The return value is the number reported as imported; the other three figures come back
    // through the pointers.
    const int count = EKEventManager::importEKEvents(events, &simplified, &read, &refused);
    dismissProgressViewInMainThread();
    auto self = std::static_pointer_cast<ImportEKEventViewController>(shared_from_this());
    const std::size_t unreadInFiles = m_unreadInFiles;
    const std::size_t cutShort = m_cutShort;
    // The block owns what it reports: the figures are copied, so a later import that rewrites the
    // members cannot change this message, and self keeps the screen alive until the block has run.
    performOnMainThread(
        [self, count, simplified, read, refused, leftOut, unreadInFiles, cutShort, notRead = m_calendarsNotRead] {
            // The first two lines are there for every result, the others only when their count is
            // above zero. With 12 stored, 13 read, 1 refused and the rest zero, the message has
            // three lines.
            std::string message = formatString(L("Success import %d items"), count);
            // What was read is said beside what was stored: an event the store
            // refused is not lost without a word.
            message += "\n" + formatString(L("Read %d items"), read);
            // What the store refused (a full disk) is said with what to do.
            if (refused > 0)
                message += "\n" + formatString(L("%d items could not be stored"), refused);
            if (unreadInFiles > 0) {
                // The format takes an int while the count is a size_t, so it is capped first:
                // 3,000,000,000 would show as 2,147,483,647.
                message += "\n"
                    + formatString(L("Damaged files left %d items unread"),
                        static_cast<int>(std::min<std::size_t>(unreadInFiles, INT32_MAX)));
            }
            // A calendar whose file could not be read gave nothing: its rows
            // say so, and so does the result, rather than a count that
            // looks whole.
            if (!notRead.empty()) {
                // The mark goes between titles only: A and B give "A、B", shown with the count 2.
                std::string titles;
                for (const auto& title : notRead)
                    titles += (titles.empty() ? "" : "、") + title;
                message += "\n"
                    + formatString(L("%d chosen calendars could not be read (%@), their events not imported"),
                        static_cast<int>(notRead.size()), titles);
            }
            // Rules a schedule cannot hold whole are not simplified silently.
            if (simplified > 0)
                message += "\n" + formatString(L("Simplified import %d items"), simplified);
            // Repeats worked out only up to the steps a walk may take.
            if (cutShort > 0) {
                message += "\n"
                    + formatString(L("Repeats of %d items worked out only to %d steps"),
                        static_cast<int>(std::min<std::size_t>(cutShort, INT32_MAX)), EKPredicate::kMaximumSteps);
            }
            if (leftOut > 0) {
                message += "\n"
                    + formatString(L("Range holds more than %d occurrences, %d items not read whole"),
                        static_cast<int>(EKPredicate::kMaximumOccurrences), static_cast<int>(leftOut));
            }
            self->showAlert(L("Import calendar result"), message);
            // The reload flags are set before the notifications go out, so an observer that runs
            // during the post already finds them. The notifications are sent even without an app
            // delegate.
            if (auto* app = DaymarkAppDelegate::shared()) {
                app->setShouldReloadListView(true);
                app->setShouldReloadMonthView(true);
            }
            auto& center = NSNotificationCenter::defaultCenter();
            for (const char* name : { "refreshListView", "refreshMonthView", "refreshDayView", "refreshWeekView" })
                center.postNotificationName(name);
        },
        false);
}

}
