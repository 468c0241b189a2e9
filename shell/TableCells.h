#pragma once

#include "platform/graphics/Geometry.h"

#include <functional>
#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UITableView;
class UITableViewCell;

// A default-style cell of that identifier, taken from the table's reuse
// queue or made, with whatever another row added to its content (a field,
// a switch, a button) taken off; its text label stays.
std::shared_ptr<UITableViewCell> dequeueBareCell(UITableView& tableView, const std::string& identifier);

// The pink skin's row that acts ("Confirm", "Import", …): a button over the
// whole row with the skin's cell image and the title in bold 18 points of
// the main text colour, `action` (if any) on a tap. It is added to the cell's
// content, and the cell itself takes no selection.
std::shared_ptr<UIButton> addSkinCellButton(
    UITableViewCell& cell, CGRect frame, const std::string& title, std::function<void()> action);

}
