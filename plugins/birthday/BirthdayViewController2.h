#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/NSDate.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/UIAlertView.h"
#include "plugins/birthday/BirthdayMenuViewController.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UIImageView;
class UILabel;

// The birthday list on the shared base screen, the birthday plug-in's
// screen: the birthdays of the shared BirthdayDataManager, reloaded each
// time the screen comes into view, in next-birthday order or by the pinyin
// of the names (the choice lasts as long as the screen), an add button and
// a menu that opens the address-book import, adds, clears all, re-sorts or
// opens the alarm settings. Registered as "BirthdayViewController2".
class BirthdayViewController2 : public UINavViewController,
                                public UIAlertViewDelegate,
                                public BirthdayMenuViewControllerDelegate,
                                public PopoverControllerDelegate {
public:
    static constexpr const char* kClassName = "BirthdayViewController2";
    static constexpr const char* kAlarmScreenName = "AlarmSettingViewController";
    static constexpr std::int32_t kClearAlertTag = 1001;
    static constexpr CGRect kMenuAnchor { { 295, 20 }, { 2, 1 } };
    enum MenuRow { Import, Create, Delete, SortByDate, SortByName, Alarm, MenuRowCount };
    enum class Order { NextBirthday, Name };

    BirthdayViewController2();
    ~BirthdayViewController2() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void showMenu();
    void addBirthdayButtonWasTouchedUpInside();
    void showBirthdayDetail(std::uint64_t birthdayId);
    void setOrder(Order order);
    Order order() const { return m_order; }

    const BirthdayList& birthdays() const { return m_birthdays; }
    const std::shared_ptr<UIButton>& menuButton() const { return m_menuButton; }
    const std::shared_ptr<UIButton>& addBirthdayBtn() const { return m_addBirthdayBtn; }
    PopoverController* menuCtrl() const { return m_menuCtrl.get(); }

    int numberOfMenuItems() override { return MenuRowCount; }
    std::string menuTitleForRow(int row) override;
    void didSelectMenuAtRow(int row) override;
    void popoverControllerDidDismissPopover(PopoverController&) override;
    bool popoverControllerShouldDismissPopover(PopoverController&) override { return true; }
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    // Reloads the shared list and shows it in the chosen order.
    void reloadBirthdays();
    void showTipIfEmpty();
    void dismissMenu();

    BirthdayList m_birthdays;
    NSDate m_today;
    Order m_order { Order::NextBirthday };
    // The clear-all question while it is up: the screen may go first (a new
    // day rebuilds the plug-in screens), and then the alert must not call it.
    std::weak_ptr<UIAlertView> m_clearAlert;
    std::unique_ptr<PopoverController> m_menuCtrl;
    std::shared_ptr<UIButton> m_menuButton;
    std::shared_ptr<UIButton> m_addBirthdayBtn;
    std::shared_ptr<UIImageView> m_addBirthdayBtnBg;
};

}
