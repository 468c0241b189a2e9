/*
 * Hands out a cleaned and striped cell per call, so that the caller only adds its own text and
 * views.
 */
#include "plugins/driving_restriction/StripedRows.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"

namespace daymark {

std::shared_ptr<UITableViewCell> stripedRowCell(UITableView& tableView, const char* identifier, int row)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
    auto content = cell->contentView();
    // A copy of the list, since the loop changes what the content view holds.
    const auto children = content->subviews();
    for (const auto& child : children) {
        if (child != cell->textLabel())
            child->removeFromSuperview();
    }
    // Row 0 is white and row 1 grey. Set on each call, because a reused cell still has the colour
    // of its former row.
    cell->setBackgroundColor(row % 2 == 1 ? UIColor::colorWithRed(243 / 255.0, 243 / 255.0, 244 / 255.0, 1) : UIColor::whiteColor());
    content->setBackgroundColor(UIColor::clearColor());
    return cell;
}

}
