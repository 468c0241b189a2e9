#include "tests/support/InkChecks.h"

#include "platform/graphics/Contrast.h"
#include "platform/graphics/DrawingWatch.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TextCuts.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <unordered_map>

namespace daymark::test {

namespace {

// A glyph pixel is one the glyph covers at least this much: the smoothed
// rim, half ground, half text, is left out.
constexpr int kSolid = 192;
// Drawing a text changed a pixel when a channel moved by more than this.
constexpr int kChanged = 12;
// A glyph pixel shows when it stands out from the ground it was drawn on
// by this ratio of luminance: white spilling off a band onto a pale tint
// changes the pixels a little and still cannot be read.
constexpr double kShowRatio = 1.5;
// A text loses part of its glyphs when at least this many glyph pixels
// (a stroke a point long at the screen's scale) do not show...
constexpr int kLostPixels = 8;
// ...and they are at least this share of its glyph pixels.
constexpr double kLostShare = 0.01;
// A text that loses this share of its glyph pixels is not on the screen
// at all (under a cover by design), rather than cut.
constexpr double kUnseenShare = 0.9;
// Two texts overlap when this many glyph pixels of both meet.
constexpr int kOverlapPixels = 4;
constexpr double kTextRatio = 4.5;
// Pictures up to this size in points are marks and icons, which must show
// whole; larger ones are grounds and photos, cut by their frames freely.
constexpr CGFloat kMarkSize = 64;

// One drawn frame of the window and the marks drawn on it.
struct Frame {
    std::shared_ptr<UIImage> picture;
    std::vector<DrawnMark> marks;
    // Each mark's place among the texts drawn (-1 for a picture).
    std::vector<int> order;
    int width { 0 };
    int height { 0 };

    std::uint32_t pixel(int x, int y) const
    {
        cairo_surface_t* surface = picture->surface();
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        return *reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4);
    }
};

// Draws the window; `keepText` says, by its place in the drawing order,
// whether a text is painted.
Frame drawFrame(HeadlessHost& host, const std::function<bool(int)>& keepText)
{
    Frame frame;
    {
        int texts = 0;
        DrawingWatch watch([&](const DrawnMark& mark) {
            const bool text = mark.kind == DrawnMark::Kind::Text;
            const int order = text ? texts++ : -1;
            frame.marks.push_back(mark);
            frame.order.push_back(order);
            return !text || keepText(order);
        });
        frame.picture = host.snapshot();
    }
    cairo_surface_t* surface = frame.picture->surface();
    cairo_surface_flush(surface);
    frame.width = cairo_image_surface_get_width(surface);
    frame.height = cairo_image_surface_get_height(surface);
    return frame;
}

int channel(std::uint32_t pixel, int shift) { return int((pixel >> shift) & 0xff); }

bool changed(std::uint32_t a, std::uint32_t b)
{
    for (int shift : { 0, 8, 16 }) {
        if (std::abs(channel(a, shift) - channel(b, shift)) > kChanged)
            return true;
    }
    return false;
}

double luminanceOf(std::uint32_t pixel)
{
    static const auto linear = [] {
        std::array<double, 256> table {};
        for (int i = 0; i < 256; ++i)
            table[std::size_t(i)] = relativeLuminance({ i / 255.0, i / 255.0, i / 255.0, 1 });
        return table;
    }();
    // A grey's luminance is its channel's linear value: the table holds
    // the linear value of each byte, which the channels' weights sum.
    return 0.2126 * linear[std::size_t(channel(pixel, 16))] + 0.7152 * linear[std::size_t(channel(pixel, 8))]
        + 0.0722 * linear[std::size_t(channel(pixel, 0))];
}

bool standsOut(std::uint32_t pixel, std::uint32_t ground)
{
    return contrast::ratio(luminanceOf(pixel), luminanceOf(ground)) >= kShowRatio;
}

UIColor::Components componentsOf(std::uint32_t pixel)
{
    return { channel(pixel, 16) / 255.0, channel(pixel, 8) / 255.0, channel(pixel, 0) / 255.0, 1 };
}

// The pixels a mark covers, painted alone and unclipped: its box on the
// surface and a coverage byte per pixel.
struct Mask {
    int left { 0 };
    int top { 0 };
    int width { 0 };
    int height { 0 };
    std::vector<unsigned char> coverage;

