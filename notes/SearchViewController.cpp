/*
 * Searches schedules and notes for one keyword and lists the hits beside three tabs. doSearch
 * fills the state that the rest reads (the schedules, the start to show for each of them, and the
 * notes) and then reloads the right table. The tabs only choose which part of that state is
 * counted, drawn and opened, so changing tabs runs no query. Where both kinds are listed,
 * schedules come first, and drawing and tapping must split the row number in the same way. A
 * tapped hit opens its editor modally, and the search runs again on return if the bar holds text.
 */
#include "notes/SearchViewController.h"

#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "notes/AddNoteViewController.h"
#include "notes/NoteManager.h"
#include "notes/NotebookFolderCell.h"
#include "notes/NotebookItemCell.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/CalendarIcon.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"
#include "views/ScheduleEditorScreen.h"

#include <algorithm>
#include <string_view>

namespace daymark {

namespace {

std::shared_ptr<UIColor> doneGrey() { return UIColor::colorWithRed(168 / 255.0, 168 / 255.0, 168 / 255.0, 1); }

// A deadline stored as 0 seconds since 1970 counts as none.
bool hasDeadline(const Note& note) { return note.deadline && note.deadline->timeIntervalSince1970() != 0; }

// The chosen tab's mark is a translucent tint: the ground its title lies on
// is the mark's middle laid over the page where the page is darkest.
UIColor markGround(const UIImage& mark)
{
    const auto page = darkestOf(*SkinManager::searchBgColor());
    // An image without pixels has no middle to sample, so the page alone is the ground.
    if (mark.pixelWidth() <= 0 || mark.pixelHeight() <= 0)
        return UIColor(page);
    const auto tint = mark.colorAtPixel(mark.pixelWidth() / 2, mark.pixelHeight() / 2);
    // Plain alpha blending for each channel: a tint of 0.8 with alpha 0.25 over a page of 0.4
    // gives 0.2 + 0.3 = 0.5. The result is opaque, so it can be compared with a text colour.
    auto over = [&](CGFloat top, CGFloat below) { return top * tint.alpha + below * (1 - tint.alpha); };
    return UIColor(
        UIColor::Components { over(tint.red, page.red), over(tint.green, page.green), over(tint.blue, page.blue), 1 });
}

}

SearchViewController::~SearchViewController()
{
    if (m_searchContentBar)
        m_searchContentBar->setDelegate(nullptr);
    // Both tables are null when the view was never loaded.
    for (const auto& table : { m_leftTabView, m_rightMainTableView }) {
        if (table) {
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
    }
}

void SearchViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<SearchViewController>(); });
}

std::shared_ptr<UITableView> SearchViewController::makeTable(const CGRect& frame, std::int32_t tag)
{
    auto table = std::make_shared<UITableView>(frame, UITableViewStyle::Plain);
    // This screen is source and delegate of both tables, and the callbacks tell them apart by this
    // tag alone. It is set before the source, so that no callback can come without it.
    table->setTag(tag);
    table->setBackgroundColor(UIColor::clearColor());
    table->setDataSource(this);
    table->setDelegate(this);
    view()->addSubview(table);
    return table;
}

void SearchViewController::loadView()
{
    setView(std::make_shared<UIView>(CGRectMake(0, 0, 320, 460)));
    m_searchContentBar = std::make_shared<UISearchBar>(kSearchBarFrame);
    m_searchContentBar->setShowsCancelButton(true);
    m_searchContentBar->setPlaceholder(L("Search schedules and notes"));
    m_searchContentBar->setDelegate(this);
    view()->addSubview(m_searchContentBar);
    m_leftTabView = makeTable(kLeftTabFrame, kLeftTabTag);
    m_leftTabView->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    m_rightMainTableView = makeTable(kRightMainFrame, kRightMainTag);
}

void SearchViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Search"));
    view()->setBackgroundColor(SkinManager::searchBgColor());
}

void SearchViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    m_searchContentBar->setTintColor(SkinManager::searchBarBgColor());
    // What an editor changed shows when the user comes back.
    if (!m_searchContentBar->text().empty())
        doSearch();
}

void SearchViewController::viewDidAppear(bool animated)
{
    UINavViewController::viewDidAppear(animated);
    // The flag is cleared only once the bar has really taken the keyboard, so a failed try is
    // repeated at the next appearance. After that, coming back from an editor leaves the keyboard
    // down.
    if (m_focusOnAppear && m_searchContentBar->becomeFirstResponder())
        m_focusOnAppear = false;
}

void SearchViewController::doSearch()
{
    const std::string keyword = m_searchContentBar->text();
    auto* app = DaymarkAppDelegate::shared();
    auto calendars = app ? app->calendarManager() : nullptr;
    auto notes = app ? app->noteManager() : nullptr;
    // Without the application or its manager the result becomes an empty list, so no hits of the
    // previous keyword stay behind.
    m_scheduleResultArray = calendars ? calendars->searchScheduleByKeyword(keyword) : ScheduleList {};
    // Runs parallel to m_scheduleResultArray: refilled below in the same order, with one entry for
    // each schedule even when it has no start, so that one index serves both.
    m_scheduleShownStarts.clear();
    if (calendars) {
        // Taken once, so that all schedules of this search are judged against the same moment.
        const NSDate now = NSDate::date();
        // shownStart reaches the calendar only through this function, which hands over start times
        // and drops occurrences that have none.
        const OccurrenceStarts occurrences = [calendars](const Schedule& schedule, NSDate from, NSDate to) {
            std::vector<NSDate> starts;
            for (const auto& occurrence : calendars->findInstanceOfSchedule(schedule.ID, from, to))
                if (occurrence && occurrence->startTime)
                    starts.push_back(*occurrence->startTime);
            return starts;
        };
        for (const auto& schedule : *m_scheduleResultArray) {
            calendars->setScheduleProperties(schedule);
            m_scheduleShownStarts.push_back(shownStart(*schedule, now, occurrences));
        }
    }
    m_noteResultArray = notes ? notes->searchNoteByKeyword(keyword) : NoteList {};
    // Comes last, when the schedules, their starts and the notes all belong to the new keyword.
    m_rightMainTableView->reloadData();
}

void SearchViewController::searchBarSearchButtonClicked(UISearchBar& searchBar)
{
    doSearch();
    searchBar.resignFirstResponder();
}

// Cancel only puts the keyboard away; the text and the results stay.
void SearchViewController::searchBarCancelButtonClicked(UISearchBar& searchBar) { searchBar.resignFirstResponder(); }

// Works out the due text from whole calendar days, so a deadline earlier today is still "Today"
// and not overdue. From 30 December 2024, a deadline on 2 January 2025 gives days = 3, and the
// date carries its year because the years differ. One of two days ago gives -2, sets `overdue` and
// prints 2.
std::string SearchViewController::deadlineText(NSDate deadline, NSDate now, bool& overdue)
{
    // Calendar days: a 23-hour day of a daylight-saving change is a whole one.
    const int days = differenceInDaysTo(getDatePart(now), getDatePart(deadline));
    const CFGregorianDate due = getGregorianDate(deadline);
    const std::string date = due.year == getGregorianDate(now).year
        ? formatString("（%d.%d）", int(due.month), int(due.day))
        : formatString("（%ld.%d.%d）", long(due.year), int(due.month), int(due.day));
    overdue = days < 0;
    if (overdue)
        return formatString(L("Overdue %d days"), int(-days)) + date;
    std::string when = days == 0 ? L("Today") : days == 1 ? L("Tomorrow") : formatString(L("%d Day after"), int(days));
    return when + L("stop") + date;
}

