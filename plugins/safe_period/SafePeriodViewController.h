#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/NSDate.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "shell/UIGridView.h"

#include <memory>
#include <string>

namespace daymark {

class NavHeaderView;
class UIButton;
class UIControl;
class UILabel;

// The safe-period tracker's month: six Monday-first weeks of the shown month
// with each day's number and phase icon (safe, menstruation, ovulation
// window). A swipe on the grid or the previous / next buttons step a month
// with the grid's slide. The menu leads to the charts, the plug-in settings
// and the clearing of the plug-in's data. While no cycle settings are
// stored, every showing sends the user on to the first-time cycle settings.
// Registered as "SafePeriodViewController", the name the plug-in registry
// opens.
class SafePeriodViewController : public UIViewController, public UIGridViewDelegate, public UITableViewDataSource,
                                 public UITableViewDelegate, public UIAlertViewDelegate {
public:
    static constexpr const char* kClassName = "SafePeriodViewController";
    static constexpr const char* kMonthFormat = "yyyy年MM月";
    static constexpr const char* kMenuCellId = "safeperiod menu cell";
    static constexpr const char* kClearQuestion = "确定清空安全期数据？";
    static constexpr const char* kPluginName = "safe_period";
    static constexpr double kNextMonthStep = 2851200; // 33 days
    static constexpr double kPrevMonthStep = -86400;
    static constexpr CGFloat kScreenHeight = 460;

    // A phase's frame in a day cell and the legend mark whose icon in use
    // it shows; nullptr for a code without one.
    struct PhaseIcon {
        int legendRow;
        CGRect frame;
    };
    static const PhaseIcon* phaseIcon(std::int32_t phase);

    SafePeriodViewController();
    ~SafePeriodViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    void back(UIControl* sender);
    void confirm(UIControl* sender);
    void reset(UIControl* sender);
    void showMenu(UIControl* sender);
    void prevMonth(UIControl* sender);
    void nextMonth(UIControl* sender);
    void addPeriodNote(UIControl* sender);
    // Asks "确定清空安全期数据？"; "确定" clears the plug-in's data.
    void clearPluginData();
    // The settings record, the daily notes and the reminders go; the
    // server hears of it and the calendar views drop the plug-in's rows.
    void clearPluginDataConfirmed();

    // The grid.
    int numberOfRows(UIGridView& gridView, int section) override;
    int numberOfColumns(UIGridView& gridView, int section) override;
    CGFloat gridViewHeightForRowInSection(UIGridView& gridView, int row, int section) override;
    CGFloat gridViewWidthForColumnInSection(UIGridView& gridView, int column, int section) override;
    CGFloat gridViewHeightForHeaderInSection(UIGridView& gridView, int section) override;
    CGFloat gridViewHeightForFooterInSection(UIGridView& gridView, int section) override;
    std::shared_ptr<UIColor> gridViewBackgroundColorForHeaderInSection(UIGridView& gridView, int section) override;
    std::string gridViewTitleForHeaderAtColumnInSection(UIGridView& gridView, int column, int section) override;
    std::shared_ptr<UIView> gridViewViewForRowColumnInSection(UIGridView& gridView, int row, int column, int section) override;
    void gridViewWillLoadPage(UIGridView& gridView, int step) override;

    // The menu.
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    // The date of a grid cell, whether or not it is in the shown month.
    NSDate dateOfCell(int row, int column) const;

    int currentYear() const { return m_currentYear; }
    int currentMonth() const { return m_currentMonth; }
    NSDate currentMonthDate() const { return m_currentMonthDate; }
    NSDate currentFirstDate() const { return m_currentFirstDate; }
    const std::shared_ptr<SafePeriod>& safePeriod() const { return m_safePeriod; }

    const std::shared_ptr<NavHeaderView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UIButton>& backButton() const;
    const std::shared_ptr<UIButton>& menuButton() const { return m_menuButton; }
    const std::shared_ptr<UIButton>& resetButton() const { return m_resetButton; }
    const std::shared_ptr<UIButton>& addNoteButton() const { return m_addNoteButton; }
    const std::shared_ptr<UIButton>& prevButton() const { return m_prevButton; }
    const std::shared_ptr<UIButton>& nextButton() const { return m_nextButton; }
    const std::shared_ptr<UILabel>& monthLabel() const { return m_monthLabel; }
    const std::shared_ptr<UIGridView>& gridView() const { return m_gridView; }
    const std::shared_ptr<UIView>& menuView() const { return m_menuView; }
    const std::shared_ptr<UITableView>& menuTabelView() const { return m_menuTabelView; }

private:
    void showMonth(NSDate reference);
    void pushScreen(std::shared_ptr<UIViewController> screen, bool animated);

    int m_currentYear { 0 };
    int m_currentMonth { 0 };
    NSDate m_currentMonthDate;
    NSDate m_currentFirstDate;
    std::shared_ptr<SafePeriod> m_safePeriod;
    std::shared_ptr<NavHeaderView> m_headerVw;
    std::shared_ptr<UIButton> m_menuButton;
    std::shared_ptr<UIButton> m_resetButton;
    std::shared_ptr<UIButton> m_addNoteButton;
    std::shared_ptr<UIButton> m_prevButton;
    std::shared_ptr<UIButton> m_nextButton;
    std::shared_ptr<UILabel> m_monthLabel;
    std::shared_ptr<UIGridView> m_gridView;
    std::shared_ptr<UIView> m_menuView;
    std::shared_ptr<UITableView> m_menuTabelView;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