    unsigned char at(int x, int y) const
    {
        if (x < left || y < top || x >= left + width || y >= top + height)
            return 0;
        return coverage[std::size_t(y - top) * width + (x - left)];
    }
};

Mask maskOf(const DrawnMark& mark)
{
    Mask mask;
    mask.left = int(std::floor(mark.box.origin.x)) - 1;
    mask.top = int(std::floor(mark.box.origin.y)) - 1;
    mask.width = std::clamp(int(std::ceil(CGRectGetMaxX(mark.box))) + 1 - mask.left, 1, 4096);
    mask.height = std::clamp(int(std::ceil(CGRectGetMaxY(mark.box))) + 1 - mask.top, 1, 4096);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height);
    cairo_surface_set_device_offset(surface, -mask.left, -mask.top);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    mark.paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    mask.coverage.resize(std::size_t(mask.width) * mask.height);
    for (int y = 0; y < mask.height; ++y)
        std::copy_n(data + std::ptrdiff_t(y) * stride, mask.width, mask.coverage.begin() + std::ptrdiff_t(y) * mask.width);
    cairo_surface_destroy(surface);
    return mask;
}

void paintedFrames(const UIView& view, std::vector<CGRect>& out)
{
    if (view.isHidden() || view.alpha() < 0.01)
        return;
    if (paintsOver(view)) {
        out.push_back(view.convertRectToView(view.bounds(), nullptr));
        return;
    }
    for (const auto& child : view.subviews())
        paintedFrames(*child, out);
}

// Where a view's drawing is meant to show, in the surface's pixels.
struct Showing {
    // Pixels outside it roll out of a scroll view along the way it
    // scrolls.
    CGRect area { -1e9, -1e9, 2e9, 2e9 };
    // What is laid over the nearest scroll view from outside it.
    std::vector<CGRect> covers;
    bool inPicker { false };

    bool counts(CGFloat x, CGFloat y) const
    {
        const CGPoint point { x, y };
        if (!CGRectContainsPoint(area, point))
            return false;
        return std::none_of(covers.begin(), covers.end(), [&](const CGRect& r) { return CGRectContainsPoint(r, point); });
    }
};

CGRect scaled(const CGRect& r, CGFloat scale)
{
    return CGRectMake(r.origin.x * scale, r.origin.y * scale, r.size.width * scale, r.size.height * scale);
}

Showing showingOf(const UIView& view, CGFloat scale)
{
    Showing showing;
    const UIScrollView* nearest = nullptr;
    for (const UIView* above = &view; above; above = above->superview()) {
        if (dynamic_cast<const UIPickerView*>(above))
            showing.inPicker = true;
        const auto* scroller = dynamic_cast<const UIScrollView*>(above);
        if (!scroller || above == &view)
            continue;
        if (!nearest)
            nearest = scroller;
        const CGRect visible = scaled(scroller->convertRectToView(scroller->bounds(), nullptr), scale);
        const CGSize content = scroller->contentSize();
        const CGSize size = scroller->bounds().size;
        CGRect& area = showing.area;
        if (content.height > size.height + 1 || scroller->contentOffset().y != 0) {
            const CGFloat top = std::max(area.origin.y, visible.origin.y);
            const CGFloat bottom = std::min(CGRectGetMaxY(area), CGRectGetMaxY(visible));
            area.origin.y = top;
            area.size.height = std::max<CGFloat>(0, bottom - top);
        }
        if (content.width > size.width + 1 || scroller->contentOffset().x != 0) {
            const CGFloat left = std::max(area.origin.x, visible.origin.x);
            const CGFloat right = std::min(CGRectGetMaxX(area), CGRectGetMaxX(visible));
            area.origin.x = left;
            area.size.width = std::max<CGFloat>(0, right - left);
        }
    }
    for (const UIView* inner = nearest; inner && inner->superview(); inner = inner->superview()) {
        const auto& siblings = inner->superview()->subviews();
        auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& v) { return v.get() == inner; });
        std::vector<CGRect> frames;
        for (auto it = at == siblings.end() ? at : at + 1; it != siblings.end(); ++it)
            paintedFrames(**it, frames);
        for (const CGRect& r : frames)
            showing.covers.push_back(scaled(r, scale));
    }
    return showing;
}