// Picks the one start that a hit shows: the earliest occurrence from today on, else the latest
// past one, else the schedule's own start. None is returned only for a schedule without a start.
std::optional<NSDate> SearchViewController::shownStart(
    const Schedule& schedule, NSDate now, const OccurrenceStarts& occurrences)
{
    // Stored as 0 or -1, a schedule has one occurrence: its own start (an
    // all-day one's date here, whichever zone its stored start is of).
    if (!schedule.startTime)
        return std::nullopt;
    const NSDate ownStart
        = schedule.allDayEvent ? allDayTimeInDeviceZone(*schedule.startTime, schedule.timezone) : *schedule.startTime;
    if (schedule.repeatType == Schedule::kRepeatNone || schedule.repeatType == Schedule::kRepeatSpan || !occurrences)
        return ownStart;
    // Windows that widen, so that a daily series reads a month and a
    // lunar-yearly one (whose leap month may come once in many years) is
    // still found; a rule that cannot be expanded shows its own start.
    static constexpr double kDay = 24 * 3600;
    static constexpr double kWindows[] = { 35 * kDay, 400 * kDay, 20 * 366 * kDay };
    // Counting from midnight rather than from `now` keeps an occurrence of this morning as today's
    // hit.
    const NSDate today = getDatePart(now);
    // The shortest window that finds something ends the search: a weekly series is normally
    // answered within 35 days, a yearly one within 400. The range begins at the later of today and
    // the series' own first day, so nothing before the series is asked for.
    for (double window : kWindows) {
        const auto ahead = occurrences(schedule, std::max(today, getDatePart(ownStart)),
            today.dateByAddingTimeInterval(window));
        // The smallest is looked for, so the occurrences may come in any order.
        if (!ahead.empty())
            return *std::min_element(ahead.begin(), ahead.end());
    }
    // Reached when nothing lies ahead, as for a series that has ended. The windows now widen into
    // the past and stop one second before today's midnight, where the search ahead began.
    for (double window : kWindows) {
        const NSDate from = today.dateByAddingTimeInterval(-window);
        const auto behind = occurrences(schedule, from, today.dateByAddingTimeInterval(-1));
        if (!behind.empty())
            return *std::max_element(behind.begin(), behind.end());
    }
    return ownStart;
}

std::string SearchViewController::shownTimeText(const Schedule& schedule, std::optional<NSDate> start)
{
    // The chosen start wins, then the schedule's own; a default date stands in when there is
    // neither, so there is always a value to format.
    const NSDate shown = start.value_or(schedule.startTime.value_or(NSDate()));
    if (schedule.isAllDayEvent())
        return fullStyleDate(shown) + " 全天";
    const DateInformation time = dateInformation(shown);
    // Hour and minute are padded to two digits: 9 and 5 print as 09:05.
    return formatString("%@ %02d:%02d", fullStyleDate(shown), int(time.hour), int(time.minute));
}

// ---- Tables ----------------------------------------------------------------------

int SearchViewController::tableViewNumberOfRowsInSection(UITableView& tableView, int)
{
    if (tableView.tag() == kLeftTabTag)
        return 3;
    if (tableView.tag() != kRightMainTag)
        return 0;
    switch (m_selectedTab) {
    case ScheduleTab:
        return int(scheduleCount());
    case NoteTab:
        return int(noteCount());
    default:
        return int(scheduleCount() + noteCount());
    }
}

CGFloat SearchViewController::tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath&)
{
    if (tableView.tag() == kLeftTabTag)
        return kTabRowHeight;
    return tableView.tag() == kRightMainTag ? kResultRowHeight : 0;
}

std::shared_ptr<UITableViewCell> SearchViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    if (tableView.tag() == kLeftTabTag)
        return tabCell(tableView, indexPath.row);
    if (tableView.tag() == kRightMainTag)
        return resultCell(tableView, indexPath.row);
    return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
}

