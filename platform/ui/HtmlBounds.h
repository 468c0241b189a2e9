#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace daymark {

// What a page may ask of the layout engine. Its parser and layout recurse
// once per level of nesting and match style rules against every ancestor,
// so a small page of deeply nested tags overflows the stack, and a single
// cell spanning two billion columns asks for as many. Pages are brought
// within these bounds before the engine sees them.
struct HtmlLimits {
    // Bytes of mark-up that are laid out at all: the engine holds about
    // 160 bytes for each, and help and feed pages are tens of kilobytes.
    static constexpr std::size_t maxPageBytes = std::size_t(2) << 20;
    // Levels of nesting; the tags of deeper elements are left out and
    // their text joins the element around them. Below the 256 levels at
    // which libxml2, which reads the page's text (HtmlPage), stops reading.
    static constexpr int maxDepth = 200;
    // Elements in all: some four times a long article's, well within the
    // work the engine does in a fraction of a second.
    static constexpr std::size_t maxElements = 30000;
    // Attributes of one element; the rest are left out.
    static constexpr std::size_t maxAttributes = 64;
    // Spans as browsers clamp them.
    static constexpr int maxColspan = 1000;
    static constexpr int maxRowspan = 65534;
    // Cells of one table's grid (rows times columns, spans included):
    // the engine keeps every one of them.
    static constexpr long maxTableCells = 250000;
};

// Mark-up brought within HtmlLimits, in a form every HTML parser reads as
// one tree: tags written out again in full, comments, scripts and SVG or
// MathML left out, and a "<" that starts no tag written as "&lt;". The
// text and the order of what is kept stay as they were.
struct BoundedHtml {
    std::string html;
    std::size_t elements { 0 };
    std::size_t droppedTags { 0 };
    std::size_t droppedAttributes { 0 };
};

// The page within its bounds; one longer than maxPageBytes is not read
// (the caller refuses it) and gives an empty result.
BoundedHtml boundedHtml(std::string_view html);

}
