#include "shell/TableCells.h"

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"

namespace daymark {

std::shared_ptr<UITableViewCell> dequeueBareCell(UITableView& tableView, const std::string& identifier)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
    const auto subviews = cell->contentView()->subviews();
    for (const auto& view : subviews) {
        if (view != cell->textLabel())
            view->removeFromSuperview();
    }
    return cell;
}

}
