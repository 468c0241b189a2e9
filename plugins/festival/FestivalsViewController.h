#pragma once

#include "Library/CalendarLib/FestivalRecords.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UIImageView;
class UILabel;

// The festival plug-in's main screen: this year's festival days of the
// current pack, or of every installed pack (hidden ones too) under the
// all-packs entry, in one foldable section per month. The drop-down of
// packs narrows the list; the menu button opens the pack settings. Folded
// months and the current entry live as long as the screen; each appearance
// reads the packs and the year (from the clock) afresh.
class FestivalsViewController : public UINavViewController {
public:
    static constexpr const char* kClassName = "FestivalsViewController";
    static constexpr const char* kAllPacksName = "全部节日";
    static constexpr std::int32_t kCategoryButtonTag = 1000;
    static constexpr std::int32_t kMenuButtonTag = 2000;
    // A month's header button is this plus its section.
    static constexpr std::int32_t kMonthHeaderTag = 2012;
    // The pack tag's label in a row of the all-packs list.
    static constexpr std::int32_t kPackTagTag = 3000;
    static constexpr std::int64_t kLunarPackId = 2;
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kSectionHeaderHeight = 46;
    static constexpr CGFloat kMenuRowHeight = 42;
    static constexpr CGRect kTableFrame { { 0, 48 }, { 320, 412 } };
    static constexpr CGRect kMenuFrame { { 81, 43 }, { 158, 180 } };

    static void registerScreen();

    FestivalsViewController();
    ~FestivalsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void loadFestivalCategory();
    void loadFestivalDataOfCategory(const std::shared_ptr<FestivalCategory>& category);
    // Scrolls the list to the section of today's month (or the next month
    // listed), or to its end when that section is near the end.
    void scrollToThisMonth();
    // The nearest offset from `least` on at which no row lies half under
    // the section header held at the top.
    CGFloat restingOffsetFrom(CGFloat least);
    void showMenus(UIControl& sender);
    void hideMenus(UIControl* sender);
    void showMoreFestivalCategory();
    void monthLabelWasTouchedUpInside(UIButton& sender);
    void back(UIControl* sender) override;

    // The mark-up of a day's row: the name (trimmed, but as stored for the
    // lunar pack) and date, with the lunar month and day for the lunar pack.
    static std::string festivalMarkup(const FestivalItem& item);

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    const std::shared_ptr<UITableView>& tableVw() const { return m_tableVw; }
    const std::shared_ptr<UITableView>& menuTableVw() const { return m_menuTableVw; }
    const std::shared_ptr<UIButton>& categoryButton() const { return m_categoryButton; }
    const std::shared_ptr<UIButton>& menuButton() const { return m_menuButton; }
    const std::shared_ptr<UIButton>& coverButton() const { return m_coverButton; }
    const std::shared_ptr<UIView>& menuBackground() const { return m_menuBackground; }

    std::vector<std::shared_ptr<FestivalCategory>> allCategories;
    std::shared_ptr<FestivalCategory> currentCategory;
    std::map<std::string, std::vector<std::shared_ptr<FestivalItem>>> currentCategoryItems;
    std::vector<std::string> mKeys;
    std::map<std::string, bool> folderMonth;
    std::int32_t currentMenu { 0 };

private:
    bool isFolded(const std::string& key) const { return folderMonth.count(key) != 0; }
    const std::vector<std::shared_ptr<FestivalItem>>* itemsOfSection(int section) const;
    std::shared_ptr<UITableViewCell> festivalCell(UITableView& tableView, const FestivalItem& item);
    std::shared_ptr<UITableViewCell> menuCell(UITableView& tableView, const FestivalCategory& category);
    static void addPackTag(UIView& content, const FestivalItem& item);

    std::shared_ptr<UITableView> m_tableVw;
    bool m_openedAtThisMonth { false };
    std::shared_ptr<UITableView> m_menuTableVw;
    std::shared_ptr<UIButton> m_categoryButton;
    std::shared_ptr<UIButton> m_menuButton;
    std::shared_ptr<UIButton> m_coverButton;
    std::shared_ptr<UIView> m_menuBackground;
    std::shared_ptr<UIImageView> m_menuBackgroundImageView;
};

}
