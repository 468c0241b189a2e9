/*
 * Two table screens that let the user pick a value for a schedule and hand it back to a screen
 * lower in the navigation stack. The calendar choice takes one answer: it reads its list once when
 * the view loads, and a tap on a new row moves the checkmark, writes the id to the editor and
 * pops. The alarm choice takes several: taps flip flags held in the screen itself, and they reach
 * the repeat editor when the user confirms. Rows are drawn from the selected id or the flags, so
 * these must be set before a cell is built or reloaded.
 */
#include "editor/ChoiceViewControllers.h"

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/AddViewController.h"
#include "editor/RepeatSettingViewController.h"
#include "editor/SubScreenSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/CalendarIcon.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UIColorCategory.h"

namespace daymark {

namespace {

// Both choices show their table from under the header to the bottom.
constexpr CGRect kChoiceTableFrame { { 0, NavHeaderView::height }, { 320, 460 - NavHeaderView::height } };

// The skin's row label, its text shrunk to fit a long name.
std::shared_ptr<UILabel> rowLabel(const CGRect& frame, const std::string& text)
{
    auto label = skinRowLabel(frame, text);
    label->setAdjustsFontSizeToFitWidth(true);
    return label;
}

}

// ---- Calendar choice -------------------------------------------------------------

CalendarSelectViewController::~CalendarSelectViewController()
{
    // The table is null when the view was never loaded. Otherwise both links back to this object
    // are cut, since a table that something else still holds would call into a destroyed screen.
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
    }
}

void CalendarSelectViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "CalendarSelectViewController", [] { return std::make_shared<CalendarSelectViewController>(); });
}

void CalendarSelectViewController::loadView()
{
    loadRootView();
    addNavTable(kChoiceTableFrame);
}

void CalendarSelectViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Belong calendar"));
    auto* app = DaymarkAppDelegate::shared();
    // Without an app or a calendar manager the list stays empty and the table simply has no rows.
    // The list is not read again while the screen is open, so row numbers keep matching it.
    if (app && app->calendarManager())
        m_calendars = app->calendarManager()->listEditableCalendars();
}

int CalendarSelectViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(m_calendars.size());
}

CGFloat CalendarSelectViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> CalendarSelectViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "Cal Select View Cell");
    // The content is cleared before new views are added: a cell that comes back for reuse would
    // otherwise stack this row's icon and label on top of the last one's.
    clearCellContent(*cell);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_calendars.size())
        return cell;
    const Calendar& calendar = *m_calendars[static_cast<std::size_t>(indexPath.row)];
    auto icon = std::make_shared<CalendarIcon>(CGRectMake(10, 20, 10, 10));
    icon->setCalendarColor(colorWithHexString(calendar.color.value_or("")));
    cell->contentView()->addSubview(icon);
    // A Google calendar gets a second icon at x 25 to 43, so the label moves right by the shift
    // and narrows by as much. With the shift of 20 it starts at 50 and is 135 wide, without it at
    // 30 and 155, and both end at x 185.
    CGFloat shift = 0;
    if (calendar.dataDomain.value_or("") == "google") {
        auto google = std::make_shared<UIImageView>(CGRectMake(25, 16, 18, 18));
        google->setImage(UIImage::imageNamed("google_calendar_icon.png"));
        cell->contentView()->addSubview(google);
        shift = kGoogleShift;
    }
    cell->contentView()->addSubview(rowLabel(CGRectMake(30 + shift, 10, 155 - shift, 30), calendar.title.value_or("")));
    cell->setAccessoryType(static_cast<std::int64_t>(calendar.ID) == m_selectedCalId
            ? UITableViewCellAccessoryType::Checkmark
            : UITableViewCellAccessoryType::None);
    return cell;
}

void CalendarSelectViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_calendars.size())
        return;
    const auto id = static_cast<std::int64_t>(m_calendars[static_cast<std::size_t>(indexPath.row)]->ID);
    // A tap on the calendar already chosen changes nothing and does not pop; the screen stays
    // open.
    if (id == m_selectedCalId)
        return;
    // The old row is found through the selected id, so this loop has to run before that id is
    // overwritten. A row with no cell at the moment needs no change: its mark is worked out from
    // the id when its cell is next built.
    for (std::size_t row = 0; row < m_calendars.size(); ++row) {
        if (static_cast<std::int64_t>(m_calendars[row]->ID) == m_selectedCalId) {
            if (auto old = tableView.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(int(row), 0)))
                old->setAccessoryType(UITableViewCellAccessoryType::None);
        }
    }
    if (auto cell = tableView.cellForRowAtIndexPath(indexPath))
        cell->setAccessoryType(UITableViewCellAccessoryType::Checkmark);
    // The id is stored first because confirm takes no argument and reads it from here.
    m_selectedCalId = id;
    confirm();
}

