#include "tests/support/TextContrast.h"

#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPlaceholderTextView.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "shell/UIColorCategory.h"
#include "tests/support/ScreenArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

namespace daymark::test {

namespace {

int byte(CGFloat channel)
{
    return int(std::lround(std::clamp<CGFloat>(channel, 0, 1) * 255));
}

bool samePixel(const UIColor::Components& a, const UIColor::Components& b)
{
    constexpr int kTolerance = 6;
    return std::abs(byte(a.red) - byte(b.red)) <= kTolerance && std::abs(byte(a.green) - byte(b.green)) <= kTolerance
        && std::abs(byte(a.blue) - byte(b.blue)) <= kTolerance;
}

// Whether `mixed` lies on the way from `b` to `a`, as a smoothed edge of
// `a` drawn over `b` does.
bool isBlendOf(const UIColor::Components& mixed, const UIColor::Components& a, const UIColor::Components& b)
{
    const double d[] = { a.red - b.red, a.green - b.green, a.blue - b.blue };
    const double m[] = { mixed.red - b.red, mixed.green - b.green, mixed.blue - b.blue };
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = length > 0 ? std::clamp((m[0] * d[0] + m[1] * d[1] + m[2] * d[2]) / length, 0.0, 1.0) : 0;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(m[i] - t * d[i]) * 255 > 8)
            return false;
    }
    return true;
}

std::string hex(const UIColor::Components& c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
    return text;
}

}

std::string DrawnContrast::describe() const
{
    char ratioText[16];
    std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
    return std::string(ratioText) + ":1, text " + hex(text) + " on " + hex(background) + " over "
        + std::to_string(textPixels) + " pixels";
}

namespace {

// As drawnTextContrast; with `markPart`, only the pixels that also change
// when `markPart(true)` draws the measured part of the text in another
// colour (and `false` puts its colour back) count, so that one stretch of
// a text is measured where the rest keeps its place.
DrawnContrast partContrast(HeadlessHost& host, const UIView& view, const std::function<void(bool)>& showText,
    const std::function<void(bool)>& markPart)
{
    DrawnContrast result;
    // Laid out as a picture would be, then only what the clipping
    // ancestors (scroll and table views) let show.
    host.window().layoutIfNeeded();
    const CGRect whole = view.convertRectToView(view.bounds(), nullptr);
    CGRect frame = whole;
    for (const UIView* above = view.superview(); above; above = above->superview()) {
        if (above->clipsToBounds())
            frame = CGRectIntersection(frame, above->convertRectToView(above->bounds(), nullptr));
    }
    // A row scrolled half out of its table shows no text to read; nothing
    // is drawn for it.
    if (CGRectIsNull(frame) || CGRectIsEmpty(frame) || frame.size.height < whole.size.height / 2)
        return result;
    // Only the frame's pixels are drawn and read: the rest of the screen
    // holds none of the text.
    const ScreenArea drawn(host, frame);
    std::optional<ScreenArea> marked;
    if (markPart) {
        markPart(true);
        marked.emplace(host, frame);
        markPart(false);
    }
    showText(false);
    const ScreenArea behind(host, frame);
    showText(true);
    if (!drawn || !behind || (marked && !*marked))
        return result;
    const CGFloat scale = drawn.scale();
    const int left = drawn.left(), top = drawn.top(), right = drawn.right(), bottom = drawn.bottom();
    result.onScreen = right > left && bottom > top;

    // The colour behind the glyphs, by how often it is drawn there.
    std::map<std::tuple<int, int, int>, std::pair<int, UIColor::Components>> behindCounts;
    std::vector<std::pair<UIColor::Components, UIColor::Components>> changed;
    int inkLeft = right, inkTop = bottom, inkRight = left, inkBottom = top;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (drawn.pixel(x, y) == behind.pixel(x, y))
                continue;
            const auto withText = drawn.colorAt(x, y);
            const auto without = behind.colorAt(x, y);
            if (samePixel(withText, without) || (marked && samePixel(withText, marked->colorAt(x, y))))
                continue;
            changed.emplace_back(withText, without);
            inkLeft = std::min(inkLeft, x);
            inkTop = std::min(inkTop, y);
            inkRight = std::max(inkRight, x + 1);
            inkBottom = std::max(inkBottom, y + 1);
            auto& slot = behindCounts[{ byte(without.red) / 4, byte(without.green) / 4, byte(without.blue) / 4 }];
            ++slot.first;
            slot.second = without;
        }
    }
    result.textPixels = int(changed.size());
    if (!changed.empty())
        result.drawn
            = CGRectMake(inkLeft / scale, inkTop / scale, (inkRight - inkLeft) / scale, (inkBottom - inkTop) / scale);
    if (changed.empty()) {
        // Nothing of the text shows: it is drawn in the colour behind it.
        if (right > left && bottom > top)
            result.background = result.text = behind.colorAt((left + right) / 2, (top + bottom) / 2);
        return result;
    }
    auto most = std::max_element(behindCounts.begin(), behindCounts.end(),
        [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
    result.background = most->second.second;
    // The glyphs' cores carry the text's own colour; their edges blend.
    double best = 1;
    for (const auto& [withText, without] : changed) {
        const double ratio = contrastRatio(withText, result.background);
        if (ratio > best) {
            best = ratio;
            result.text = withText;
        }
    }
    result.ratio = best;
    return result;
}

}

