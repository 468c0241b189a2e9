#pragma once

#include <functional>
#include <string>
#include <vector>

namespace daymark {
class HeadlessHost;
class UIView;
}

namespace daymark::test {

// A fault of a form typed into: an action the keyboard leaves out of reach
// (its title, the field typed into and where the action ended up), a field
// that a tap did not give the keys (its placeholder, or what it is, and
// what took them instead), or a tap that rebuilt the form, leaving the
// field or its actions out of the window.
struct KeyboardFinding {
    std::string title;
    std::string detail;
};

// Taps the first text input of `root` that a tap reaches (press, then
// release, as a finger does) and types into it: the input must take the
// keyboard, its caret and the typed keys, and the tap must leave the form
// that holds it (the view of its nearest controller) as it was, not built
// anew. With the keyboard up, the form's last line of actions (buttons with
// a title, selectable rows of tables that do not scroll; below the field,
// outside anything that scrolls, reachable before the tap) must end above
// the keys and take a tap, or scroll into view there. `settle` runs the
// screen until it rests. What was typed is taken back and the keyboard
// goes again before it returns. Nothing for a screen without a text input.
// `whileTyping` runs with the keyboard up (a screenshot).
std::vector<KeyboardFinding> findKeyboardFaults(HeadlessHost& host, const UIView& root,
    const std::function<void()>& settle, const std::function<void()>& whileTyping = {});

}