// Labels, rich-text labels, fields and text views have their own contrast
// checks, stretch by stretch; the rest draw their texts themselves.
bool drawsOwnText(const UIView& view)
{
    return !dynamic_cast<const UILabel*>(&view) && !dynamic_cast<const UIRichTextLabel*>(&view)
        && !dynamic_cast<const UITextField*>(&view) && !dynamic_cast<const UITextView*>(&view);
}

std::string count(int part, int whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d of %d", part, whole);
    return text;
}

// Where on the mark the lost pixels lie, for the report.
std::string sideOf(const Mask& mask, double lostX, double lostY)
{
    const double cx = mask.left + mask.width / 2.0;
    const double cy = mask.top + mask.height / 2.0;
    const double dx = (lostX - cx) / std::max(1, mask.width);
    const double dy = (lostY - cy) / std::max(1, mask.height);
    if (std::abs(dx) < 0.15 && std::abs(dy) < 0.15)
        return "across it";
    if (std::abs(dx) >= std::abs(dy))
        return dx > 0 ? "at its end" : "at its start";
    return dy > 0 ? "at its bottom" : "at its top";
}

struct ReadMark {
    const DrawnMark* mark;
    int order;
    const UIView* view;
    Mask mask;
    Showing showing;
    // The picture without this text alone, for a text that crosses another.
    std::shared_ptr<Frame> alone {};
    int solid { 0 };
    int lost { 0 };
    bool unseen { false };
};

// A small picture's pixels that its view or the window's edge cut off:
// what it shows as, and how much is cut; none when it shows whole.
std::optional<std::pair<std::string, std::string>> pictureCut(
    const DrawnMark& mark, const Showing& showing, const Frame& frame, CGFloat scale)
{
    const CGSize size = mark.image ? mark.image->size() : CGSizeZero;
    if (mark.box.size.width > kMarkSize * scale || mark.box.size.height > kMarkSize * scale || size.width > kMarkSize
        || size.height > kMarkSize)
        return std::nullopt;
    const Mask mask = maskOf(mark);
    const CGRect surface = CGRectMake(0, 0, frame.width, frame.height);
    const CGRect kept = CGRectIntersection(surface, mark.clip);
    int solid = 0, cut = 0;
    for (int y = mask.top; y < mask.top + mask.height; ++y) {
        for (int x = mask.left; x < mask.left + mask.width; ++x) {
            if (mask.at(x, y) < kSolid || !showing.counts(x + 0.5, y + 0.5))
                continue;
            ++solid;
            if (!CGRectContainsPoint(kept, CGPointMake(x + 0.5, y + 0.5)))
                ++cut;
        }
    }
    if (cut < kLostPixels)
        return std::nullopt;
    char where[96];
    std::snprintf(where, sizeof where, "picture %gx%g at %g,%g", mark.box.size.width / scale,
        mark.box.size.height / scale, mark.box.origin.x / scale, mark.box.origin.y / scale);
    return std::pair { std::string(where),
        count(cut, solid) + " of its pixels cut by " + (CGRectContainsRect(surface, mark.clip) ? "its view" : "the window's edge") };
}

