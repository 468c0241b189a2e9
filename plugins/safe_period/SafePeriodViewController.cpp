/*
 * Shows one month as a grid of days, each marked with the icon of its phase, and leads to the
 * settings, note, chart and plug-in screens. showMonth fixes the month and the date of the grid's
 * first cell, and the cells work out their own dates from that when the grid asks for them.
 * viewDidAppear reads the stored settings on each showing and either reloads the grid or, with
 * none stored, opens the first-time settings. Clearing the data runs through an alert and ends in
 * that same method.
 */
#include "plugins/safe_period/SafePeriodViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/SafePeriodNote.h"
#include "plugins/framework/PluginMessage.h"
#include "plugins/safe_period/SafePeriodChartViewController.h"
#include "plugins/safe_period/SafePeriodHelpViewController.h"
#include "plugins/safe_period/SafePeriodLengthPickers.h"
#include "plugins/safe_period/SafePeriodNoteViewController.h"
#include "plugins/safe_period/SafePeriodSettingViewController.h"
#include "shell/NavHeaderView.h"
#include "views/CalendarViewsAppDelegate.h"

namespace daymark {

namespace {

// Monday comes first, matching column 0 of the grid, which showMonth places on a Monday.
constexpr const char* kWeekdayTitles[] = { "周一", "周二", "周三", "周四", "周五", "周六", "周日" };
// Indexed by menu row; the order must match the cases in tableViewDidSelectRowAtIndexPath.
constexpr const char* kMenuTitles[] = { "图标统计", "插件设置", "清空插件数据" };
constexpr const char* kPluginSettingScreen = "SafePeriodPluginSettingViewController";

// The month must be 1 to 12; it is narrowed to the field's type without a check.
NSDate firstOfMonth(int year, int month)
{
    CFGregorianDate first;
    first.year = year;
    first.month = static_cast<std::int8_t>(month);
    first.day = 1;
    return dateFromCFGregorianDate(first);
}

}

// The icons are static, so the returned pointer stays valid and the caller does not own it. An
// unknown phase gives nullptr, and the day then shows its number alone.
const SafePeriodViewController::PhaseIcon* SafePeriodViewController::phaseIcon(std::int32_t phase)
{
    // Inside the narrowest (the last) column's 44 points, so that
    // Sunday's icon stays whole at the screen's edge.
    static const PhaseIcon safe { SafePeriodHelpViewController::kSafeRow, { { 20, 15 }, { 24, 26 } } };
    // Left edge plus width gives 43 points here, and 44 for the other two icons.
    static const PhaseIcon menstrual { SafePeriodHelpViewController::kMenstrualRow, { { 25, 15 }, { 18, 26 } } };
    static const PhaseIcon ovulation { SafePeriodHelpViewController::kFertileRow, { { 19, 20 }, { 25, 16 } } };
    switch (phase) {
    case SafePeriod::Period::kSafe:
        return &safe;
    case SafePeriod::Period::kMenstrual:
        return &menstrual;
    case SafePeriod::Period::kOvulation:
        return &ovulation;
    default:
        return nullptr;
    }
}

// Starts at today's month. Only year and month are set here; viewDidLoad turns them into the dates
// the grid needs.
SafePeriodViewController::SafePeriodViewController()
{
    CFGregorianDate today = getGregorianDate(NSDate::date());
    m_currentYear = today.year;
    m_currentMonth = today.month;
}

// The grid, the menu table and the alert call back through plain pointers to this screen. They are
// cleared here in case one of these objects is kept alive elsewhere; views are null if loadView
// never ran.
SafePeriodViewController::~SafePeriodViewController()
{
    if (m_gridView)
        m_gridView->setGridViewDelegate(nullptr);
    if (m_menuTabelView) {
        m_menuTabelView->setDataSource(nullptr);
        m_menuTabelView->setDelegate(nullptr);
    }
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
}

void SafePeriodViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SafePeriodViewController>(); });
}

void SafePeriodViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    setView(root);
    // The screen owns the buttons and they own their handlers, so the handlers hold the screen
    // weakly to avoid a cycle.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Turns a member function into a tap handler, so that the buttons can share one form. The
    // handler copies the weak pointer and the member pointer and so stays valid after loadView
    // returns.
    auto action = [weak](void (SafePeriodViewController::*act)(UIControl*)) {
        return [weak, act](UIControl& sender) {
            if (auto self = std::static_pointer_cast<SafePeriodViewController>(weak.lock()))
                (self.get()->*act)(&sender);
        };
    };
    auto pink = SafePeriodLengthPickers::captionColor();
    // Captures the locals of loadView by reference, so it may be used only inside this method;
    // what it installs on the button comes from action and holds copies.
    auto button = [&](const CGRect& frame, const char* title, void (SafePeriodViewController::*act)(UIControl*)) {
        auto b = std::make_shared<UIButton>(frame);
        b->setTitle(title, UIControlStateNormal);
        b->setTitleColor(pink, UIControlStateNormal);
        b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
        b->addTarget(this, action(act), UIControlEventTouchUpInside);
        root->addSubview(b);
        return b;
    };

    m_headerVw = std::make_shared<NavHeaderView>();
    root->addSubview(m_headerVw);
    m_headerVw->titleLbl()->setText("安全期");
    m_headerVw->backBtn()->addTarget(this, action(&SafePeriodViewController::back), UIControlEventTouchUpInside);
    // A worded button where the header's confirm would sit.
    m_menuButton = std::make_shared<UIButton>(CGRectMake(262, 2, 54, 44));
    m_menuButton->setTitle("菜单", UIControlStateNormal);
    m_menuButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    m_menuButton->addTarget(this, action(&SafePeriodViewController::showMenu), UIControlEventTouchUpInside);
    m_headerVw->addSubview(m_menuButton);

    m_prevButton = button(CGRectMake(10, 56, 70, 30), "上个月", &SafePeriodViewController::prevMonth);
    m_nextButton = button(CGRectMake(240, 56, 70, 30), "下个月", &SafePeriodViewController::nextMonth);
    m_monthLabel = std::make_shared<UILabel>(CGRectMake(90, 56, 140, 30));
    m_monthLabel->setBackgroundColor(UIColor::clearColor());
    m_monthLabel->setTextAlignment(UITextAlignment::Center);
    m_monthLabel->setFont(UIFont::boldSystemFontOfSize(18));
    m_monthLabel->setTextColor(pink);
    root->addSubview(m_monthLabel);

    // Seven columns of 45 points and the lines between them fill the width.
    m_gridView = std::make_shared<UIGridView>(CGRectMake(0, 94, 320, 264));
    root->addSubview(m_gridView);

    m_resetButton = button(CGRectMake(30, 392, 120, 40), "重新设置", &SafePeriodViewController::reset);
    m_addNoteButton = button(CGRectMake(170, 392, 120, 40), "添加日记", &SafePeriodViewController::addPeriodNote);
    for (const auto& b : { m_resetButton, m_addNoteButton }) {
        b->setBackgroundColor(UIColor::whiteColor());
        b->layer().setBorderColor(rgb(255, 199, 209));
        b->layer().setBorderWidth(1);
        b->layer().setCornerRadius(6);
    }

    // The height is three rows of 33 points plus a 4 point margin above and below, 107 in all. It
    // has to change together with the number and height of the menu rows.
    m_menuView = std::make_shared<UIView>(CGRectMake(190, 46, 126, 3 * 33 + 8));
    m_menuView->setBackgroundColor(rgb(254, 238, 238));
    m_menuView->layer().setBorderColor(rgb(252, 195, 205));
    m_menuView->layer().setBorderWidth(1);
    m_menuView->layer().setCornerRadius(4);
    root->addSubview(m_menuView);
    m_menuTabelView = std::make_shared<UITableView>(CGRectMake(4, 4, 118, 3 * 33), UITableViewStyle::Plain);
    m_menuTabelView->setBackgroundColor(UIColor::clearColor());
    m_menuTabelView->setDataSource(this);
    m_menuTabelView->setDelegate(this);
    m_menuView->addSubview(m_menuTabelView);
}

void SafePeriodViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("sp_main_bg.jpg")));
    m_gridView->setBackgroundColor(UIColor::clearColor());
    m_gridView->setGridViewDelegate(this);
    m_gridView->setLineColor(rgb(252, 195, 205, 0.8));
    // The cells take their dates from what showMonth sets, so this must run before the grid asks
    // for cells.
    showMonth(firstOfMonth(m_currentYear, m_currentMonth));
    m_menuView->setHidden(true);
}

void SafePeriodViewController::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    // In the skin's header colour, which the header applies as it lays out.
    m_headerVw->layoutIfNeeded();
    m_menuButton->setTitleColor(m_headerVw->titleLbl()->textColor(), UIControlStateNormal);
    // Read anew on each showing, so that a change saved on the settings screen appears as soon as
    // the user comes back.
    m_safePeriod = SafePeriod::defaultSafePeriod();
    if (m_safePeriod) {
        m_gridView->reloadData();
        return;
    }
    // Today, 5 days and 28 days are only proposals for the form; nothing is stored until the user
    // saves there.
    auto settings = std::make_shared<SafePeriodSettingViewController>();
    settings->lastMenstrualDate = getDatePart(NSDate::date());
    settings->averageMenstrualDays = 5;
    settings->shortestMenstrualCycle = 28;
    settings->firstTimeSetting = true;
    pushScreen(settings, false);
}

bool SafePeriodViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

const std::shared_ptr<UIButton>& SafePeriodViewController::backButton() const { return m_headerVw->backBtn(); }

// Does nothing without a navigation controller or with a null screen, so callers need not check
// either.
void SafePeriodViewController::pushScreen(std::shared_ptr<UIViewController> screen, bool animated)
{
    auto* navigation = navigationController();
    if (!navigation || !screen)
        return;
    navigation->pushViewController(std::move(screen), animated);
}

// ---- Actions -------------------------------------------------------------------

void SafePeriodViewController::back(UIControl*)
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void SafePeriodViewController::confirm(UIControl* sender) { back(sender); }

void SafePeriodViewController::reset(UIControl*)
{
    auto settings = std::make_shared<SafePeriodSettingViewController>();
    // Opens the form on the values last read. Without them the fields keep their defaults, which
    // the form's viewDidLoad replaces with usable ones. firstTimeSetting stays false, so back
    // returns here.
    if (m_safePeriod) {
        settings->lastMenstrualDate = m_safePeriod->lastMenstrualDate;
        settings->averageMenstrualDays = m_safePeriod->daysOfMenstrualPeriod;
        settings->shortestMenstrualCycle = m_safePeriod->daysOfMenstrualCycle;
    }
    pushScreen(settings, true);
}

void SafePeriodViewController::showMenu(UIControl*)
{
    m_menuView->setHidden(false);
    // The menu overlaps the month buttons and the grid, so it is raised above them; picking a row
    // hides it again.
    view()->bringSubviewToFront(m_menuView.get());
    m_menuTabelView->reloadData();
}

// Neither button changes the month itself: gridViewWillLoadPage does so as the grid turns the
// page, which keeps the grid and the title in step.
void SafePeriodViewController::prevMonth(UIControl*) { m_gridView->prePage(); }
void SafePeriodViewController::nextMonth(UIControl*) { m_gridView->nextPage(); }

void SafePeriodViewController::addPeriodNote(UIControl*)
{
    pushScreen(std::make_shared<SafePeriodNoteViewController>(), true);
}

// Only asks; the data goes when the alert reports the confirming button. An earlier alert is
// detached first, so that its answer can no longer arrive.
void SafePeriodViewController::clearPluginData()
{
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle("提醒", kClearQuestion, this, "取消", { "确定" });
    m_shownAlert->show();
}

void SafePeriodViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    // An answer from an alert that has since been replaced is ignored.
    if (&alertView != m_shownAlert.get())
        return;
    m_shownAlert->setDelegate(nullptr);
    // This may release the last reference to the alert, so alertView must not be used from here
    // on. Dropping it before acting also leaves no old alert behind when the clearing opens
    // another screen.
    m_shownAlert.reset();
    // Button 0 is the cancel button, 1 the confirming "确定".
    if (buttonIndex == 1)
        clearPluginDataConfirmed();
}

// The settings and notes go before the calendar views reload, so that these read the emptied
// store. The closing call of viewDidAppear refreshes m_safePeriod, which until then still holds
// the old settings.
void SafePeriodViewController::clearPluginDataConfirmed()
{
    PluginDataManager().clearPluginData(kPluginName);
    SafePeriodNote::cleanAll(true);
    PluginAlarmManager::unRegisterSafePeriodAlarm();
    PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage(SafePeriodSettingViewController::kUploadName);
    if (auto* app = currentCalendarViewsAppDelegate())
        app->reloadAllPluginsDataOnViews();
    // Nothing is stored any more: the first-time settings, as on any
    // showing without settings.
    viewDidAppear(false);
}

// ---- Months --------------------------------------------------------------------

void SafePeriodViewController::showMonth(NSDate reference)
{
    // Any moment within the month will do as reference, since only its year and month are used.
    CFGregorianDate month = getGregorianDate(reference);
    m_currentYear = month.year;
    m_currentMonth = month.month;
    // Kept at the first of the month, because gridViewWillLoadPage steps from this date.
    m_currentMonthDate = firstOfMonth(m_currentYear, m_currentMonth);
    m_monthLabel->setText(dateStringWithFormat(m_currentMonthDate, kMonthFormat));
    // The weekday at one second past midnight, clear of a midnight that a
    // time-zone change skips.
    const int weekday = weekdayWithMondayFirst(m_currentMonthDate.dateByAddingTimeInterval(1));
    // Calendar-day steps: a 23- or 25-hour day of a daylight-saving change
    // still moves to the next date.
    m_currentFirstDate = dateByAddingDays(m_currentMonthDate, 1 - weekday);
}

// Counts days from the grid's first cell. February 2024 begins on a Thursday, weekday 4, so the
// first cell lies 1 - 4 = -3 days away, on 29 January; row 1, column 2 is 9 days later, 7
// February.
NSDate SafePeriodViewController::dateOfCell(int row, int column) const
{
    return dateByAddingDays(m_currentFirstDate, 7 * row + column);
}

// Six rows are needed at worst: a 31-day month that begins on a Sunday leaves six cells empty
// before it and takes 37, more than the 35 of five rows.
int SafePeriodViewController::numberOfRows(UIGridView&, int) { return 6; }
int SafePeriodViewController::numberOfColumns(UIGridView&, int) { return 7; }
CGFloat SafePeriodViewController::gridViewHeightForRowInSection(UIGridView&, int, int) { return 40; }
// Seven columns and the six lines between them fill the 320 points: the
// last column gives up the point the others would take past the edge.
CGFloat SafePeriodViewController::gridViewWidthForColumnInSection(UIGridView&, int column, int)
{
    // The columns take 6 * 45 + 44 = 314 points, and the six lines the other 6.
    return column == 6 ? 44 : 45;
}
// With six rows of 40 this makes 256 of the grid's 264 points, which leaves 8 for the lines.
CGFloat SafePeriodViewController::gridViewHeightForHeaderInSection(UIGridView&, int) { return 16; }
CGFloat SafePeriodViewController::gridViewHeightForFooterInSection(UIGridView&, int) { return 0; }

std::shared_ptr<UIColor> SafePeriodViewController::gridViewBackgroundColorForHeaderInSection(UIGridView&, int)
{
    return UIColor::clearColor();
}

std::string SafePeriodViewController::gridViewTitleForHeaderAtColumnInSection(UIGridView&, int column, int)
{
    return column >= 0 && column < 7 ? kWeekdayTitles[column] : "";
}

