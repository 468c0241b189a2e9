#pragma once

#include <functional>
#include <string>
#include <vector>

namespace daymark {
class HeadlessHost;
class UIView;
}

namespace daymark::test {

// An action of a form that the keyboard leaves out of reach: its title,
// the field typed into and where the action ended up.
struct CoveredAction {
    std::string title;
    std::string detail;
};

// Types into the first text input of `root` that a tap reaches, as a
// user does, and reads the form that holds it (the view of its nearest
// controller) with the keyboard up: the form's last line of actions
// (buttons with a title, selectable rows of tables that do not scroll;
// below the field, outside anything that scrolls, reachable before the
// tap) must end above the keys and take a tap, or scroll into view there. `settle` runs the screen until it rests. The
// keyboard goes again before it returns. Nothing for a screen without a
// text input. `whileTyping` runs with the keyboard up (a screenshot).
std::vector<CoveredAction> findActionsUnderKeyboard(HeadlessHost& host, const UIView& root,
    const std::function<void()>& settle, const std::function<void()>& whileTyping = {});

}