// A text's contrast: the ground is the colour most often behind its
// glyphs, the text the glyph pixel that stands out most from it.
std::optional<double> contrastOf(
    const ReadMark& read, const Frame& with, const Frame& ground, const std::map<std::uint32_t, int>& grounds)
{
    const auto most = std::max_element(
        grounds.begin(), grounds.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    const Mask& mask = read.mask;
    std::optional<UIColor::Components> background;
    double best = 1;
    for (int y = std::max(0, mask.top); y < std::min(with.height, mask.top + mask.height); ++y) {
        for (int x = std::max(0, mask.left); x < std::min(with.width, mask.left + mask.width); ++x) {
            if (mask.at(x, y) < kSolid || !read.showing.counts(x + 0.5, y + 0.5)
                || (ground.pixel(x, y) & 0xf0f0f0) != most || !changed(with.pixel(x, y), ground.pixel(x, y)))
                continue;
            if (!background)
                background = componentsOf(ground.pixel(x, y));
            best = std::max(best, contrastRatio(componentsOf(with.pixel(x, y)), *background));
        }
    }
    if (!background)
        return std::nullopt;
    return best;
}

}

const char* describe(InkFault fault)
{
    switch (fault) {
    case InkFault::Hidden:
        return "hidden glyphs";
    case InkFault::Overlap:
        return "overlap";
    case InkFault::Contrast:
        return "contrast";
    case InkFault::PictureCut:
        return "picture cut";
    case InkFault::Unsteady:
        return "unsteady";
    }
    return "";
}