DrawnContrast drawnTextContrast(HeadlessHost& host, const UIView& view, const std::function<void(bool)>& showText)
{
    return partContrast(host, view, showText, nullptr);
}

DrawnContrast drawnTextContrast(HeadlessHost& host, UILabel& label)
{
    const std::string text = label.text();
    return drawnTextContrast(host, label, [&](bool shown) { label.setText(shown ? text : std::string()); });
}

DrawnContrast drawnTextContrast(HeadlessHost& host, UIButton& button)
{
    const unsigned state = button.state();
    const std::string title = button.currentTitle();
    const bool ownTitle = button.titleForState(state) == title;
    return drawnTextContrast(host, button, [&](bool shown) {
        button.setTitle(shown ? title : std::string(), ownTitle ? state : 0u);
        button.layoutIfNeeded();
    });
}

DrawnContrast drawnImageContrast(HeadlessHost& host, UIButton& button)
{
    const unsigned state = button.state();
    const auto image = button.currentImage();
    const bool ownImage = button.imageForState(state) == image;
    return drawnTextContrast(host, button, [&](bool shown) {
        button.setImage(shown ? image : nullptr, ownImage ? state : 0u);
        button.layoutIfNeeded();
    });
}

int pixelsOffGround(HeadlessHost& host, const UIView& view, const std::function<void(bool)>& showText,
    const UIColor::Components& ground)
{
    host.window().layoutIfNeeded();
    const CGRect frame = view.convertRectToView(view.bounds(), nullptr);
    const ScreenArea drawn(host, frame);
    showText(false);
    const ScreenArea behind(host, frame);
    showText(true);
    // Off the screen, nothing spills where it shows.
    if (!drawn || !behind)
        return drawn.right() > drawn.left() ? -1 : 0;
    const int left = drawn.left(), top = drawn.top(), right = drawn.right(), bottom = drawn.bottom();
    // Where the ground is drawn with the text: a ground that grows with
    // its words (a badge as wide as them) takes pixels the smaller one left
    // to what lies behind, and those are no spill.
    int groundLeft = right, groundTop = bottom, groundRight = left, groundBottom = top;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (samePixel(drawn.colorAt(x, y), ground)) {
                groundLeft = std::min(groundLeft, x);
                groundTop = std::min(groundTop, y);
                groundRight = std::max(groundRight, x + 1);
                groundBottom = std::max(groundBottom, y + 1);
            }
        }
    }
    int off = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const bool onGround = x >= groundLeft && x < groundRight && y >= groundTop && y < groundBottom;
            if (onGround || drawn.pixel(x, y) == behind.pixel(x, y))
                continue;
            const auto with = drawn.colorAt(x, y);
            const auto without = behind.colorAt(x, y);
            // The ground's smoothed edges blend it with what lies behind.
            if (!onGround && !samePixel(with, without) && !isBlendOf(with, ground, without))
                ++off;
        }
    }
    return off;
}

