#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/ui/UISearchDisplayController.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

class BirthdayImportListTableViewCell;
class UILabel;

// The import checklist: the candidates that are not stored yet, one row
// each with a mark, a tool bar with their count and "全选" / "反选", a
// search by name, and the save button that goes on to the import settings
// with the marked candidates.
class BirthdayImportListViewController : public UINavViewController, public UISearchDisplayDelegate {
public:
    static constexpr const char* kClassName = "BirthdayImportListViewController";
    static constexpr const char* kSearchHeader = "搜索";
    static constexpr const char* kSelectAll = "全选";
    static constexpr const char* kInvert = "反选";
    static constexpr CGFloat kRowHeight = 45;
    static constexpr CGFloat kSectionHeaderHeight = 20;
    static constexpr CGRect kSearchBarFrame { { 0, 48 }, { 320, 44 } };
    static constexpr CGRect kToolbarFrame { { 0, 92 }, { 320, 36 } };
    static constexpr CGRect kTableFrame { { 0, 128 }, { 320, 332 } };

    BirthdayImportListViewController();
    ~BirthdayImportListViewController() override;

    static void registerScreen();

    // Before the screen loads; the candidates are shared with the caller.
    void setBirthdayArray(BirthdayList birthdays) { m_birthdayList = std::move(birthdays); }
    // The candidates (BirthdayList).
    const BirthdayList& birthdayList() const { return m_birthdayList; }
    // The results of the current search; none before the first one.
    const std::optional<BirthdayList>& SearchObjects() const { return m_searchObjects; }
    // The candidates whose mark is set, in list order.
    BirthdayList checkedBirthdays() const;

    void loadView() override;
    void viewDidLoad() override;

    // Pushes the import settings with the marked candidates.
    void saveAndBack();
    // Every candidate marked; every mark inverted.
    void selectAll();
    void invertSelection();
    void filterContentForSearchText(const std::string& searchText);

    const std::shared_ptr<UIButton>& saveButton() const { return m_saveButton; }
    const std::shared_ptr<UIView>& toolbarView() const { return m_toolbarView; }
    const std::shared_ptr<UISearchBar>& searchBar() const { return m_searchBar; }
    UISearchDisplayController& searchDisplayController() { return *m_searchDisplay; }
    const std::shared_ptr<UILabel>& countLabel() const { return m_countLabel; }
    const std::shared_ptr<UIButton>& selectAllButton() const { return m_selectAllButton; }
    const std::shared_ptr<UIButton>& invertButton() const { return m_invertButton; }

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;

    bool searchDisplayControllerShouldReloadTableForSearchString(
        UISearchDisplayController& controller, const std::string& searchString) override;
    void searchDisplayControllerDidEndSearch(UISearchDisplayController& controller) override;

private:
    bool isResults(const UITableView& tableView) const;
    const BirthdayList& rowsOf(const UITableView& tableView) const;
    void buildToolbar();
    void reloadTables();

    BirthdayList m_birthdayList;
    std::optional<BirthdayList> m_searchObjects;
    std::shared_ptr<UIButton> m_saveButton;
    std::shared_ptr<UIView> m_toolbarView;
    std::shared_ptr<UISearchBar> m_searchBar;
    std::unique_ptr<UISearchDisplayController> m_searchDisplay;
    std::shared_ptr<UILabel> m_countLabel;
    std::shared_ptr<UIButton> m_selectAllButton;
    std::shared_ptr<UIButton> m_invertButton;
};

}
