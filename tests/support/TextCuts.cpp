#include "tests/support/TextCuts.h"

#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ScreenArea.h"
#include "tests/support/TextContrast.h"

#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace daymark::test {

namespace {

// Half a point either way is antialiasing, not a cut.
constexpr CGFloat kSlack = 0.5;

bool truncates(UILineBreakMode mode)
{
    return mode == UILineBreakMode::HeadTruncation || mode == UILineBreakMode::TailTruncation
        || mode == UILineBreakMode::MiddleTruncation;
}

// Where the label's glyphs land, in its own coordinates: the text's width
// placed by the alignment, and for one line the ink of its glyphs rather
// than the line's box (whose room above and below may be clipped freely).
CGRect glyphRect(const UILabel& label, const UIFont& font, CGFloat wholeWidth)
{
    const CGRect placed = alignedTextRect(label, wholeWidth);
    if (label.numberOfLines() != 1)
        return placed;
    const CGRect ink = textMeasurer().inkBounds(label.text(), font);
    if (CGRectIsEmpty(ink))
        return placed;
    return CGRectMake(placed.origin.x + std::max<CGFloat>(0, ink.origin.x), placed.origin.y + ink.origin.y,
        std::min(placed.size.width, ink.size.width), ink.size.height);
}

bool covers(const CGRect& outer, const CGRect& inner)
{
    return inner.origin.x >= outer.origin.x - kSlack && inner.origin.y >= outer.origin.y - kSlack
        && CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) + kSlack
        && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer) + kSlack;
}

// Whether the view changes any pixel of `area` (window points): a picture
// whose transparent margin lies over a text cuts nothing.
bool drawsWithin(HeadlessHost& host, UIView& view, const CGRect& area)
{
    const ScreenArea with(host, area);
    const bool hidden = view.isHidden();
    view.setHidden(true);
    const ScreenArea without(host, area);
    view.setHidden(hidden);
    if (!with || !without)
        return false;
    const int left = with.left(), top = with.top(), right = with.right(), bottom = with.bottom();
    constexpr CGFloat kTolerance = 6 / 255.0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (with.pixel(x, y) == without.pixel(x, y))
                continue;
            const auto a = with.colorAt(x, y);
            const auto b = without.colorAt(x, y);
            if (std::abs(a.red - b.red) > kTolerance || std::abs(a.green - b.green) > kTolerance
                || std::abs(a.blue - b.blue) > kTolerance)
                return true;
        }
    }
    return false;
}

// What cuts the label, empty when nothing does.
std::string cutterOf(HeadlessHost& host, const UILabel& label)
{
    const auto font = label.fittingFont();
    const CGFloat wholeWidth = measureText(label.text(), *font, { INFINITY, INFINITY }, UILineBreakMode::Clip, 0).width;
    const bool ellipsis = truncates(label.lineBreakMode());
    const CGSize size = label.bounds().size;
    if (label.numberOfLines() == 1 && !ellipsis && wholeWidth > size.width + kSlack)
        return "its frame";
    if (label.numberOfLines() != 1 && !ellipsis) {
        const CGFloat needed = measureText(
            label.text(), *font, { size.width, INFINITY }, UILineBreakMode::WordWrap, label.numberOfLines())
                                   .height;
        if (needed > size.height + 1)
            return "its frame";
    }
    const CGRect glyphs = glyphRect(label, *font, wholeWidth);
    const CGRect onWindow = label.convertRectToView(glyphs, nullptr);
    // Rows of scroll views and picker wheels roll out of sight by design:
    // what lies inside a row (a cell) still must not cut its texts.
    const UIView* roller = nullptr;
    bool inPicker = false;
    for (const UIView* above = label.superview(); above; above = above->superview()) {
        if (dynamic_cast<const UIPickerView*>(above))
            inPicker = true;
        if (!roller && dynamic_cast<const UIScrollView*>(above))
            roller = above;
    }
    if (inPicker)
        return {};
    if (const auto* window = label.window(); window && !roller && !covers(window->bounds(), onWindow))
        return "the window";
    for (const UIView* above = &label; above && above != roller; above = above->superview()) {
        if (!above->clipsToBounds())
            continue;
        if (!covers(above->convertRectToView(above->bounds(), nullptr), onWindow))
            return above == &label ? "its frame" : "a " + bareClassName(typeid(*above)) + " that clips";
    }
    // Drawn later, a sibling lies over the glyphs.
    if (const UIView* parent = label.superview()) {
        const CGRect inParent = label.convertRectToView(glyphs, parent);
        const auto& siblings = parent->subviews();
        auto after = std::find_if(siblings.begin(), siblings.end(), [&](const auto& v) { return v.get() == &label; });
        for (auto it = after == siblings.end() ? after : after + 1; it != siblings.end(); ++it) {
            UIView& sibling = **it;
            if (!paintsOver(sibling))
                continue;
            const CGRect overlap = CGRectIntersection(inParent, sibling.frame());
            if (!CGRectIsNull(overlap) && overlap.size.width > 1 && overlap.size.height > 1
                && drawsWithin(host, sibling, parent->convertRectToView(overlap, nullptr)))
                return "a " + bareClassName(typeid(sibling)) + " over it";
        }
    }
    return {};
}