bool drawsEllipsis(HeadlessHost& host, UILabel& label)
{
    host.window().layoutIfNeeded();
    const std::string text = label.text();
    const CGRect frame = label.convertRectToView(label.bounds(), nullptr);
    const ScreenArea drawn(host, frame);
    label.setText("");
    const ScreenArea behind(host, frame);
    label.setText(text);
    if (!drawn || !behind)
        return false;
    const CGFloat scale = drawn.scale();
    const int left = drawn.left(), top = drawn.top(), right = drawn.right(), bottom = drawn.bottom();
    // Each column's inked rows, from the right: the last mark runs over
    // the inked columns up to the first blank one.
    int markTop = bottom, markBottom = top;
    bool inMark = false;
    for (int x = right - 1; x >= left; --x) {
        bool inked = false;
        for (int y = top; y < bottom; ++y) {
            if (drawn.pixel(x, y) == behind.pixel(x, y) || samePixel(drawn.colorAt(x, y), behind.colorAt(x, y)))
                continue;
            inked = true;
            markTop = std::min(markTop, y);
            markBottom = std::max(markBottom, y + 1);
        }
        if (inMark && !inked)
            break;
        inMark = inMark || inked;
    }
    if (!inMark)
        return false;
    return markBottom - markTop <= label.fittingFont()->pointSize() * scale * 0.3;
}

TextFit textFit(const UILabel& label)
{
    const CGFloat width = sizeWithFont(label.text(), *label.fittingFont()).width;
    // Half a point: measured widths carry fractions the frames round.
    if (width <= label.bounds().size.width + 0.5)
        return TextFit::Whole;
    switch (label.lineBreakMode()) {
    case UILineBreakMode::HeadTruncation:
    case UILineBreakMode::TailTruncation:
    case UILineBreakMode::MiddleTruncation:
        return TextFit::Ellipsis;
    default:
        return TextFit::Cut;
    }
}

const char* describe(TextFit fit)
{
    switch (fit) {
    case TextFit::Whole:
        return "whole";
    case TextFit::Ellipsis:
        return "cut with an ellipsis";
    case TextFit::Cut:
        return "cut bare";
    }
    return "";
}

namespace {

// Whether views drawn later hide the label where it lies: even drawn in a
// colour that no screen uses, its text changes no pixel. (A text drawn in
// the colour behind it, which also changes none, is not hidden: it is
// unreadable.)
bool isCovered(HeadlessHost& host, UILabel& label)
{
    const auto colour = label.textColor();
    label.setTextColor(UIColor::colorWithRed(1, 0, 1, 1));
    auto probe = drawnTextContrast(host, label);
    label.setTextColor(colour);
    return probe.textPixels == 0;
}

// The text a view draws as one text to read: a label's (not a button's
// title, which counts as the button's) or a button's title; empty for
// other views.
std::string measuredTextOf(const UIView& view)
{
    if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
        const auto* button = dynamic_cast<const UIButton*>(label->superview());
        return button && button->titleLabel().get() == label ? std::string() : label->text();
    }
    if (const auto* button = dynamic_cast<const UIButton*>(&view))
        return button->currentTitle();
    return {};
}

// The contrast of that text, for a view that has one; none when it does
// not show.
std::optional<DrawnContrast> textContrastOf(HeadlessHost& host, UIView& view)
{
    if (auto* label = dynamic_cast<UILabel*>(&view)) {
        auto contrast = drawnTextContrast(host, *label);
        if (contrast.onScreen && contrast.textPixels == 0 && isCovered(host, *label))
            return std::nullopt;
        return contrast.onScreen ? std::optional(contrast) : std::nullopt;
    }
    auto contrast = drawnTextContrast(host, dynamic_cast<UIButton&>(view));
    return contrast.onScreen ? std::optional(contrast) : std::nullopt;
}
}

