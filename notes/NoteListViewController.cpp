/*
 * Fills a two-section table from two note lists, index 0 for open notes and 1 for done ones.
 * reload() reads both lists from the note manager as the screen is about to appear, and the table
 * callbacks then answer from these lists and from the fold flags, so the state has to change
 * before the table is told to reload. A tap on a section header flips its flag and reloads that
 * section, while a tap on a row or on the add button goes through openEditor(). Headers are
 * remembered weakly, just so that a tap can turn the arrow of the one on screen.
 */
#include "notes/NoteListViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "notes/AddNoteViewController.h"
#include "notes/NoteManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

#include <cmath>
#include <numbers>

namespace daymark {

namespace {

// The top 48 points stay free for the header, whose add button reaches down to y = 44; the table
// ends at 48 + 412 = 460.
constexpr CGRect kTableFrame { { 0, 48 }, { 320, 412 } };

std::shared_ptr<UIColor> doneGrey() { return UIColor::colorWithRed(168 / 255.0, 168 / 255.0, 168 / 255.0, 1); }

// Cell parts pass their own tag; the labels in a section header pass 0, the default tag of a view,
// as nothing looks them up.
std::shared_ptr<UILabel> makeLabel(const CGRect& frame, CGFloat size, std::int32_t tag)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setFont(UIFont::boldSystemFontOfSize(size));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTag(tag);
    return label;
}

}

NoteListViewController::~NoteListViewController()
{
    // The table keeps this controller as its data source and delegate and may be held elsewhere
    // for longer, so both links are cut here. There is no table if the view was not loaded.
    if (auto table = navTableVw()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

void NoteListViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "NoteListViewController", [] { return std::make_shared<NoteListViewController>(); });
}

// Leaves by the first case that fits: no deadline, overdue, today, tomorrow, then a count of days.
// With now on 10 May 2024, a deadline on 12 May gives "5.12（2天后）".
std::string NoteListViewController::dueText(NSDate deadline, NSDate now, bool& overdue)
{
    // Set before the first return, so the caller gets a defined value on each path.
    overdue = false;
    // The epoch stands for "no deadline": NoteManager reads a NULL deadline column as that date,
    // so a loaded note can hold a deadline value without having a real one.
    if (deadline.timeIntervalSince1970() == 0)
        return {};
    CFGregorianDate due = getGregorianDate(deadline);
    // The year is written just when it differs from the current one: seen in May 2024, 3 January
    // 2025 becomes "2025.1.3".
    std::string date = due.year == getGregorianDate(now).year
        ? formatString("%d.%d", int(due.month), int(due.day))
        : formatString("%ld.%d.%d", long(due.year), int(due.month), int(due.day));
    NSDate today = getDatePart(now);
    // Compared with the start of today, not with now: a deadline at 09:00 seen at 15:00 still
    // counts as today.
    if (deadline < today) {
        overdue = true;
        return formatString("%@（%@）", date, L("Overdue"));
    }
    // Calendar days, so that a daylight-saving day never turns tomorrow into today.
    const int days = differenceInDaysTo(today, getDatePart(deadline));
    if (days == 0)
        return formatString("%@（%@）", date, L("Today"));
    if (days == 1)
        return formatString("%@（%@）", date, L("Tomorrow"));
    // Past days, today and tomorrow have returned by now, so the count is 2 or more.
    return formatString("%@（%d天后）", date, int(days));
}

// ---- Screen --------------------------------------------------------------------

void NoteListViewController::loadView()
{
    UINavViewController::loadView();
    auto table = std::make_shared<UITableView>(kTableFrame, UITableViewStyle::Plain);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table->setDataSource(this);
    table->setDelegate(this);
    setNavTableVw(table);
    view()->addSubview(table);

    m_theNewLbl = std::make_shared<UILabel>(CGRectMake(20, 160, 280, 60));
    m_theNewLbl->setText(L("No notes yet, tap + to write one"));
    m_theNewLbl->setTextAlignment(UITextAlignment::Center);
    m_theNewLbl->setNumberOfLines(0);
    m_theNewLbl->setFont(UIFont::systemFontOfSize(15));
    m_theNewLbl->setBackgroundColor(UIColor::clearColor());
    // Stays hidden until reload() knows that both lists are empty, so the hint doesn't show before
    // the notes are read.
    m_theNewLbl->setHidden(true);
    view()->addSubview(m_theNewLbl);
}

void NoteListViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Note items"));
    view()->setBackgroundColor(UIColor::whiteColor());
    if (SkinManager::skinIndex() == 0) {
        if (auto shadow = view()->viewWithTag(shadowViewTag))
            shadow->removeFromSuperview();
    }
    m_theNewBtn = std::make_shared<UIButton>(CGRectMake(275, 4, 40, 40));
    m_theNewBtn->setImage(SkinManager::navAddImage(), UIControlStateNormal);
    m_theNewBtn->setImage(SkinManager::navAddHighlightImage(), UIControlStateHighlighted);
    m_theNewBtn->addTarget(this, [this](UIControl&) { add(); }, UIControlEventTouchUpInside);
    if (auto header = headerVw())
        header->addSubview(m_theNewBtn);
    // The label was made in loadView(), which runs before this method.
    m_theNewLbl->setTextColor(SkinManager::helperTextColor());
}

void NoteListViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    reload();
}

// Without an app delegate or a note manager both lists become empty and the hint is shown in place
// of the table.
void NoteListViewController::reload()
{
    auto* app = DaymarkAppDelegate::shared();
    auto notes = app ? app->noteManager() : nullptr;
    // The old list is still held while the new one is read, so the manager can't write over the
    // notes it points to; they are released by the assignment.
    m_unfinishedNotes = notes ? notes->getAllUnfinishedNotes() : NoteList {};
    m_finishedNotes = notes ? notes->getAllFinishedNotes() : NoteList {};
    bool empty = m_unfinishedNotes.empty() && m_finishedNotes.empty();
    navTableVw()->setHidden(empty);
    m_theNewLbl->setHidden(!empty);
    // Comes last, because the row counts, headers and cells are all built from the two lists set
    // above.
    navTableVw()->reloadData();
}

// A null note means a new one. Nothing happens if no editor screen can be made under the name.
void NoteListViewController::openEditor(std::shared_ptr<Note> note)
{
    auto screen = makeScreenWith<NoteEditorScreen>("AddNoteViewController");
    if (!screen)
        return;
    // For a new note setNote() is skipped and the editor keeps its own starting state.
    if (note)
        dynamic_cast<NoteEditorScreen&>(*screen).setNote(std::move(note));
    // Another screen class registered under this name still gets the note, but no delegate.
    if (auto* editor = dynamic_cast<AddNoteViewController*>(screen.get()))
        editor->setDelegate(this);
    presentModalViewController(screen, true);
    CGRect frame = view()->frame();
    frame.origin.y = 0;
    view()->setFrame(frame);
    view()->bringSubviewToFront(navTableVw().get());
}

void NoteListViewController::add() { openEditor(nullptr); }

// ---- Sections --------------------------------------------------------------------

std::shared_ptr<UIView> NoteListViewController::sectionHeader(int section) const
{
    // The table owns the headers, so the weak pointer may have expired; callers must expect null
    // even for a valid section.
    return section >= 0 && section < 2 ? m_headers[section].lock() : nullptr;
}

void NoteListViewController::sectionBtnTapped(int section)
{
    if (section < 0 || section > 1)
        return;
    m_lastTappedSection = section;
    auto header = sectionHeader(section);
    auto arrow = header ? header->viewWithTag(kArrowTag) : nullptr;
    // The old flag tells what this tap does: a folded section opens. With three notes in it, the
    // flag goes from true to false and the row count from 0 to 3.
    bool unfold = m_folded[section];
    m_folded[section] = !unfold;
    // The closure holds the arrow by shared pointer, so the arrow lives through the animation even
    // if the reload below replaces its header.
    UIView::animateWithDuration(kFoldDuration, [arrow, unfold] {
        if (arrow)
            arrow->setTransform(CGAffineTransformMakeRotation(unfold ? std::numbers::pi / 2 : 0));
    });
    // Needs the flipped flag: the table asks again for the row count, and a newly made header
    // takes its arrow's position from it.
    navTableVw()->reloadSections({ section }, UITableViewRowAnimation::Automatic);
}

int NoteListViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

int NoteListViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // Folding hides rows by reporting none; the notes stay in the list.
    if (section < 0 || section > 1 || m_folded[section])
        return 0;
    return static_cast<int>(notesOf(section).size());
}

CGFloat NoteListViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

CGFloat NoteListViewController::tableViewHeightForHeaderInSection(UITableView&, int) { return kHeaderHeight; }

std::shared_ptr<UIView> NoteListViewController::tableViewViewForHeaderInSection(UITableView&, int section)
{
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 320, kHeaderHeight));
    button->setTag(section);
    button->setBackgroundImage(SkinManager::skinImage("Background/note_list_header_bg.png"), UIControlStateNormal);
    // The section is captured by value, so the tap doesn't depend on the button's tag.
    button->addTarget(this, [this, section](UIControl&) { sectionBtnTapped(section); }, UIControlEventTouchUpInside);

    auto title = makeLabel(CGRectMake(16, 0, 100, kHeaderHeight), 15, 0);
    title->setTextColor(readableTextColor(SkinManager::noteListHeaderViewTextColor()));
    title->setText(section == 0 ? L("Undone notes") : L("Done notes"));
    button->addSubview(title);

    auto count = makeLabel(CGRectMake(245, 8, 35, 20), 12, 0);
    count->setTextAlignment(UITextAlignment::Right);
    count->setTextColor(readableTextColor(SkinManager::noteListHeaderViewTextColor()));
    // Counts the list, not the visible rows, so a folded section still shows its total.
    count->setText(formatString("%d", static_cast<int>(notesOf(section).size())));
    button->addSubview(count);

    auto arrow = std::make_shared<UIImageView>(SkinManager::skinImage("Icon/note_section_accessory.png"));
    arrow->setFrame(CGRectMake(295, 12, 12, 12));
    // Must differ from the button's own tag, 0 or 1, since a look-up by tag tests the view itself
    // before its subviews.
    arrow->setTag(kArrowTag);
    // Same angles as in sectionBtnTapped(): a quarter turn when open, none when folded. A header
    // made anew by a reload thus agrees with the flag.
    if (!isFolded(section))
        arrow->setTransform(CGAffineTransformMakeRotation(std::numbers::pi / 2));
    button->addSubview(arrow);

    if (section >= 0 && section < 2)
        m_headers[section] = button;
    return button;
}

// ---- Cells -----------------------------------------------------------------------

std::shared_ptr<UITableViewCell> NoteListViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellId);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellId);
    auto& content = *cell->contentView();
    // A reused cell still carries the parts of its former row. All are removed, because fillCell()
    // only adds views and would otherwise stack them.
    while (!content.subviews().empty())
        content.subviews().back()->removeFromSuperview();
    const NoteList& notes = notesOf(indexPath.section);
    // A row outside the list leaves the cell blank.
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(notes.size()))
        fillCell(*cell, *notes[static_cast<std::size_t>(indexPath.row)], indexPath);
    return cell;
}

