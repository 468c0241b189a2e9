#pragma once

#include <string>
#include <vector>

namespace daymark {
class HeadlessHost;
class UIView;
}

namespace daymark::test {

// The kinds of layout fault that a screen can show whatever its colours.
enum class LayoutFault {
    // A one-line field's text (typed, its placeholder or a secure field's
    // dots) whose ink sits off the middle of the field's height.
    OffMiddle,
    // A grid of equal controls with a row that does not start at the
    // first column, leaves a column empty between its items or sits off
    // the columns.
    DeadSlot,
    // A caption of an input field without the punctuation that most of
    // its siblings end with.
    Caption,
    // Two different package pictures on one screen that look nearly alike.
    LookAlike,
    // A label's text wrapped inside a word ("服" at one line's end, "务器"
    // starting the next).
    BrokenWord,
};
const char* describe(LayoutFault kind);

struct LayoutFinding {
    LayoutFault kind;
    // The text or picture at fault.
    std::string subject;
    // What is wrong with it, with the measures.
    std::string detail;
    const UIView* view { nullptr };
};

// Every layout fault inside `root` (its visible subviews at any depth) as
// the host draws it now.
std::vector<LayoutFinding> findLayoutFaults(HeadlessHost& host, const UIView& root);

}
