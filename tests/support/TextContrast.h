#pragma once

#include "platform/graphics/UIColor.h"

#include <functional>
#include <string>
#include <vector>

namespace daymark {
class HeadlessHost;
class UIButton;
class UILabel;
class UIView;
}

namespace daymark::test {

// The contrast of a text as the screen draws it (WCAG 2.1): the text's
// colour is the drawn pixel that stands out most from what lies behind
// it, the background the colour drawn most often behind the glyphs. A
// text that draws nothing visible (white on white) has the ratio 1.
struct DrawnContrast {
    double ratio { 1 };
    UIColor::Components text {};
    UIColor::Components background {};
    // The pixels where the text changed the picture.
    int textPixels { 0 };
    // Whether any of the view's frame lies on the screen.
    bool onScreen { false };
    // The box of the changed pixels, in the window's points (empty when
    // nothing changed): where the text shows.
    CGRect drawn { CGRectZero };
    std::string describe() const;
};

// Two pictures of the host's screen over the view's visible frame, one
// with the text and one without (`showText(false)` takes it away, `true`
// puts it back), compared pixel by pixel.
DrawnContrast drawnTextContrast(HeadlessHost& host, const UIView& view, const std::function<void(bool)>& showText);
DrawnContrast drawnTextContrast(HeadlessHost& host, UILabel& label);
// The button's title in its current state.
DrawnContrast drawnTextContrast(HeadlessHost& host, UIButton& button);
// The button's image in its current state (a control's glyph: an arrow, a
// plus, an icon), taken away and put back as a text is.
DrawnContrast drawnImageContrast(HeadlessHost& host, UIButton& button);

// The pixels of the view's text (taken away and put back by `showText`)
// that lie outside the box of the `ground` drawn for it: a text on a band
// or on badges in a row spills above or below them. Paint the view's
// surroundings in a colour of their own first, for a white text spilling
// onto white changes no pixel.
int pixelsOffGround(HeadlessHost& host, const UIView& view, const std::function<void(bool)>& showText,
    const UIColor::Components& ground);

// Whether the label, as the host draws it, ends its line with an ellipsis:
// the last mark of its ink is as low as the dots of one (a character or
// letter reaches far higher).
bool drawsEllipsis(HeadlessHost& host, UILabel& label);

// How a one-line label shows its text in its width at the font it draws
// with: whole, cut with an ellipsis (its mode truncates), or cut bare.
enum class TextFit { Whole, Ellipsis, Cut };
TextFit textFit(const UILabel& label);
const char* describe(TextFit fit);

// Whether `view` is `root` or lies inside it at any depth.
bool isWithin(const UIView& view, const UIView& root);

// A glyph's contrast, measured as a text's: a button's image (back arrows,
// ＋, icons) or, for a button of an icon's size without a title, its
// background picture.
DrawnContrast drawnGlyphContrast(HeadlessHost& host, UIButton& button);

// One text or glyph as the screen draws it, with the view that draws it.
struct MeasuredText {
    std::string text;
    DrawnContrast contrast;
    const UIView* view { nullptr };
};
// The measurements that the checks below assert on, for a caller that
// sorts them itself.
std::vector<MeasuredText> measureAllText(HeadlessHost& host, const UIView& root);
std::vector<MeasuredText> measureAllMarkedUpText(HeadlessHost& host, const UIView& root);
// Every visible and enabled button's glyph inside `root`; the text names
// the button by where it sits ("glyph at 10,20 30x30").
std::vector<MeasuredText> measureAllGlyphs(HeadlessHost& host, const UIView& root);

// The visible labels and buttons that draw `text` on the host's screen.
// Each must reach the given ratio; failures name the text and colours.
void expectReadable(HeadlessHost& host, const std::string& text, double atLeast = 4.5);
// Every visible label and button title with text inside `root` (its
// subviews at any depth); the number of texts measured.
int expectAllTextReadable(HeadlessHost& host, const UIView& root, double atLeast = 4.5);
// The texts that expectAllTextReadable leaves out, inside `root`: each
// stretch of a rich-text label's mark-up on its own (so that a deep
// stretch does not hide a pale one beside it), the text of text views and
// the typed text of text fields or, in an empty one, its placeholder; the
// number of texts measured.
int expectAllMarkedUpTextReadable(HeadlessHost& host, const UIView& root, double atLeast = 4.5);

}