void CalendarSelectViewController::confirm()
{
    // When no editor is found the choice is dropped and the screen still pops. Otherwise the
    // editor is switched to its editing buttons, with back, share and delete hidden, as its
    // schedule now has a changed calendar.
    if (auto* editor = editorAtRoot(*this)) {
        editor->setCalId(m_selectedCalId);
        editor->editingButtonsVw()->setHidden(false);
        editor->backBtn()->setHidden(true);
        editor->shareBtn()->setHidden(true);
        editor->delBtn()->setHidden(true);
        editor->reloadAlarmAndContactsVw();
    }
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// ---- Alarm choice ------------------------------------------------------------------

AlarmSelectViewController::AlarmSelectViewController()
{
    // The position in this list is also the flag index: row 3 reads 30 minutes and is ticked by
    // flag 3. The order must therefore agree with what the repeat editor expects, and the count
    // with the 7 used for rows and flags.
    m_alarmStrArr = { L("On time"), formatString(L("5%@"), L("Minute")), formatString(L("10%@"), L("Minute")),
        formatString(L("30%@"), L("Minute")), formatString(L("1%@"), L("Hour")), formatString(L("1%@"), L("Days")),
        formatString(L("3%@"), L("Days")) };
}

AlarmSelectViewController::~AlarmSelectViewController()
{
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
    }
}

void AlarmSelectViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "AlarmSelectViewController", [] { return std::make_shared<AlarmSelectViewController>(); });
}

void AlarmSelectViewController::loadView()
{
    loadRootView();
    addNavTable(kChoiceTableFrame);
}

void AlarmSelectViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    // The bar names what is chosen here, as every other screen's does.
    setHeadViewTitle(L("Alarm"));
    // With the header's back button hidden, the user leaves through confirm or cancel, which makes
    // keeping or dropping the ticks an explicit choice.
    if (auto header = headerVw())
        header->backBtn()->setHidden(true);
    // The casts are unchecked, so these callbacks may only ever be given an
    // AlarmSelectViewController, here the one passed as the first argument.
    auto buttons = installConfirmCancelButtons(*this,
        [](UIViewController& self) { static_cast<AlarmSelectViewController&>(self).confirmAlarms(); },
        [](UIViewController& self) { static_cast<AlarmSelectViewController&>(self).cancel(); });
    m_navRightVw = buttons.navRightVw;
    m_confirmBtn = buttons.confirmBtn;
    m_cancelBtn = buttons.cancelBtn;
}

int AlarmSelectViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 7; }

CGFloat AlarmSelectViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> AlarmSelectViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "Alarm Select View Cell");
    clearCellContent(*cell);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    // The label list is indexed without a check and the flag array throws on a bad index, so a row
    // outside 0 to 6 leaves with a blank cell.
    if (indexPath.row < 0 || indexPath.row >= 7)
        return cell;
    cell->contentView()->addSubview(rowLabel(CGRectMake(15, 10, 150, 30), m_alarmStrArr[static_cast<std::size_t>(indexPath.row)]));
    cell->setAccessoryType(getAlarmIdx(indexPath.row) ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    return cell;
}

void AlarmSelectViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.row >= 0 && indexPath.row < 7) {
        // The flag is flipped first and the mark then read back from it, so the two agree. Other
        // rows are left alone, which is what allows several alarms at once.
        setAlarmIdx(!getAlarmIdx(indexPath.row), indexPath.row);
        if (auto cell = tableView.cellForRowAtIndexPath(indexPath))
            cell->setAccessoryType(
                getAlarmIdx(indexPath.row) ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void AlarmSelectViewController::confirmAlarms()
{
    auto* navigation = navigationController();
    // The repeat editor is looked up by its place in the stack and then by its type. If index 1 is
    // missing or is another kind of screen, the ticks are dropped and the pop still happens.
    if (navigation && navigation->viewControllers().size() > 1) {
        if (auto* repeat = dynamic_cast<RepeatSettingViewController*>(navigation->viewControllers()[1].get())) {
            // Cleared flags are copied along with set ones, so an alarm unticked here is also
            // switched off in the repeat editor. Its table is then reloaded to show the new state.
            for (int i = 0; i < 7; ++i)
                repeat->setAlarmIdx(getAlarmIdx(i), i);
            if (repeat->navTableVw())
                repeat->navTableVw()->reloadData();
        }
    }
    if (navigation)
        navigation->popViewControllerAnimated(true);
}

void AlarmSelectViewController::cancel()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
