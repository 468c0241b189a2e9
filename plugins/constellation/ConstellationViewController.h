#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <vector>

namespace daymark {

class UIButton;
class UILabel;

// The constellation plug-in's people: one row per stored person with the
// sign's name, and a last row that adds one; a row opens the person editor.
// The table fits its rows up to a limit and scrolls beyond it. Registered as
// "ConstellationViewController", the screen of the plug-in's registry entry.
class ConstellationViewController : public UIViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate {
public:
    static constexpr const char* kClassName = "ConstellationViewController";
    static constexpr const char* kCellIdentifier = "constellation cell";
    static constexpr CGFloat kRowHeight = 40;
    // Tables up to this height show every row; taller ones are cut to
    // kScrollingHeight and scroll.
    static constexpr CGFloat kFittingLimit = 347;
    static constexpr CGFloat kScrollingHeight = 348;

    ConstellationViewController() = default;
    ~ConstellationViewController() override;

    static void registerScreen();

    const std::vector<std::shared_ptr<Constellation>>& constellationArr() const { return m_constellationArr; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void reSizeTableVw();
    void back();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    // Outlets.
    const std::shared_ptr<UIView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UIView>& shadowVw() const { return m_shadowVw; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UITableView>& tableVw() const { return m_tableVw; }

private:
    std::vector<std::shared_ptr<Constellation>> m_constellationArr;
    std::shared_ptr<UIView> m_headerVw;
    std::shared_ptr<UIView> m_shadowVw;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UITableView> m_tableVw;
};

}
