#pragma once

#include <memory>
#include <string>

namespace daymark {

class UITableView;
class UITableViewCell;

// A default-style cell of that identifier, taken from the table's reuse
// queue or made, with whatever another row added to its content (a field,
// a switch, a button) taken off; its text label stays.
std::shared_ptr<UITableViewCell> dequeueBareCell(UITableView& tableView, const std::string& identifier);

}