std::shared_ptr<UIView> SafePeriodViewController::gridViewViewForRowColumnInSection(
    UIGridView& grid, int row, int column, int section)
{
    const NSDate date = dateOfCell(row, column);
    const CFGregorianDate day = getGregorianDate(date);
    // Days of the neighbouring months stay empty. Comparing the month alone is enough, since the
    // grid's 42 days cannot reach the same month of another year.
    if (day.month != m_currentMonth)
        return nullptr;
    // Takes its width from the column method, so that the narrower last column is respected; the
    // height of 40 must match the row height.
    auto cell = std::make_shared<UIView>(CGRectMake(0, 0, gridViewWidthForColumnInSection(grid, column, section), 40));
    cell->setBackgroundColor(UIColor::clearColor());
    auto number = std::make_shared<UILabel>(CGRectMake(5, 3, 20, 20));
    number->setBackgroundColor(UIColor::clearColor());
    number->setText(formatString("%d", int(day.day)));
    number->setTextAlignment(UITextAlignment::Center);
    number->setFont(UIFont::systemFontOfSize(16));
    // Both read at 4.5:1 on the pink cells; today stands out by its hue.
    number->setTextColor(isSameDay(date, NSDate::date()) ? rgb(194, 24, 91) : rgb(94, 95, 95));
    cell->addSubview(number);
    // An icon needs stored settings, a period for this date and a known phase; if one of them is
    // missing, the cell shows only the number.
    if (m_safePeriod) {
        if (auto period = m_safePeriod->periodOfDate(date)) {
            if (const PhaseIcon* icon = phaseIcon(period->period)) {
                // The icon chosen in the legend; its shape may differ
                // from the frame's, so it keeps its proportions.
                auto image = std::make_shared<UIImageView>(
                    UIImage::imageNamed(SafePeriodHelpViewController::iconInUse(icon->legendRow)));
                image->setFrame(icon->frame);
                image->setContentMode(UIViewContentMode::ScaleAspectFit);
                cell->addSubview(image);
            }
        }
    }
    return cell;
}

void SafePeriodViewController::gridViewWillLoadPage(UIGridView&, int step)
{
    // The step only has to land somewhere in the neighbouring month, as showMonth goes back to its
    // first day. Counted from the 1st, that means at least 31 and fewer than 59 days forward,
    // since January has 31 days and February may have 28, or at most 28 days back. Any other step
    // leaves the month as it is.
    if (step == 1)
        showMonth(m_currentMonthDate.dateByAddingTimeInterval(kNextMonthStep));
    else if (step == -1)
        showMonth(m_currentMonthDate.dateByAddingTimeInterval(kPrevMonthStep));
}

// ---- Menu ------------------------------------------------------------------------

int SafePeriodViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 3; }
// The panel and table heights in loadView are worked out from this 33.
CGFloat SafePeriodViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 33; }

std::shared_ptr<UITableViewCell> SafePeriodViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kMenuCellId);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kMenuCellId);
    // Iterates over a copy, because removing a view changes the cell's own list; the text label is
    // kept for the title.
    for (const auto& old : std::vector(cell->contentView()->subviews()))
        if (old != cell->textLabel())
            old->removeFromSuperview();
    cell->setBackgroundColor(UIColor::clearColor());
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
    cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    cell->textLabel()->setTextColor(SafePeriodLengthPickers::captionColor());
    const int row = indexPath.row;
    // A row outside the three titles gets an empty text instead of reading past the array.
    cell->textLabel()->setText(row >= 0 && row < 3 ? kMenuTitles[row] : "");
    return cell;
}

void SafePeriodViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // Hidden before a screen is pushed, so that the menu is closed when the user comes back.
    m_menuView->setHidden(true);
    switch (indexPath.row) {
    case 0:
        pushScreen(std::make_shared<SafePeriodChartViewController>(), true);
        break;
    case 1:
        // Created by name through the registry, so this file needs no header of that screen, but
        // the name must match the one it is registered under.
        pushScreen(ViewControllerRegistry::shared().controllerWithClassName(kPluginSettingScreen), true);
        break;
    case 2:
        clearPluginData();
        break;
    default:
        break;
    }
}

}
