#pragma once

#include "Library/CalendarLib/NoteRecords.h"
#include "platform/foundation/NSDate.h"
#include "shell/UINavViewController.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UILabel;

// The notes plug-in's screen: every note in two foldable sections, open
// notes first and done ones second. A row shows the text, the due day in
// words for an open note, the finish time for a done one and a star for
// an important one; a tap opens the note editor on it, the add button
// opens it on a new note. Registered as "NoteListViewController".
class NoteListViewController : public UINavViewController {
public:
    static constexpr std::int32_t kArrowTag = 81355;
    // The parts of a cell, by tag.
    static constexpr std::int32_t kTitleTag = 1;
    static constexpr std::int32_t kDueTag = 2;
    static constexpr std::int32_t kStrikeTag = 3;
    static constexpr std::int32_t kFinishTag = 4;
    static constexpr std::int32_t kStarTag = 5;
    static constexpr std::int32_t kSeparatorTag = 6;
    static constexpr CGFloat kHeaderHeight = 36;
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kFitWidth = 260;
    static constexpr double kFoldDuration = 0.3;
    static constexpr const char* kCellId = "Note List View Cell";

    NoteListViewController() = default;
    ~NoteListViewController() override;

    static void registerScreen();

    const NoteList& unfinishedNotes() const { return m_unfinishedNotes; }
    const NoteList& finishedNotes() const { return m_finishedNotes; }
    const std::shared_ptr<UIButton>& theNewBtn() const { return m_theNewBtn; }
    const std::shared_ptr<UILabel>& theNewLbl() const { return m_theNewLbl; }
    bool isFolded(int section) const { return section >= 0 && section < 2 && m_folded[section]; }
    // The header of a section as last made by the table.
    std::shared_ptr<UIView> sectionHeader(int section) const;

    // The due text of an open note's deadline, seen at `now`; empty without
    // a deadline. `overdue` tells whether it is shown in red.
    static std::string dueText(NSDate deadline, NSDate now, bool& overdue);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void reload();
    void add();
    void sectionBtnTapped(int section);

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    const NoteList& notesOf(int section) const { return section == 0 ? m_unfinishedNotes : m_finishedNotes; }
    void openEditor(std::shared_ptr<Note> note);
    void fillCell(UITableViewCell& cell, const Note& note, const NSIndexPath& indexPath);

    NoteList m_unfinishedNotes;
    NoteList m_finishedNotes;
    std::shared_ptr<UIButton> m_theNewBtn;
    std::shared_ptr<UILabel> m_theNewLbl;
    std::array<bool, 2> m_folded { false, false };
    int m_lastTappedSection { -1 };
    std::array<std::weak_ptr<UIView>, 2> m_headers;
};

}
