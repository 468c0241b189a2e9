#pragma once

#include <vector>

namespace daymark {

class UIView;
class UIWindow;

// Room for the keyboard. While it is up, the form being typed into keeps
// the actions that follow the field (the buttons that say what they do and
// the selectable rows of tables that do not scroll, below the field's top
// and outside anything that scrolls) clear of the keys, so that a tap
// meant for them never types instead. The form is the view of the nearest
// controller that holds the field: it slides up as far as its lowest
// action needs, as long as the field stays in view; where that is not far
// enough, a bar holding nothing but covered actions rests just above the
// keys instead. Both go back when the keyboard goes. Forms inside scroll
// views bring their next rows into view themselves (UITableView's
// scrollEditingRowToVisible).
//
// For the window's first responder, with the keyboard shown: undoes the
// room made before and makes it anew.
void makeKeyboardRoom(UIWindow& window);
// Puts back what makeKeyboardRoom moved.
void releaseKeyboardRoom();

namespace keyboard_room {
// The view of the nearest controller that holds `field`; null for a field
// no controller holds.
UIView* formOf(const UIView& field);
// The actions of `form` that follow `field`, as described above.
std::vector<UIView*> actionsAfter(const UIView& field, const UIView& form);
}

}
