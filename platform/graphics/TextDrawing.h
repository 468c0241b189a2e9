#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/TextMeasurer.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace daymark {

class UIFont;

// The platform's string drawing, as free functions on the text: into the
// current context, in its fill colour, casting its shadow. Clip keeps each
// paragraph on one line and cuts it at the rectangle; the wraps break
// lines within the width; the truncation modes wrap and end the last line
// that fits with an ellipsis. Lines that do not fit the rectangle's height
// whole are left out (the first line always shows). Returns the size drawn.
CGSize drawInRect(std::string_view text, const CGRect& rect, const UIFont& font,
    UILineBreakMode lineBreakMode = UILineBreakMode::WordWrap, UITextAlignment alignment = UITextAlignment::Left);
// One line, cut at the rectangle, with its glyphs (not its line box, which
// holds uneven room above and below them) centred on the rectangle's
// height: for a text on a band hardly taller than its glyphs.
CGSize drawInkCentredInRect(std::string_view text, const CGRect& rect, const UIFont& font, UITextAlignment alignment);
// One line from the point, not wrapped.
CGSize drawAtPoint(std::string_view text, CGPoint point, const UIFont& font);
// One line from the point within a width, cut as the mode says.
CGSize drawAtPoint(std::string_view text, CGPoint point, CGFloat forWidth, const UIFont& font, UILineBreakMode lineBreakMode);

// The byte offset in text where each of its lines starts, drawn word
// wrapped within width (the first line starts at 0).
std::vector<std::size_t> wrappedLineStarts(std::string_view text, const UIFont& font, CGFloat width);

// The drawing functions keep each text's layout from one frame to the
// next, under its text, font, box, modes and scale; this forgets this
// thread's (a baseline for comparing a redraw with a first draw).
void discardLaidOutText();

}