bool isWithin(const UIView& view, const UIView& root)
{
    for (const UIView* at = &view; at; at = at->superview()) {
        if (at == &root)
            return true;
    }
    return false;
}

DrawnContrast drawnGlyphContrast(HeadlessHost& host, UIButton& button)
{
    const unsigned state = button.state();
    if (auto image = button.currentImage()) {
        const bool own = button.imageForState(state) == image;
        return drawnTextContrast(host, button, [&](bool shown) {
            button.setImage(shown ? image : nullptr, own ? state : 0u);
            button.layoutIfNeeded();
        });
    }
    // A picture larger than an icon is the background of what lies on it.
    constexpr CGFloat kIconSide = 64;
    auto picture = button.currentBackgroundImage();
    const CGSize size = button.bounds().size;
    if (!picture || !button.currentTitle().empty() || size.width > kIconSide || size.height > kIconSide)
        return {};
    const bool own = button.backgroundImageForState(state) == picture;
    return drawnTextContrast(
        host, button, [&](bool shown) { button.setBackgroundImage(shown ? picture : nullptr, own ? state : 0u); });
}

std::vector<MeasuredText> measureAllText(HeadlessHost& host, const UIView& root)
{
    std::vector<MeasuredText> out;
    for (const auto& view : host.allViews()) {
        if (!HeadlessHost::isVisible(*view) || !isWithin(*view, root))
            continue;
        std::string text = measuredTextOf(*view);
        if (text.empty())
            continue;
        if (auto contrast = textContrastOf(host, *view))
            out.push_back({ std::move(text), *contrast, view.get() });
    }
    return out;
}

std::vector<MeasuredText> measureAllGlyphs(HeadlessHost& host, const UIView& root)
{
    std::vector<MeasuredText> out;
    for (const auto& button : host.findAll<UIButton>()) {
        // A control that takes no touch now (greyed out) is exempt: its
        // faintness says that it is off.
        if (!HeadlessHost::isVisible(*button) || !isWithin(*button, root) || !button->isEnabled())
            continue;
        auto contrast = drawnGlyphContrast(host, *button);
        // A picture that draws nothing where it lies (a transparent tap
        // target) is no glyph.
        if (!contrast.onScreen || contrast.textPixels == 0)
            continue;
        const CGRect at = button->convertRectToView(button->bounds(), nullptr);
        char where[64];
        std::snprintf(where, sizeof where, "glyph at %g,%g %gx%g", double(at.origin.x), double(at.origin.y),
            double(at.size.width), double(at.size.height));
        out.push_back({ where, contrast, button.get() });
    }
    return out;
}

namespace {

void expectAll(const std::vector<MeasuredText>& measured, double atLeast)
{
    for (const auto& m : measured)
        EXPECT_GE(m.contrast.ratio, atLeast) << "\"" << m.text << "\": " << m.contrast.describe();
}

}

void expectReadable(HeadlessHost& host, const std::string& text, double atLeast)
{
    int found = 0;
    for (const auto& view : host.allViews()) {
        // Only the views that draw the text are drawn and measured.
        if (text.empty() || measuredTextOf(*view) != text || !HeadlessHost::isVisible(*view))
            continue;
        auto contrast = textContrastOf(host, *view);
        if (!contrast)
            continue;
        ++found;
        EXPECT_GE(contrast->ratio, atLeast) << "\"" << text << "\": " << contrast->describe();
    }
    EXPECT_GT(found, 0) << "\"" << text << "\" is on screen";
}

int expectAllTextReadable(HeadlessHost& host, const UIView& root, double atLeast)
{
    const auto measured = measureAllText(host, root);
    expectAll(measured, atLeast);
    return int(measured.size());
}

namespace {

// Mark-up that draws the runs as the label parsed them.
std::string markupOf(const std::vector<RichTextRun>& runs)
{
    std::string markup;
    for (const auto& run : runs) {
        markup += "<font";
        if (run.fontSize > 0) {
            char size[32];
            std::snprintf(size, sizeof size, " size=%g", double(run.fontSize));
            markup += size;
        }
        if (run.color)
            markup += " color=" + hex(run.color->components());
        markup += ">";
        const std::string text = richTextEscape(run.text);
        markup += run.bold ? "<b>" + text + "</b>" : text;
        markup += "</font>";
    }
    return markup;
}
}