// Expects an empty content view. The title is placed first, then narrowed for a due text or raised
// for a finish time.
void NoteListViewController::fillCell(UITableViewCell& cell, const Note& note, const NSIndexPath& indexPath)
{
    auto& content = *cell.contentView();
    const std::string text = note.title.value_or("");
    auto titleFont = UIFont::boldSystemFontOfSize(16);
    auto smallFont = UIFont::boldSystemFontOfSize(12);

    auto title = makeLabel(CGRectMake(15, 9, kFitWidth, 32), 16, kTitleTag);
    title->setText(text);
    title->setNumberOfLines(0);
    // As many lines as the row holds; a longer title ends with "…" there,
    // as every calendar view's rows do, rather than stopping mid-word.
    title->setLineBreakMode(UILineBreakMode::TailTruncation);
    title->setTextColor(SkinManager::scheduleTextColor());
    content.addSubview(title);

    bool overdue = false;
    std::string due = indexPath.section == 0 && note.deadline ? dueText(*note.deadline, NSDate::date(), overdue) : "";
    if (!due.empty()) {
        CGFloat wd = sizeWithFont(due, *smallFont, CGSizeMake(kFitWidth, 1000)).width;
        CGFloat wt = sizeWithFont(text, *titleFont, CGSizeMake(kFitWidth, 1000), UILineBreakMode::Clip).width;
        // A title that would push the due text past the row is narrowed.
        CGFloat w = wd + wt + 10 > kFitWidth ? 250 - wd : wt;
        // With wd = 90 and wt = 200, 300 exceeds 260, so w = 250 - 90 = 160 and the due text runs
        // from 185 to 275. A title left at full width also ends its due text at 275 or before,
        // with a gap of 10 between the two.
        title->setFrame(CGRectMake(15, 9, w, 32));
        auto dueLbl = makeLabel(CGRectMake(w + 25, 9, wd, 32), 12, kDueTag);
        dueLbl->setText(due);
        dueLbl->setTextColor(overdue ? UIColor::redColor() : SkinManager::helperTextColor());
        content.addSubview(dueLbl);
    }

    if (indexPath.section == 1) {
        title->setTextColor(doneGrey());
        CGRect frame = title->frame();
        // Raised from 9 to 0 to make room for the finish time, which starts at y = 30.
        frame.origin.y = 0;
        title->setFrame(frame);
        CGFloat ws = sizeWithFont(text, *titleFont, CGSizeMake(kFitWidth, 32)).width;
        auto strike = std::make_shared<UIImageView>(UIImage::imageNamed("complete_line.png"));
        // Runs from one point left of the text to three points right of it; y from 15 to 17 is the
        // middle of the 32-point title.
        strike->setFrame(CGRectMake(14, 15, ws + 4, 2));
        strike->setTag(kStrikeTag);
        content.addSubview(strike);
        auto finish = makeLabel(CGRectMake(15, 30, 220, 12), 12, kFinishTag);
        finish->setTextColor(doneGrey());
        finish->setText(formatString("%@ (完成时间)", fullStyleDateTime(note.finishTime.value_or(NSDate()))));
        content.addSubview(finish);
    }

    if (note.priority == 1) {
        auto star = std::make_shared<UIImageView>(UIImage::imageNamed("note_star_normal.png"));
        // Starts 10 points past 275, the furthest a due text reaches, so the two don't overlap.
        star->setFrame(CGRectMake(285, 14, 20, 20));
        star->setTag(kStarTag);
        content.addSubview(star);
    }

    // The last open row has no dash, as the next section's header follows it: with three open
    // notes that is row 2. Done rows all keep theirs.
    bool lastOfOpen = indexPath.section == 0 && indexPath.row == static_cast<int>(m_unfinishedNotes.size()) - 1;
    if (SkinManager::skinIndex() == 0 && !lastOfOpen) {
        // The dash repeats along the row rather than stretching.
        auto separator = std::make_shared<UIView>(CGRectMake(8, 49, 303, 1));
        if (auto dash = SkinManager::dashLineBgImage())
            separator->setBackgroundColor(UIColor::colorWithPatternImage(dash));
        separator->setTag(kSeparatorTag);
        content.addSubview(separator);
    }
}

void NoteListViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // The check matters because notesOf() answers any section other than 0 with the done notes.
    if (indexPath.section == 0 || indexPath.section == 1) {
        const NoteList& notes = notesOf(indexPath.section);
        if (indexPath.row >= 0 && indexPath.row < static_cast<int>(notes.size()))
            openEditor(notes[static_cast<std::size_t>(indexPath.row)]);
    }
    // Outside the checks, so the highlight is cleared even when no editor was opened.
    tableView.deselectRowAtIndexPath(indexPath, false);
}

}
