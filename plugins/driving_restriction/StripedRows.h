#pragma once

#include <memory>

namespace daymark {

class UITableView;
class UITableViewCell;

// A row of the restriction screens' striped tables: the reused (or a new
// plain) cell for `identifier`, cleared of the views another row put in
// its content view (its own text label, which lives there too, stays),
// grey on odd rows and white on even ones, over a clear content view.
std::shared_ptr<UITableViewCell> stripedRowCell(UITableView& tableView, const char* identifier, int row);

}
