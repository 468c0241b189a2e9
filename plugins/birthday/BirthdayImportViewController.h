#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "shell/UINavViewController.h"

#include <memory>

namespace daymark {

class PluginDataManager;
class UIImageView;

// The import menu: four sources of birthdays, one row each. The address
// book is read on a tracked worker thread under the progress alert
// "正在导入"; what is not stored yet goes to a new checklist, or a warning
// says there is nothing to import. The other three rows have no source
// behind them and open an empty checklist. Registered as
// "BirthdayImportViewController".
class BirthdayImportViewController : public UINavViewController {
public:
    static constexpr const char* kClassName = "BirthdayImportViewController";
    static constexpr const char* kProgressText = "正在导入";
    static constexpr const char* kNothingToImport = "没有需要导入的数据";
    static constexpr int kRowCount = 4;
    static constexpr CGFloat kRowHeight = 45;
    static constexpr CGRect kTableFrame { { 0, 48 }, { 320, kRowCount * kRowHeight } };

    BirthdayImportViewController();
    ~BirthdayImportViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;

    // A row's button; its tag is the row.
    void onButtonTouchUp(int tag);
    void importBirthdayFromAddressBook();
    // Whether an address-book import is running (its alert is up).
    bool isImporting() const { return m_importing; }
    // The row buttons, top to bottom, once the table has built them.
    std::shared_ptr<UIButton> rowButton(int row) const;
    const std::shared_ptr<UIImageView>& logoImageView() const { return m_logoImageView; }

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    // The worker's body: the alert on the main thread (waited for), the
    // address book's candidates less the stored ones, then the finish
    // handed back to the main thread.
    static void importBirthdayFromAddressBookThread(
        std::weak_ptr<BirthdayImportViewController> screen, std::shared_ptr<PluginDataManager> manager);
    void importBirthdayFromAddressBookThreadWillStart();
    void importBirthdayFromAddressBookThreadDidFinish(const BirthdayList& remaining);
    void pushChecklist(const BirthdayList& candidates);
    void dismissProgress();

    std::shared_ptr<UIImageView> m_logoImageView;
    std::shared_ptr<PluginDataManager> m_pluginDataManager;
    std::shared_ptr<UIButton> m_rowButtons[kRowCount];
    bool m_importing { false };
};

}