std::vector<MeasuredText> measureAllMarkedUpText(HeadlessHost& host, const UIView& root)
{
    std::vector<MeasuredText> measured;
    const auto keep = [&](const DrawnContrast& contrast, std::string text, const UIView& view) {
        if (contrast.onScreen)
            measured.push_back({ std::move(text), contrast, &view });
    };
    for (const auto& view : host.allViews()) {
        if (!HeadlessHost::isVisible(*view) || !isWithin(*view, root))
            continue;
        if (auto* label = dynamic_cast<UIRichTextLabel*>(view.get())) {
            // Run by run, each told apart by drawing it once in another
            // colour: a deep run beside it does not hide a pale one.
            const std::string markup = label->text();
            const auto runs = label->runs();
            for (std::size_t r = 0; r < runs.size(); ++r) {
                if (runs[r].text.find_first_not_of(" \n") == std::string::npos)
                    continue;
                auto recoloured = runs;
                const auto own = (runs[r].color ? runs[r].color : label->textColor())->components();
                const bool dark = contrastRatio(own, UIColor::blackColor()->components())
                    < contrastRatio(own, UIColor::whiteColor()->components());
                recoloured[r].color = dark ? UIColor::whiteColor() : UIColor::blackColor();
                auto contrast = partContrast(
                    host, *label, [&](bool shown) { label->setText(shown ? markup : std::string()); },
                    [&](bool mark) { label->setText(mark ? markupOf(recoloured) : markup); });
                // A run that changes no pixel even drawn in a colour apart
                // from its own lies wholly under a later view (a row under
                // a list's pinned section header): hidden, not unreadable.
                if (contrast.textPixels == 0)
                    continue;
                keep(contrast, runs[r].text, *label);
            }
        } else if (auto* textView = dynamic_cast<UITextView*>(view.get()); textView && !textView->text().empty()) {
            // Without its text a text view may show its hint, drawn or a
            // label of its own: that goes too, or the hint would count as
            // what lies behind the text.
            const std::string text = textView->text();
            auto* withPlaceholder = dynamic_cast<UIPlaceholderTextView*>(textView);
            const std::string placeholder = withPlaceholder ? withPlaceholder->placeholder() : std::string();
            std::vector<std::pair<UIView*, bool>> hints;
            for (const auto& child : textView->subviews()) {
                if (dynamic_cast<UILabel*>(child.get()))
                    hints.emplace_back(child.get(), child->isHidden());
            }
            auto contrast = drawnTextContrast(host, *textView, [&](bool shown) {
                textView->setText(shown ? text : std::string());
                if (withPlaceholder)
                    withPlaceholder->setPlaceholder(shown ? placeholder : std::string());
                for (auto& [hint, hidden] : hints)
                    hint->setHidden(shown ? hidden : true);
            });
            keep(contrast, text, *view);
        } else if (auto* field = dynamic_cast<UITextField*>(view.get()); field && !field->text().empty()) {
            // Without its text a field shows its placeholder: that goes too.
            const std::string text = field->text();
            const std::string placeholder = field->placeholder();
            auto contrast = drawnTextContrast(host, *field, [&](bool shown) {
                field->setText(shown ? text : std::string());
                field->setPlaceholder(shown ? placeholder : std::string());
            });
            keep(contrast, text, *view);
        } else if (field && !field->placeholder().empty()) {
            // An empty field shows its placeholder until something is typed.
            const std::string placeholder = field->placeholder();
            auto contrast = drawnTextContrast(
                host, *field, [&](bool shown) { field->setPlaceholder(shown ? placeholder : std::string()); });
            keep(contrast, placeholder, *view);
        }
    }
    return measured;
}

int expectAllMarkedUpTextReadable(HeadlessHost& host, const UIView& root, double atLeast)
{
    const auto measured = measureAllMarkedUpText(host, root);
    expectAll(measured, atLeast);
    return int(measured.size());
}
}
