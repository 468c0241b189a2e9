/*
 * A table screen for picking one colour from a fixed list, which writes the choice straight into
 * the parent screen, so the parent has to be set before a tap can do more than close the palette.
 */
#pragma once

#include "shell/UINavViewController.h"

#include <array>
#include <memory>
#include <string_view>

namespace daymark {

class CalendarManagerViewController;

// The calendar colours, five to a row: a tap on one hands its hex text to
// the calendar manager screen that opened the palette and pops.
class ColorPaletteViewController : public UINavViewController {
public:
    static constexpr int kRows = 5;
    static constexpr int kColumns = 5;
    static constexpr CGFloat kRowHeight = 60;
    static constexpr CGFloat kButtonSize = 35;
    // The position, counted from 0, is the button number: 7 stands in row 1, column 2. Five rows
    // of five have room for 25 entries, so a longer list needs a larger kRows to show in full.
    static constexpr std::array<std::string_view, 21> kColors { "CC3333", "DD4477", "994499", "6633CC", "336699",
        "3366CC", "22AA99", "329262", "109618", "66AA00", "AAAA11", "D6AE00", "EE8800", "DD5511", "A87070", "8C6D8C",
        "627487", "7083A8", "5C8D87", "898951", "B08B59" };

    ~ColorPaletteViewController() override;

    // Not retained.
    void setParentController(const std::shared_ptr<CalendarManagerViewController>& parent) { m_parent = parent; }
    std::shared_ptr<CalendarManagerViewController> parentController() const { return m_parent.lock(); }

    void loadView() override;
    void viewDidLoad() override;
    void colorTapped(int number);

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::weak_ptr<CalendarManagerViewController> m_parent;
};

}