std::vector<InkFinding> findInkFaults(HeadlessHost& host, const UIView& root)
{
    host.window().layoutIfNeeded();
    const Frame with = drawFrame(host, [](int) { return true; });
    const Frame without = drawFrame(host, [](int) { return false; });
    std::vector<InkFinding> out;
    // Two drawings of a settled screen draw the same marks: one that
    // changes between them (an animation still running) cannot be read.
    if (with.width != without.width || with.height != without.height || with.marks.size() != without.marks.size()) {
        out.push_back({ InkFault::Unsteady, "", "drew " + std::to_string(with.marks.size()) + " marks, then "
            + std::to_string(without.marks.size()), &root });
        return out;
    }
    const CGFloat scale = with.picture->scale();
    cairo_surface_t* surface = with.picture->surface();
    std::unordered_map<const void*, const UIView*> views;
    // A spinner turns over what is loading; what lies under it is not cut.
    std::vector<CGRect> spinners;
    for (const auto& view : host.allViews()) {
        views.emplace(static_cast<const void*>(view.get()), view.get());
        if (dynamic_cast<const UIActivityIndicatorView*>(view.get()) && HeadlessHost::isVisible(*view))
            spinners.push_back(scaled(view->convertRectToView(view->bounds(), nullptr), scale));
    }

    std::vector<ReadMark> texts;
    for (std::size_t index = 0; index < with.marks.size(); ++index) {
        const DrawnMark& mark = with.marks[index];
        auto found = views.find(mark.drawer);
        if (mark.surface != surface || found == views.end())
            continue;
        const UIView& view = *found->second;
        if (!HeadlessHost::isVisible(view) || !isWithin(view, root))
            continue;
        Showing showing = showingOf(view, scale);
        if (showing.inPicker)
            continue;
        showing.covers.insert(showing.covers.end(), spinners.begin(), spinners.end());
        if (mark.kind == DrawnMark::Kind::Picture) {
            if (auto cut = pictureCut(mark, showing, with, scale))
                out.push_back({ InkFault::PictureCut, cut->first, cut->second, &view });
            continue;
        }
        texts.push_back({ &mark, with.order[index], &view, maskOf(mark), std::move(showing) });
    }

    // A text laid over or under another is read against a picture without
    // it alone, or the other's glyphs would count as its own.
    for (ReadMark& read : texts) {
        const bool crossed = std::any_of(texts.begin(), texts.end(), [&](const ReadMark& other) {
            return &other != &read && CGRectIntersectsRect(other.mark->box, read.mark->box);
        });
        if (crossed)
            read.alone = std::make_shared<Frame>(drawFrame(host, [&](int order) { return order != read.order; }));
    }

    for (ReadMark& read : texts) {
        const Frame& ground = read.alone ? *read.alone : without;
        const Mask& mask = read.mask;
        std::map<std::uint32_t, int> grounds;
        double lostX = 0, lostY = 0;
        // Lost glyph pixels whose ground is the text's own colour.
        const UIColor::Components& colour = read.mark->colour;
        const bool opaque = colour.alpha >= 0.99;
        const std::uint32_t textPixel = 0xff000000u | (std::uint32_t(std::lround(colour.red * 255)) << 16)
            | (std::uint32_t(std::lround(colour.green * 255)) << 8) | std::uint32_t(std::lround(colour.blue * 255));
        int sameColour = 0;
        for (int y = mask.top; y < mask.top + mask.height; ++y) {
            for (int x = mask.left; x < mask.left + mask.width; ++x) {
                if (mask.at(x, y) < kSolid || !read.showing.counts(x + 0.5, y + 0.5))
                    continue;
                ++read.solid;
                const bool inside = x >= 0 && y >= 0 && x < with.width && y < with.height;
                if (inside && standsOut(with.pixel(x, y), ground.pixel(x, y))) {
                    ++grounds[ground.pixel(x, y) & 0xf0f0f0];
                    continue;
                }
                ++read.lost;
                lostX += x;
                lostY += y;
                if (inside && opaque && !changed(ground.pixel(x, y), textPixel))
                    ++sameColour;
            }
        }
        // A text wholly under something (a strip behind the header that
        // slides out while syncing) is not on the screen, not cut; but one
        // drawn in the colour of its ground is there and does not read.
        if (read.solid == 0 || read.lost >= kUnseenShare * read.solid) {
            read.unseen = true;
            if (read.solid > 0 && sameColour * 2 >= read.lost && drawsOwnText(*read.view))
                out.push_back({ InkFault::Contrast, read.mark->text, "1:1, drawn in the colour of its ground", read.view });
            continue;
        }
        if (read.lost >= kLostPixels && read.lost >= kLostShare * read.solid) {
            out.push_back({ InkFault::Hidden, read.mark->text,
                count(read.lost, read.solid) + " glyph pixels do not show, "
                    + sideOf(mask, lostX / read.lost, lostY / read.lost),
                read.view });
        }
        if (drawsOwnText(*read.view) && !grounds.empty()) {
            if (auto ratio = contrastOf(read, with, ground, grounds); ratio && *ratio < kTextRatio) {
                char text[48];
                std::snprintf(text, sizeof text, "%.2f:1 on its ground", *ratio);
                out.push_back({ InkFault::Contrast, read.mark->text, text, read.view });
            }
        }
    }

    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const ReadMark& a = texts[i];
            const ReadMark& b = texts[j];
            if (a.unseen || b.unseen || !CGRectIntersectsRect(a.mark->box, b.mark->box))
                continue;
            if (a.mark->text == b.mark->text && CGRectEqualToRect(a.mark->box, b.mark->box))
                continue;
            const CGRect meet = CGRectIntersection(a.mark->box, b.mark->box);
            int both = 0;
            for (int y = int(meet.origin.y); y <= int(CGRectGetMaxY(meet)); ++y) {
                for (int x = int(meet.origin.x); x <= int(CGRectGetMaxX(meet)); ++x) {
                    if (a.mask.at(x, y) >= kSolid && b.mask.at(x, y) >= kSolid && a.showing.counts(x + 0.5, y + 0.5)
                        && b.showing.counts(x + 0.5, y + 0.5))
                        ++both;
                }
            }
            if (both >= kOverlapPixels)
                out.push_back({ InkFault::Overlap, a.mark->text,
                    "drawn over by \"" + b.mark->text + "\" (" + std::to_string(both) + " glyph pixels meet)", a.view });
        }
    }
    return out;
}

}
