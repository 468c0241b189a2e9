#pragma once

#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UILabel;
class UITableView;
class UITableViewCell;

// A default-style cell of that identifier, taken from the table's reuse
// queue or made, with whatever another row added to its content (a field,
// a switch, a button) taken off; its text label stays.
std::shared_ptr<UITableViewCell> dequeueBareCell(UITableView& tableView, const std::string& identifier);

// Takes every view off the cell's content, the text label too, so that a
// reused cell takes the row's own views.
void clearCellContent(UITableViewCell& cell);

// The label of a row's title or a section's band: clear background, bold 16
// points in the skin's main text colour.
std::shared_ptr<UILabel> skinRowLabel(const CGRect& frame, const std::string& text);

// What a skin's table row shows behind its texts: the row's own colour, or
// the table's white through a row that is clear (as the brown skin's are).
std::shared_ptr<UIColor> rowGroundColor(long row);

// Gives a row of the settings screens the skin's look: the row's
// alternating background, a blue selection and the title in bold 18 points
// of the schedule text colour on a clear ground.
void styleSkinTextRow(UITableViewCell& cell, int row);

// The skin's check mark at the right of a row, tagged so that a reused cell
// can take it off again.
void addSkinCheckmark(UITableViewCell& cell, std::int32_t tag);

// The pink skin's row that acts ("Confirm", "Import", …): a button over the
// whole row with the skin's cell image and the title in bold 18 points of
// the main text colour, `action` (if any) on a tap. It is added to the cell's
// content, and the cell itself takes no selection.
std::shared_ptr<UIButton> addSkinCellButton(
    UITableViewCell& cell, CGRect frame, const std::string& title, std::function<void()> action);

}