// Whether the label shows on screen at all: a row scrolled out of its
// table, or most of the way out, has no text to cut.
bool showsOnScreen(const UILabel& label)
{
    const CGRect whole = label.convertRectToView(label.bounds(), nullptr);
    CGRect frame = whole;
    for (const UIView* above = label.superview(); above; above = above->superview()) {
        if (above->clipsToBounds() && dynamic_cast<const UIScrollView*>(above))
            frame = CGRectIntersection(frame, above->convertRectToView(above->bounds(), nullptr));
    }
    // A page laid beside the window, to slide in later, is not shown either.
    if (const auto* window = label.window())
        frame = CGRectIntersection(frame, window->bounds());
    return !CGRectIsNull(frame) && !CGRectIsEmpty(frame) && frame.size.height >= whole.size.height / 2
        && frame.size.width >= whole.size.width / 2;
}

}

std::string bareClassName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string out = status == 0 && name ? name.get() : type.name();
    // Namespaces, an anonymous one too, go.
    if (auto colon = out.rfind("::"); colon != std::string::npos)
        out.erase(0, colon + 2);
    return out;
}

bool paintsOver(const UIView& view)
{
    if (view.isHidden() || view.alpha() < 0.01)
        return false;
    if (const auto& colour = view.backgroundColor(); colour && colour->components().alpha > 0.01)
        return true;
    if (const auto* image = dynamic_cast<const UIImageView*>(&view))
        return image->image() != nullptr;
    if (const auto* button = dynamic_cast<const UIButton*>(&view))
        return button->currentImage() || button->currentBackgroundImage() || !button->currentTitle().empty();
    if (const auto* label = dynamic_cast<const UILabel*>(&view))
        return !label->text().empty();
    return false;
}

CGRect alignedTextRect(const UILabel& label, CGFloat textWidth)
{
    const CGRect box = label.textRectForBounds(label.bounds());
    const CGFloat width = std::min(textWidth, box.size.width);
    CGFloat x = box.origin.x;
    if (label.textAlignment() == UITextAlignment::Center)
        x += (box.size.width - width) / 2;
    else if (label.textAlignment() == UITextAlignment::Right)
        x += box.size.width - width;
    return CGRectMake(x, box.origin.y, width, box.size.height);
}

std::vector<CutText> findCutTexts(HeadlessHost& host, const UIView& root)
{
    host.window().layoutIfNeeded();
    std::vector<CutText> out;
    for (const auto& label : host.findAll<UILabel>()) {
        if (label->text().empty() || !HeadlessHost::isVisible(*label) || !isWithin(*label, root)
            || !showsOnScreen(*label))
            continue;
        if (auto cutter = cutterOf(host, *label); !cutter.empty())
            out.push_back({ label->text(), cutter, label.get() });
    }
    return out;
}

}
