/*
 * Lists the schedule occurrences in a window of days around today, each with its title and its
 * distance from today in words. The window is queried once, when the view loads, then filtered,
 * sorted by start and kept as the table's rows. Titles are not stored with the rows: each cell
 * asks the schedule cache by id, so it shows the cache's current title. The screen is the table's
 * data source and delegate, and the header holds the way back and the side menu.
 */
#include "views/CountDownViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "views/MasterViewController.h"
#include "views/TodayButtonSkin.h"

#include <algorithm>

namespace daymark {

// Registers a factory under the class name, so that the screen can be made by name; this has to
// run before such a lookup.
void CountDownViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<CountDownViewController>(); });
}

std::string CountDownViewController::relativeDayText(int days)
{
    switch (days) {
    case 0:
        return L("Today");
    case 1:
        return L("Tomorrow");
    case -1:
        return L("Yesterday");
    default:
        // The number shown is a plain count and the wording carries the direction, so -3 is passed
        // to the "before" text as 3.
        return days < 0 ? formatString(L("%d Day before"), -days) : formatString(L("%d Day after"), days);
    }
}

CountDownViewController::~CountDownViewController()
{
    // The table holds this object as raw pointers and may be kept alive elsewhere, so they are
    // cleared. There is no table when the view was not loaded.
    if (m_mainTableVw) {
        m_mainTableVw->setDataSource(nullptr);
        m_mainTableVw->setDelegate(nullptr);
    }
}

void CountDownViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    setView(root);
    m_headerVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    root->addSubview(m_headerVw);
    // Pushed over the master screen, which has no other way back.
    m_backBtn = std::make_shared<UIButton>(CGRectMake(4, 4, 40, 40));
    m_backBtn->addTarget(this, [this](UIControl&) { back(); }, UIControlEventTouchUpInside);
    m_headerVw->addSubview(m_backBtn);
    m_dateLbl = std::make_shared<UILabel>(CGRectMake(48, 0, 154, kHeaderHeight));
    m_dateLbl->setBackgroundColor(UIColor::clearColor());
    m_dateLbl->setFont(UIFont::boldSystemFontOfSize(20));
    m_dateLbl->setText("倒计时");
    m_headerVw->addSubview(m_dateLbl);
    m_todayButton = std::make_shared<UIButton>(CGRectMake(206, 9, 70, 30));
    m_todayButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    m_todayButton->setTitle(L("Today"), UIControlStateNormal);
    m_headerVw->addSubview(m_todayButton);
    m_menuBtn = std::make_shared<UIButton>(CGRectMake(278, 4, 40, 40));
    m_menuBtn->addTarget(this, [this](UIControl&) { more(); }, UIControlEventTouchUpInside);
    m_headerVw->addSubview(m_menuBtn);

    // The table takes what the header leaves of the 460-point root, so a change to kHeaderHeight
    // moves both.
    m_mainTableVw = std::make_shared<UITableView>(CGRectMake(0, kHeaderHeight, 320, 460 - kHeaderHeight));
    m_mainTableVw->setDataSource(this);
    m_mainTableVw->setDelegate(this);
    root->addSubview(m_mainTableVw);
}

void CountDownViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // The views exist by now, so the theme call gets past its own loaded check.
    reloadTheme();
    m_schedulesAry.clear();
    m_oldestDate = dateByAddingDays(getDatePart(NSDate::date()), -kDaysBefore);
    // The end is counted from the start of the window, which puts it kDaysAfter days after today.
    m_newestDate = dateByAddingDays(m_oldestDate, kDaysBefore + kDaysAfter);
    auto occurrences = CalendarManager::defaultManager().findContainScheduleDate2(m_oldestDate, m_newestDate);
    // An occurrence whose schedule is gone has nothing to show.
    auto& cache = ScheduleCacheManager::getDefaultCache();
    // Besides lost schedules this drops null entries and those without a start time. The sort
    // below and the cells dereference startTime unchecked, so the filter must come first.
    std::erase_if(occurrences, [&](const auto& occurrence) {
        return !occurrence || !occurrence->startTime || !cache.getScheduleForId(occurrence->ID);
    });
    // Stable, so occurrences that start at the same moment keep the order the query gave them.
    std::stable_sort(occurrences.begin(), occurrences.end(),
        [](const auto& a, const auto& b) { return *a->startTime < *b->startTime; });
    m_schedulesAry = std::move(occurrences);
    m_mainTableVw->reloadData();
}

void CountDownViewController::reloadTheme()
{
    // Before loadView has run the header, labels and table are still null, so an early theme
    // change is skipped; viewDidLoad applies the theme later.
    if (!isViewLoaded())
        return;
    view()->setBackgroundColor(SkinManager::mainBgColor());
    m_headerVw->setBackgroundColor(SkinManager::mainBgColor());
    m_dateLbl->setTextColor(SkinManager::mainTextColor());
    m_menuBtn->setImage(SkinManager::navMoreBtnImage(), UIControlStateNormal);
    // The header takes the screen's own ground, not the header colour the
    // navigation's back arrow is drawn for (white in two skins): the arrow
    // drawn in the text colour, as the month screen's header has it.
    m_backBtn->setImage(SkinManager::skinImage("Navigation/nav_prev_btn.png"), UIControlStateNormal);
    styleTodayButton(*m_todayButton);
    m_mainTableVw->setSeparatorColor(SkinManager::tableViewSepColor());
}

void CountDownViewController::more()
{
    // Does nothing when there is no application delegate or no master screen.
    if (auto* app = DaymarkAppDelegate::shared(); app && app->masterVCtrl())
        app->masterVCtrl()->revealRightSidebar();
}

void CountDownViewController::back()
{
    // Without a navigation controller there is nothing to pop, and the tap has no effect.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int CountDownViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(m_schedulesAry.size());
}

CGFloat CountDownViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> CountDownViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    // What is the same for all rows is set once on a new cell. Colours and texts are set on every
    // pass below, because a reused cell still carries those of another row and perhaps of an
    // earlier skin.
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, kCellIdentifier);
        cell->textLabel()->setBackgroundColor(UIColor::clearColor());
        cell->detailTextLabel()->setBackgroundColor(UIColor::clearColor());
    }
    const auto& occurrence = m_schedulesAry.at(static_cast<std::size_t>(indexPath.row));
    // The schedule was there when the list was loaded but may have been deleted since; the row
    // then stays, with an empty title.
    auto schedule = ScheduleCacheManager::getDefaultCache().getScheduleForId(occurrence->ID);
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    cell->textLabel()->setText(schedule ? schedule->title.value_or("") : "");
    // The distance of this occurrence, in calendar days, so that every
    // occurrence of a repeating schedule tells its own.
    const NSDate today = getDatePart(NSDate::date());
    // Both ends are cut to midnight before they are compared, so at 23:00 an occurrence at 01:00
    // the next day counts as 1 and reads "Tomorrow", though it is two hours away. Today is read
    // anew for each cell, while the window of rows stays as it was loaded.
    cell->detailTextLabel()->setText(relativeDayText(differenceInDaysTo(today, getDatePart(*occurrence->startTime))));
    return cell;
}

void CountDownViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // A tap opens nothing; the row just loses its highlight again.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

}
