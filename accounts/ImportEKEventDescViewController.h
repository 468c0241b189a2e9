#pragma once

#include "shell/UINavViewController.h"

#include <memory>

namespace daymark {

class UIButton;
class UIColor;
class UITextView;

// The introduction to the import of device calendars: what it does, and a
// "Begin to use" row that opens the import screen. In the Pink skin the
// row is a skinned button and the row itself takes no taps. Registered as
// "ImportEKEventDescViewController", the screen of its plug-in entry.
class ImportEKEventDescViewController : public UINavViewController {
public:
    static constexpr CGFloat kRowHeight = 50;

    ImportEKEventDescViewController() = default;
    ~ImportEKEventDescViewController() override;

    static void registerScreen();
    // The tools' text colour of the skin, except in White: its tools text
    // is white, which is lost on this skin's light content background.
    static std::shared_ptr<UIColor> descriptionTextColor();

    const std::shared_ptr<UITextView>& descTextVw() const { return m_descTextVw; }
    // The Pink skin's button; nullptr in the other skins.
    const std::shared_ptr<UIButton>& beginBtn() const { return m_beginBtn; }

    void loadView() override;
    void viewDidLoad() override;
    void showImportEKEventView();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<UITextView> m_descTextVw;
    std::shared_ptr<UIButton> m_beginBtn;
};

}
