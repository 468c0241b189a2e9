#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>
#include <string_view>
#include <vector>

namespace daymark {

class UIFont;
class World;

enum class UILineBreakMode {
    WordWrap = 0,
    CharacterWrap,
    Clip,
    HeadTruncation,
    TailTruncation,
    MiddleTruncation,
};

enum class UITextAlignment {
    Left = 0,
    Center,
    Right,
};

struct FontMetrics {
    CGFloat ascender { 0 };
    CGFloat descender { 0 }; // negative
    CGFloat lineHeight { 0 };
};

// Measures text for layout. Row and label heights follow from it, so it is
// injectable: the app measures with pango, tests that assert on frames
// install a measurer with fixed metrics and get the same numbers on every
// machine.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;

    virtual FontMetrics metricsOfFont(const UIFont& font) = 0;
    // The widths of the lines that text breaks into within width (each
    // paragraph on its own line, unwrapped, when width is infinite or when
    // wrap is false); wrapping breaks between words, or anywhere when
    // byCharacter. Empty text is one empty line.
    virtual std::vector<CGFloat> lineWidths(
        std::string_view text, const UIFont& font, CGFloat width, bool wrap, bool byCharacter) = 0;
    // The box that the glyphs of text, drawn as one line, cover: relative
    // to the line's top left (where the drawing functions put the line),
    // for laying out text by its ink rather than by its line. By default
    // the whole line box, which never claims less than the glyphs cover.
    virtual CGRect inkBounds(std::string_view text, const UIFont& font);
};

// The current world's measurer (pango unless one was installed).
TextMeasurer& textMeasurer();
void setTextMeasurer(World& world, std::shared_ptr<TextMeasurer> measurer);

// Whole glyph boxes: a size that text needs. Clip keeps paragraphs on one
// line each; the other modes break lines within the constraint's width
// (character wrap anywhere, the rest between words; truncation only cuts
// the last line that fits). Only whole lines within the
// constraint's height count (at least one), and maxLines (0: any number)
// limits them further. The width never exceeds the constraint's.
CGSize measureText(std::string_view text, const UIFont& font, CGSize constraint, UILineBreakMode mode, int maxLines);

// The platform's string measuring, as free functions on the text.
CGSize sizeWithFont(std::string_view text, const UIFont& font);
CGSize sizeWithFont(std::string_view text, const UIFont& font, CGSize constrainedToSize,
    UILineBreakMode lineBreakMode = UILineBreakMode::WordWrap);
CGSize sizeWithFont(std::string_view text, const UIFont& font, CGFloat forWidth, UILineBreakMode lineBreakMode);

// Metrics with fixed numbers: CJK and other wide characters are one em
// wide, the rest half an em; the ascender is 0.8 em, the descender -0.2 em
// and a line 1.2 em. Words are runs of non-space characters; a wide
// character is a word of its own.
class FixedMetricTextMeasurer final : public TextMeasurer {
public:
    FontMetrics metricsOfFont(const UIFont& font) override;
    std::vector<CGFloat> lineWidths(
        std::string_view text, const UIFont& font, CGFloat width, bool wrap, bool byCharacter) override;
};

// The pango measurer, over the same font set the drawing uses.
class PangoTextMeasurer final : public TextMeasurer {
public:
    FontMetrics metricsOfFont(const UIFont& font) override;
    std::vector<CGFloat> lineWidths(
        std::string_view text, const UIFont& font, CGFloat width, bool wrap, bool byCharacter) override;
    CGRect inkBounds(std::string_view text, const UIFont& font) override;
};

}
