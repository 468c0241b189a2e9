#pragma once

#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/ui/UISearchBar.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class Note;
class NotebookItemCell;

// The search of schedules and notes: a search bar, the kinds on the left
// (all, schedules, notes) and the results on the right. The search runs on
// the search key and again whenever the screen comes back with text (after
// an editor closed), never while typing. A result opens the schedule editor
// or the note editor on it. Registered as "SearchViewController"; the
// search plug-in opens it.
class SearchViewController : public UINavViewController, public UISearchBarDelegate {
public:
    static constexpr const char* kClassName = "SearchViewController";
    static constexpr std::int32_t kLeftTabTag = 101;
    static constexpr std::int32_t kRightMainTag = 102;
    // On a result cell's content: the strike through a done note's title.
    static constexpr std::int32_t kStrikeTag = 1201;
    static constexpr CGFloat kTabRowHeight = 58;
    static constexpr CGFloat kResultRowHeight = 44;
    static constexpr CGRect kSearchBarFrame { { 0, 48 }, { 320, 44 } };
    static constexpr CGRect kLeftTabFrame { { 0, 92 }, { 70, 368 } };
    static constexpr CGRect kRightMainFrame { { 70, 92 }, { 250, 368 } };
    enum Tab : std::int32_t { AllTab = 0, ScheduleTab = 1, NoteTab = 2 };

    SearchViewController() = default;
    ~SearchViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The first showing puts the caret in the search field: the screen
    // is opened to type into it. A return from an editor leaves the
    // results in view.
    void viewDidAppear(bool animated) override;

    const std::shared_ptr<UISearchBar>& searchContentBar() const { return m_searchContentBar; }
    const std::shared_ptr<UITableView>& leftTabView() const { return m_leftTabView; }
    const std::shared_ptr<UITableView>& rightMainTableView() const { return m_rightMainTableView; }
    std::int32_t selectedTab() const { return m_selectedTab; }
    // Absent until the first search.
    const std::optional<ScheduleList>& scheduleResultArray() const { return m_scheduleResultArray; }
    const std::optional<NoteList>& noteResultArray() const { return m_noteResultArray; }

    void doSearch();

    // The text shown under a note's title for a deadline, from `now`'s day;
    // `overdue` tells the caller to draw it red.
    static std::string deadlineText(NSDate deadline, NSDate now, bool& overdue);
    // The start a found schedule is dated by: of a repeating one, the
    // first occurrence on `now`'s day or later, else (a series that has
    // ended) its last one; of any other, its own start. `occurrences`
    // gives a schedule's occurrence starts between two instants.
    using OccurrenceStarts = std::function<std::vector<NSDate>(const Schedule&, NSDate from, NSDate to)>;
    static std::optional<NSDate> shownStart(const Schedule& schedule, NSDate now, const OccurrenceStarts& occurrences);
    // The day and time (or "全天") under a found schedule's title.
    static std::string shownTimeText(const Schedule& schedule, std::optional<NSDate> start);

    void searchBarSearchButtonClicked(UISearchBar& searchBar) override;
    void searchBarCancelButtonClicked(UISearchBar& searchBar) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::size_t scheduleCount() const { return m_scheduleResultArray ? m_scheduleResultArray->size() : 0; }
    std::size_t noteCount() const { return m_noteResultArray ? m_noteResultArray->size() : 0; }
    std::shared_ptr<UITableViewCell> tabCell(UITableView& tableView, int row);
    std::shared_ptr<UITableViewCell> resultCell(UITableView& tableView, int row);
    void fillSchedule(NotebookItemCell& cell, const Schedule& schedule, std::optional<NSDate> start);
    void fillNote(NotebookItemCell& cell, const Note& note);
    void openSchedule(std::shared_ptr<Schedule> schedule);
    void openNote(std::shared_ptr<Note> note);
    std::shared_ptr<UITableView> makeTable(const CGRect& frame, std::int32_t tag);

    std::shared_ptr<UISearchBar> m_searchContentBar;
    std::shared_ptr<UITableView> m_leftTabView;
    std::shared_ptr<UITableView> m_rightMainTableView;
    std::int32_t m_selectedTab { AllTab };
    std::optional<ScheduleList> m_scheduleResultArray;
    std::optional<NoteList> m_noteResultArray;
    // Beside scheduleResultArray: each hit's start as shownStart gives it.
    std::vector<std::optional<NSDate>> m_scheduleShownStarts;
    bool m_focusOnAppear { true };
};

}
