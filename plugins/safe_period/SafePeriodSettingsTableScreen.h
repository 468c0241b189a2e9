#pragma once

#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "shell/CustomCheckbox.h"

#include <memory>
#include <string>

namespace daymark {

class NavHeaderView;
class UIButton;
class UIControl;
class UILabel;
class UITableViewCell;

// The common frame of the safe-period tracker's table screens: a header
// with the title and back, the patterned background panel and a clear table
// of rows on the pale pink ground, with the cells' shared parts (a
// full-width row button, captions, arrows, check boxes). The screen is the
// table's data source and delegate. Portrait only.
class SafePeriodSettingsTableScreen : public UIViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate,
                                      public CustomCheckboxDelegate {
public:
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGFloat kRowButtonWidth = 269;
    static constexpr int kCheckboxTagBase = 1000;
    static constexpr CGRect kCheckboxFrame { { 240, 10 }, { 20, 20 } };

    explicit SafePeriodSettingsTableScreen(std::string title);
    ~SafePeriodSettingsTableScreen() override;

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    // Pops, animated.
    virtual void back(UIControl* sender);
    // The target of every row button; the button's tag is the row.
    virtual void showSetting(UIControl* sender) = 0;

    const std::shared_ptr<NavHeaderView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UIButton>& backButton() const;
    const std::shared_ptr<UITableView>& settingsTableView() const { return m_settingsTableView; }
    const std::shared_ptr<UIView>& settingsBackgroundView() const { return m_settingsBackgroundView; }
    // A row's cell as the table shows it, nullptr off screen.
    std::shared_ptr<UITableViewCell> cellAtRow(int row) const;
    // The check box of a row on screen, nullptr when the row has none.
    std::shared_ptr<CustomCheckbox> checkboxAtRow(int row) const;

protected:
    // A cell of the identifier, emptied of the subviews of its last use,
    // clear all through.
    static std::shared_ptr<UITableViewCell> emptiedCell(UITableView& tableView, const std::string& identifier);
    // The caption style: bold system font 16 in the tracker's pink.
    static std::shared_ptr<UILabel> captionLabel(const CGRect& frame, const std::string& text);
    // The row-wide button tagged with the row, calling showSetting.
    std::shared_ptr<UIButton> rowButton(int row, CGFloat height);
    // The row's check box, tagged 1000 + row, this screen its delegate.
    std::shared_ptr<CustomCheckbox> checkbox(int row);
    void pushScreen(std::shared_ptr<UIViewController> screen);
    // Turns the row's box with setChecked, which tells this screen.
    void toggleCheckboxAtRow(int row);
    // Says that a change the store refused was not saved, and what to do.
    void showNotStored();

private:
    std::string m_title;
    std::shared_ptr<NavHeaderView> m_headerVw;
    std::shared_ptr<UITableView> m_settingsTableView;
    std::shared_ptr<UIView> m_settingsBackgroundView;
};

}
