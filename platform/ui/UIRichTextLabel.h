#pragma once

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/TextAppearance.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class UIFont;

// One stretch of text with its look, as the mark-up gave it.
struct RichTextRun {
    std::string text;
    CGFloat fontSize { 0 }; // 0: the label's font size
    std::shared_ptr<UIColor> color; // nullptr: the label's text colour
    bool bold { false };
};

// Reads the small mark-up the screens write: <font size=N color=...> (a
// colour is #rrggbb or a name: white, black, red, green, blue, gray,
// orange), <b>, <br> and line breaks, nested as deep as needed. Unknown
// tags are shown as they stand; &lt; &gt; &amp; &quot; are decoded.
std::vector<RichTextRun> parseRichText(std::string_view markup);
// Text made safe to put between tags.
std::string richTextEscape(std::string_view text);

// A label of mixed sizes, colours and weights, wrapped to its width, with
// an optional fixed line height and the alignment of each line.
class UIRichTextLabel : public UIView, public TextAppearance {
public:
    explicit UIRichTextLabel(const CGRect& frame = CGRectZero);

    const std::string& text() const { return m_markup; }
    void setText(std::string markup);
    // 0: each line as tall as its tallest font.
    CGFloat lineHeight() const { return m_lineHeight; }
    void setLineHeight(CGFloat height);
    const std::vector<RichTextRun>& runs() const { return m_runs; }
    // The text without mark-up.
    std::string plainText() const;

    // The height the text needs at the current width; resizeToFit sets it.
    CGSize sizeThatFits(CGSize size) const override;
    void resizeToFit();
    // Lines as laid out at a width: the runs' fragments with their x.
    struct Fragment {
        std::string text;
        std::size_t run { 0 };
        CGFloat x { 0 };
        CGFloat width { 0 };
    };
    struct Line {
        std::vector<Fragment> fragments;
        CGFloat width { 0 };
        CGFloat height { 0 };
        CGFloat ascender { 0 };
    };
    std::vector<Line> layoutLines(CGFloat width) const;

    void drawRect(const CGRect& rect) override;

private:
    std::shared_ptr<UIFont> fontOfRun(const RichTextRun& run) const;

    std::string m_markup;
    std::vector<RichTextRun> m_runs;
    CGFloat m_lineHeight { 0 };
};

}
