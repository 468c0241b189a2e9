#pragma once

#include "platform/graphics/Geometry.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace daymark {
class HeadlessHost;
class UILabel;
class UIView;
}

namespace daymark::test {

// A label whose text the screen does not show whole, and what cuts it:
// "its frame" (a line longer than the label that ends without an
// ellipsis, or lines below its bottom), a clipping ancestor or the window
// ("the window", "a UIView that clips"), or a later sibling drawn over it
// ("a UIImageView over it").
struct CutText {
    std::string text;
    std::string cutBy;
    const UIView* view { nullptr };
};

// A class's name as written, without its namespaces ("UIImageView").
std::string bareClassName(const std::type_info& type);

// Where a label puts a text of this width, in its own coordinates: its
// text rectangle's height, the width (at most the rectangle's) placed by
// the alignment.
CGRect alignedTextRect(const UILabel& label, CGFloat textWidth);

// Whether a view paints over what lies beneath it: a background colour, a
// picture or a text of its own.
bool paintsOver(const UIView& view);

// Every visible label with text inside `root` whose glyphs are cut. Scroll
// and table views are left out as cutters: a row half scrolled away is not
// a fault of the row.
std::vector<CutText> findCutTexts(HeadlessHost& host, const UIView& root);

}
