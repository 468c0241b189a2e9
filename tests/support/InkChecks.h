#pragma once

#include <string>
#include <vector>

namespace daymark {
class HeadlessHost;
class UIView;
}

namespace daymark::test {

// What reading the drawn marks of a screen finds.
enum class InkFault {
    // Part of a text's glyphs does not show: cut by its box, its view or
    // the window's edge, covered by a later drawing, or on ground of its
    // own colour (white spilling off a band onto white).
    Hidden,
    // Two texts drawn over each other.
    Overlap,
    // A text that a view draws itself (not a label's, a field's or a text
    // view's, which the label checks measure) under 4.5:1 on its ground.
    Contrast,
    // A small picture (an icon, a mark) cut by the window's edge or by
    // the view it is drawn in.
    PictureCut,
    // The screen draws other marks from one drawing to the next: it has
    // not settled, and nothing on it can be read.
    Unsteady,
};

struct InkFinding {
    InkFault fault;
    // The text, or the picture's size and place.
    std::string text;
    std::string detail;
    const UIView* view { nullptr };
};

const char* describe(InkFault fault);

// Draws the window twice, with its texts and without them, and reads each
// text and picture that the views inside `root` draw on it, glyph pixel by
// glyph pixel: a glyph pixel shows when it stands out (by 1.5:1 in
// luminance) from what the text was drawn on. What rolls out of a scroll
// view along the way it scrolls, or lies under what is laid over a scroll
// view from outside it, is not counted; a picker wheel's rows are left out.
std::vector<InkFinding> findInkFaults(HeadlessHost& host, const UIView& root);

}