std::shared_ptr<UITableViewCell> SearchViewController::tabCell(UITableView& tableView, int row)
{
    auto cell = std::dynamic_pointer_cast<NotebookFolderCell>(
        tableView.dequeueReusableCellWithIdentifier(NotebookFolderCell::kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<NotebookFolderCell>();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    // A row's number is also its tab's value in m_selectedTab, so these titles and the images
    // below must keep the order of the tab constants.
    static constexpr const char* titles[] = { "All", "Schedule", "Note" };
    const auto images = { SkinManager::searchTypeAllImg(), SkinManager::searchTypeScheduleImg(),
        SkinManager::searchTypeNoteImg() };
    // A row outside 0 to 2 falls back to the first entry instead of reading past the arrays.
    const int index = row >= 0 && row < 3 ? row : 0;
    cell->titleLabel()->setText(L(titles[index]));
    cell->titleLabel()->setTextColor(SkinManager::mainTextColor());
    // An initializer list has no index operator, hence the step from begin().
    cell->iconView()->setImage(*(images.begin() + index));
    // Both branches set the background, because a reused cell may still carry the mark of the tab
    // chosen before.
    if (row == m_selectedTab) {
        auto mark = SkinManager::searchTypeSeletedImg();
        cell->setBackgroundView(std::make_shared<UIImageView>(mark));
        if (mark)
            cell->titleLabel()->setTextColor(readableTextColor(SkinManager::mainTextColor(), markGround(*mark)));
    } else
        cell->setBackgroundView(nullptr);
    return cell;
}

std::shared_ptr<UITableViewCell> SearchViewController::resultCell(UITableView& tableView, int row)
{
    auto cell = std::dynamic_pointer_cast<NotebookItemCell>(
        tableView.dequeueReusableCellWithIdentifier(NotebookItemCell::kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<NotebookItemCell>();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Gray);
    // A reused cell may carry a done note's look.
    while (auto strike = cell->contentView()->viewWithTag(kStrikeTag))
        strike->removeFromSuperview();
    // Both colours are set on every pass, because fillNote changes them only for done and overdue
    // notes and the cell may have shown one.
    cell->titleLabel()->setTextColor(SkinManager::scheduleTextColor());
    cell->timeLabel()->setTextColor(SkinManager::helperTextColor());
    // Checked before the cast, which would turn -1 into a huge index.
    if (row < 0)
        return cell;
    const auto r = static_cast<std::size_t>(row);
    // On the note tab the schedules count as 0, so notes start at row 0. With 4 schedules and 3
    // notes, row 5 of the "All" tab is note 5 - 4 = 1, which the "Note" tab shows in row 1.
    // Testing r < schedules first keeps the unsigned subtraction from wrapping.
    const std::size_t schedules = m_selectedTab == NoteTab ? 0 : scheduleCount();
    if (r < schedules)
        fillSchedule(*cell, *(*m_scheduleResultArray)[r], r < m_scheduleShownStarts.size() ? m_scheduleShownStarts[r] : std::nullopt);
    else if (m_selectedTab != ScheduleTab && r - schedules < noteCount())
        fillNote(*cell, *(*m_noteResultArray)[r - schedules]);
    return cell;
}

void SearchViewController::fillSchedule(NotebookItemCell& cell, const Schedule& schedule, std::optional<NSDate> start)
{
    cell.titleLabel()->setText(schedule.title.value_or(""));
    // Hits come from any day: each names its day before the time, as the
    // editor's date line does.
    cell.timeLabel()->setText(shownTimeText(schedule, start));
    // The cell may have shown a note before, so the icon is hidden as well as the marker shown;
    // fillNote does the reverse.
    cell.iconView()->setHidden(true);
    cell.scheduleColorView()->setHidden(false);
    cell.scheduleColorView()->setCalendarColor(colorWithHexString(schedule.color.value_or("")));
    cell.scheduleColorView()->setNeedsDisplay();
}

void SearchViewController::fillNote(NotebookItemCell& cell, const Note& note)
{
    const std::string title = note.title.value_or("");
    cell.titleLabel()->setText(title);
    cell.scheduleColorView()->setHidden(true);
    cell.iconView()->setHidden(false);
    // The order of the tests is the order of precedence: an important note with a deadline shows
    // the deadline, not the star.
    if (hasDeadline(note)) {
        bool overdue = false;
        cell.iconView()->setImage(UIImage::imageNamed("note_deadline_small.png"));
        cell.timeLabel()->setText(deadlineText(*note.deadline, NSDate::date(), overdue));
        if (overdue)
            cell.timeLabel()->setTextColor(UIColor::redColor());
    } else if (note.priority == 1) {
        // The star depends on the chosen tab, so these cells have to be filled again when the tab
        // changes, which the reload on a tab tap does.
        cell.iconView()->setImage(
            UIImage::imageNamed(m_selectedTab == NoteTab ? "note_star_small.png" : "note_star_normal.png"));
        cell.timeLabel()->setText(L("Important note"));
    } else {
        cell.iconView()->setImage(SkinManager::noteStarUnselectImg());
        cell.timeLabel()->setText(L("Note"));
    }
    // Independent of the branches above: a done note that is overdue keeps its red due text below
    // the grey, struck title.
    if (note.state == 1) {
        cell.titleLabel()->setTextColor(doneGrey());
        // Measured in the font that NotebookItemCell gives the title, so the line fits the text. A
        // title 100 wide lies from 4 to 104, and the line from 2 to 106.
        const CGFloat width = sizeWithFont(title, *UIFont::boldSystemFontOfSize(16), CGSizeMake(260, 32)).width;
        auto strike = std::make_shared<UIImageView>(UIImage::imageNamed("complete_line.png"));
        strike->setFrame(CGRectMake(2, 12, width + 4, 2));
        // The tag is how resultCell finds the line and removes it when the cell is reused.
        strike->setTag(kStrikeTag);
        cell.contentView()->addSubview(strike);
    }
}

void SearchViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (tableView.tag() == kLeftTabTag) {
        if (indexPath.row >= 0 && indexPath.row < 3)
            m_selectedTab = indexPath.row;
        // The tabs reload too, so that the mark moves to the chosen one.
        m_leftTabView->reloadData();
        m_rightMainTableView->reloadData();
        return;
    }
    if (tableView.tag() != kRightMainTag || indexPath.row < 0)
        return;
    tableView.deselectRowAtIndexPath(indexPath, true);
    const auto r = static_cast<std::size_t>(indexPath.row);
    const std::size_t schedules = m_selectedTab == NoteTab ? 0 : scheduleCount();
    if (r < schedules)
        openSchedule((*m_scheduleResultArray)[r]);
    else if (m_selectedTab != ScheduleTab && r - schedules < noteCount())
        openNote((*m_noteResultArray)[r - schedules]);
}

void SearchViewController::openSchedule(std::shared_ptr<Schedule> schedule)
{
    auto screen = makeScheduleEditorScreen();
    if (!screen)
        return;
    // A cast by reference throws std::bad_cast if the screen is of another kind; only a null
    // screen is passed over quietly.
    dynamic_cast<ScheduleEditorScreen&>(*screen).setSchedule(std::move(schedule));
    presentModalViewController(UINavigationController::initWithRootViewController(screen), true);
}

void SearchViewController::openNote(std::shared_ptr<Note> note)
{
    auto screen = makeScreenWith<NoteEditorScreen>("AddNoteViewController");
    if (!screen)
        return;
    dynamic_cast<NoteEditorScreen&>(*screen).setNote(std::move(note));
    // Another kind of note editor is presented without a delegate. ScheduleNoteViewSwitcher falls
    // back on this delegate when the editor has no presenting screen.
    if (auto* editor = dynamic_cast<AddNoteViewController*>(screen.get()))
        editor->setDelegate(this);
    // Presented bare, while the schedule editor gets a navigation controller;
    // ScheduleNoteViewSwitcher keeps the same difference.
    presentModalViewController(screen, true);
}

}
