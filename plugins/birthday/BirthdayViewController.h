#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/NSDate.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "plugins/birthday/BirthdayMenuViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class PluginDataManager;
class UIButton;
class UILabel;
class UINavigationController;
class UITableViewCell;

// What both birthday lists draw and count alike.
struct BirthdayListRows {
    static constexpr CGFloat kRowHeight = 52;
    static constexpr std::int32_t kGuideTag = 1123;
    // Days shown for a birthday that has no next one.
    static constexpr int kNoNextBirthdayDays = 10000;
    static constexpr int kBlueBadgeDays = 30;

    // The birthdays and, after one to six of them, one blank row.
    static int rowCount(std::size_t birthdays);
    // Whole days from today's midnight to the next birthday. A next
    // birthday that has passed is recomputed and stored in the item.
    static int daysUntilNextBirthday(BirthdayBase& birthday, NSDate today);
    static std::string badgeMarkup(int days);
    static const char* badgeImageName(int days);
    // "name" for a birthday without year, else "name age".
    static std::string nameLine(const BirthdayBase& birthday);
    // Every live birthday with its next birthday recomputed, soonest first,
    // those without one last.
    template<class List>
    static void sortByNextBirthday(List& birthdays);
    // Fills the cell of a birthday row with its button, tagged with the
    // row id; the caller wires the button to open the birthday.
    static std::shared_ptr<UIButton> fillCell(UITableViewCell& cell, BirthdayBase& birthday, NSDate today);
    // An empty cell of the list's look (the blank row).
    static std::shared_ptr<UITableViewCell> listCell(UITableView& tableView);
    // The editor on that birthday (nullptr: a new one), pushed animated.
    static void pushEditor(UINavigationController* navigation, std::shared_ptr<Birthday> birthday);
    // The menu in a popover from that rectangle of the view, arrow up.
    static std::unique_ptr<PopoverController> presentMenu(BirthdayMenuViewControllerDelegate& menuDelegate,
        PopoverControllerDelegate& popoverDelegate, const CGRect& from, UIView& inView);
};

// The birthday list with its own header: every live birthday, soonest
// first, with the days left on a coloured badge, a menu that imports the
// address book in one step or clears every birthday, and an add button.
// Registered as "BirthdayViewController".
class BirthdayViewController : public UIViewController,
                               public UITableViewDataSource,
                               public UITableViewDelegate,
                               public UIAlertViewDelegate,
                               public BirthdayMenuViewControllerDelegate,
                               public PopoverControllerDelegate {
public:
    static constexpr const char* kClassName = "BirthdayViewController";
    static constexpr std::int32_t kClearAlertTag = 1001;
    static constexpr const char* kImportTitle = "通讯录导入生日";
    static constexpr const char* kClearTitle = "清空插件数据";
    static constexpr const char* kImportingText = "正在导入";
    static constexpr const char* kImportedFormat = "成功导入%@条联系人生日";
    static constexpr const char* kClearQuestion = "您确定清除所有生日么？";
    static constexpr const char* kNotStoredFormat
        = "，%@条没有存入（磁盘可能已满，或数据库文件是只读的）。请腾出存储空间后再导入一次";
    static constexpr CGRect kMenuAnchor { { 295, 25 }, { 2, 10 } };

    BirthdayViewController();
    ~BirthdayViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void back();
    void showMenu();
    void addBirthdayButtonWasTouchedUpInside();
    // A row's button: that birthday, loaded with its reminders, in the editor.
    void showBirthdayDetail(std::uint64_t birthdayId);
    void loadAllBirthday();
    void importBirthdayFromAddressBook();
    void cleanAllBirthday();

    const std::vector<std::shared_ptr<BirthdayBase>>& allBirthdays() const { return m_allBirthdays; }
    const std::shared_ptr<UITableView>& tableVw() const { return m_tableVw; }
    const std::shared_ptr<UIButton>& menuButton() const { return m_menuButton; }
    const std::shared_ptr<UIButton>& addBirthdayBtn() const { return m_addBirthdayBtn; }
    PopoverController* menuCtrl() const { return m_menuCtrl.get(); }
    bool isImporting() const { return m_importing; }

    int numberOfMenuItems() override { return 2; }
    std::string menuTitleForRow(int row) override;
    void didSelectMenuAtRow(int row) override;
    void popoverControllerDidDismissPopover(PopoverController&) override;
    bool popoverControllerShouldDismissPopover(PopoverController&) override { return true; }
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    static void importBirthdayFromAddressBookThread(std::weak_ptr<BirthdayViewController> screen);
    void importBirthdayFromAddressBookThreadWillStart();
    void importBirthdayFromAddressBookThreadDidFinish(int imported, int refused);
    void showGuideIfEmpty();
    void dismissMenu();

    std::vector<std::shared_ptr<BirthdayBase>> m_allBirthdays;
    NSDate m_today;
    std::unique_ptr<PluginDataManager> m_pluginDataManager;
    // The clear-all question while it is up: the screen may go first (a new
    // day rebuilds the plug-in screens), and then the alert must not call it.
    std::weak_ptr<UIAlertView> m_clearAlert;
    std::unique_ptr<PopoverController> m_menuCtrl;
    bool m_importing { false };
    std::shared_ptr<UIView> m_headerVw;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UIButton> m_menuButton;
    std::shared_ptr<UITableView> m_tableVw;
    std::shared_ptr<UIButton> m_addBirthdayBtn;
};

template<class List>
void BirthdayListRows::sortByNextBirthday(List& birthdays)
{
    for (const auto& birthday : birthdays)
        birthday->nextBirthdayDateTime = birthday->calculateNextBirthday();
    std::stable_sort(birthdays.begin(), birthdays.end(), [](const auto& a, const auto& b) {
        if (!a->nextBirthdayDateTime || !b->nextBirthdayDateTime)
            return a->nextBirthdayDateTime.has_value() && !b->nextBirthdayDateTime.has_value();
        return *a->nextBirthdayDateTime < *b->nextBirthdayDateTime;
    });
}

}
