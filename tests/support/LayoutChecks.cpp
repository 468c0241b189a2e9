#include "tests/support/LayoutChecks.h"

#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/UIImageName.h"
#include "platform/graphics/WordRanges.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TextCuts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <typeinfo>

namespace daymark::test {

const char* describe(LayoutFault kind)
{
    switch (kind) {
    case LayoutFault::OffMiddle:
        return "text off its field's middle";
    case LayoutFault::DeadSlot:
        return "dead slot in a row of choices";
    case LayoutFault::Caption:
        return "caption without its siblings' punctuation";
    case LayoutFault::LookAlike:
        return "look-alike pictures";
    case LayoutFault::BrokenWord:
        return "a word broken across lines";
    }
    return "";
}

namespace {

// How far the middle of a field's ink may lie from the middle of its
// height. Sound fields keep within 2.5 points: Latin letters and digits
// sit a little lower than the Chinese characters the fields centre by,
// a field hardly taller than its text has no room to centre it exactly,
// and a field whose drawn box differs from its frame centres on the
// frame. Text hanging from a field's top lies 3 points off (15-point text
// in a 30-point field) and more. The ink's middle falls on quarter
// points (whole pixels, two a point), so a bound between the two holds.
constexpr CGFloat kOffMiddleTolerance = 2.75;
// Typed into an empty field without a placeholder, to see where typing
// would put its text (a secure field shows dots for it).
constexpr const char* kProbeText = "日程";

// Frames closer than this are the same: frames carry fractions of layout.
constexpr CGFloat kSamePlace = 1;

// The greatest gap between a caption and its field: beside it (its text's
// end to the field's start) or above it.
constexpr CGFloat kCaptionGapBeside = 40;
constexpr CGFloat kCaptionGapAbove = 16;

// Pictures are compared as squares of this many pixels a side, each
// centred on its ink and scaled by the ink's spread, so that one mark
// drawn at two sizes or with other margins comes out the same.
constexpr int kThumbSide = 32;
// A pixel differs when a channel (premultiplied) differs by more than
// this; it is ink when more opaque than kInkedPixel.
constexpr double kDifferentPixel = 0.2;
constexpr double kInkedPixel = 0.3;
// Pictures look alike when at most this share of their ink differs and
// their mean colours lie this close. The same mark at two sizes differs
// in none of it; round badges of one colour that differ only in their
// short words differ in 6% and more, faces that differ in their mouths
// in 11% and more; a colour of its own (a red and a rose pill) lies 0.2
// and more apart.
constexpr double kLookAlikeShape = 0.03;
constexpr double kSameColour = 0.08;

// A measure in points, to two decimals at most ("2.75", "60").
std::string pt(CGFloat value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(value));
    std::string out = text;
    while (out.ends_with('0'))
        out.pop_back();
    if (out.ends_with('.'))
        out.pop_back();
    return out == "-0" ? "0" : out;
}

std::string where(const CGRect& frame)
{
    return "at " + pt(frame.origin.x) + "," + pt(frame.origin.y);
}

CGRect inWindow(const UIView& view)
{
    return view.convertRectToView(view.bounds(), nullptr);
}

// The part of the view that the window shows: its frame cut by the
// ancestors that clip and by the window itself.
CGRect shownFrame(const UIView& view, const CGRect& window)
{
    CGRect frame = CGRectIntersection(inWindow(view), window);
    for (const UIView* above = view.superview(); above && !CGRectIsNull(frame); above = above->superview()) {
        if (above->clipsToBounds())
            frame = CGRectIntersection(frame, inWindow(*above));
    }
    return frame;
}

std::string className(const UIView& view)
{
    return bareClassName(typeid(view));
}

bool isShown(const CGRect& frame)
{
    return !CGRectIsNull(frame) && !CGRectIsEmpty(frame);
}

bool samePlace(CGFloat a, CGFloat b)
{
    return std::abs(a - b) <= kSamePlace;
}

bool sameRect(const CGRect& a, const CGRect& b)
{
    return samePlace(a.origin.x, b.origin.x) && samePlace(a.origin.y, b.origin.y)
        && samePlace(a.size.width, b.size.width) && samePlace(a.size.height, b.size.height);
}

// Visible views inside the root that the window shows some of.
struct ShownView {
    UIView* view;
    CGRect frame;
};
std::vector<ShownView> shownViews(HeadlessHost& host, const UIView& root)
{
    const CGRect window = host.window().bounds();
    std::vector<ShownView> out;
    for (const auto& view : host.allViews()) {
        if (!HeadlessHost::isVisible(*view) || !isWithin(*view, root))
            continue;
        const CGRect frame = shownFrame(*view, window);
        if (isShown(frame))
            out.push_back({ view.get(), frame });
    }
    return out;
}

// Text off the middle --------------------------------------------------------

// Where the field's text lands, measured from the pixels it changes: its
// typed text, else its placeholder, else a typed probe.
void checkFieldText(HeadlessHost& host, UITextField& field, std::vector<LayoutFinding>& out)
{
    const std::string text = field.text();
    const std::string placeholder = field.placeholder();
    const bool probe = text.empty() && placeholder.empty();
    const std::string shown = probe ? std::string(kProbeText) : text;
    const bool editing = field.isEditing();
    // The clear button comes and goes with the text, and the caret moves
    // with its end: both would count as the text's ink. The caret waits at
    // the start, where it stands with the text and without it.
    const auto clearMode = field.clearButtonMode();
    field.setClearButtonMode(UITextFieldViewMode::Never);
    const auto put = [&](bool withText) {
        field.setText(withText ? shown : std::string());
        field.setPlaceholder(withText ? placeholder : std::string());
        if (editing)
            field.moveCaretToEdge(false);
    };
    put(true);
    const DrawnContrast drawn = drawnTextContrast(host, field, put);
    field.setText(text);
    field.setPlaceholder(placeholder);
    field.setClearButtonMode(clearMode);
    if (drawn.textPixels == 0)
        return;
    const CGRect box = inWindow(field);
    const CGFloat offset = CGRectGetMidY(drawn.drawn) - CGRectGetMidY(box);
    if (std::abs(offset) <= kOffMiddleTolerance)
        return;
    std::string subject = shown.empty() ? placeholder : shown;
    if (field.secureTextEntry && !shown.empty())
        subject = "the dots of a secure field";
    else if (probe)
        subject = "text typed into an empty field";
    out.push_back({ LayoutFault::OffMiddle, subject,
        "ink " + pt(std::abs(offset)) + " points " + (offset < 0 ? "above" : "below") + " the middle of the field "
            + where(box) + " (" + pt(box.size.height) + " high), more than " + pt(kOffMiddleTolerance),
        &field });
}

// Dead slots -----------------------------------------------------------------

struct GridItem {
    const UIView* view;
    CGRect frame;
};

// The faults of one group of equal siblings, when they form a grid: two
// rows or more, the steps within each row whole multiples of one pitch,
// and every item over a column of the lattice that the leftmost item and
// the pitch make. Anything else is a free layout and has no slots.
void checkGrid(std::vector<GridItem> items, std::vector<LayoutFinding>& out)
{
    std::sort(items.begin(), items.end(), [](const GridItem& a, const GridItem& b) {
        if (!samePlace(a.frame.origin.y, b.frame.origin.y))
            return a.frame.origin.y < b.frame.origin.y;
        return a.frame.origin.x < b.frame.origin.x;
    });
    std::vector<std::vector<GridItem>> rows;
    for (const auto& item : items) {
        if (rows.empty() || !samePlace(rows.back().front().frame.origin.y, item.frame.origin.y))
            rows.emplace_back();
        rows.back().push_back(item);
    }
    if (rows.size() < 2)
        return;
    // Rows lie one below the other; items raised or lowered out of one
    // row (a chosen tab) make no second row.
    const CGFloat height = items.front().frame.size.height;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].front().frame.origin.y - rows[r - 1].front().frame.origin.y < height - kSamePlace)
            return;
    }
    const CGFloat width = items.front().frame.size.width;
    CGFloat pitch = 0;
    CGFloat left = items.front().frame.origin.x;
    for (const auto& row : rows) {
        left = std::min(left, row.front().frame.origin.x);
        for (std::size_t i = 1; i < row.size(); ++i) {
            const CGFloat step = row[i].frame.origin.x - row[i - 1].frame.origin.x;
            if (pitch == 0 || step < pitch)
                pitch = step;
        }
    }
    // Items that touch or overlap in a row are no choices side by side.
    if (pitch < width)
        return;
    for (const auto& row : rows) {
        for (std::size_t i = 1; i < row.size(); ++i) {
            const CGFloat step = row[i].frame.origin.x - row[i - 1].frame.origin.x;
            if (!samePlace(step, std::round(step / pitch) * pitch))
                return;
        }
    }
    const auto column = [&](const GridItem& item) { return int(std::lround((item.frame.origin.x - left) / pitch)); };
    int lastColumn = 0;
    for (const auto& item : items) {
        if (std::abs(item.frame.origin.x - left - column(item) * pitch) >= width / 2)
            return;
        lastColumn = std::max(lastColumn, column(item));
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        std::string fault;
        // A calendar's first week may start late, ending in the last column.
        const bool firstWeek = r == 0 && column(row.back()) == lastColumn;
        const CGFloat start = row.front().frame.origin.x;
        if ((!samePlace(start, left + column(row.front()) * pitch) || column(row.front()) > 0) && !firstWeek)
            fault = "starts at " + pt(start) + ", not in the first column at " + pt(left);
        for (std::size_t i = 0; fault.empty() && i < row.size(); ++i) {
            const CGFloat columnX = left + column(row[i]) * pitch;
            if (!samePlace(row[i].frame.origin.x, columnX))
                fault = "an item " + where(row[i].frame) + " lies " + pt(row[i].frame.origin.x - columnX)
                    + " points off its column";
            else if (i > 0 && column(row[i]) - column(row[i - 1]) > 1)
                fault = "leaves column " + std::to_string(column(row[i - 1]) + 2) + " empty between its items";
        }
        if (fault.empty())
            continue;
        out.push_back({ LayoutFault::DeadSlot, className(*row.front().view) + " row " + where(row.front().frame),
            "row " + std::to_string(r + 1) + " of " + std::to_string(rows.size()) + " of a grid of "
                + std::to_string(items.size()) + " items " + pt(width) + " wide, " + pt(pitch) + " apart: " + fault,
            row.front().view });
    }
}

// Siblings of one class and size, four or more: the candidates for a grid.
void checkGrids(const std::vector<ShownView>& shown, std::vector<LayoutFinding>& out)
{
    std::map<const UIView*, CGRect> frames;
    for (const auto& v : shown)
        frames[v.view] = v.frame;
    for (const auto& parent : shown) {
        std::map<std::tuple<std::string, long, long>, std::vector<GridItem>> groups;
        for (const auto& child : parent.view->subviews()) {
            auto at = frames.find(child.get());
            if (at == frames.end())
                continue;
            const CGRect frame = inWindow(*child);
            if (CGRectIsEmpty(frame))
                continue;
            groups[{ className(*child), std::lround(frame.size.width * 2), std::lround(frame.size.height * 2) }]
                .push_back({ child.get(), frame });
        }
        for (auto& [key, items] : groups) {
            if (items.size() >= 4)
                checkGrid(std::move(items), out);
        }
    }
}

// Captions ------------------------------------------------------------------

// Where a one-line label's text lies, in window points: its width placed
// by the alignment, over the label's height.
CGRect textExtent(const UILabel& label)
{
    CGRect placed = alignedTextRect(label, sizeWithFont(label.text(), *label.fittingFont()).width);
    placed.origin.y = 0;
    placed.size.height = label.bounds().size.height;
    return label.convertRectToView(placed, nullptr);
}

// A caption lies just before its field on the field's line, or just above
// it from about the field's start (a title centred over a form is none).
bool captions(const CGRect& text, const CGRect& field)
{
    const bool beside = CGRectGetMidY(text) >= CGRectGetMinY(field) && CGRectGetMidY(text) <= CGRectGetMaxY(field)
        && CGRectGetMaxX(text) <= CGRectGetMinX(field) + kSamePlace
        && CGRectGetMinX(field) - CGRectGetMaxX(text) <= kCaptionGapBeside;
    const bool above = CGRectGetMaxY(text) <= CGRectGetMinY(field) + kSamePlace
        && CGRectGetMinY(field) - CGRectGetMaxY(text) <= kCaptionGapAbove
        && std::abs(CGRectGetMinX(text) - CGRectGetMinX(field)) <= kCaptionGapAbove;
    return beside || above;
}

bool endsWithColon(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text.ends_with("\xef\xbc\x9a") || text.ends_with(":");
}

// Where most captions of a form end with a colon, the one without it.
void checkCaptions(const std::vector<ShownView>& shown, std::vector<LayoutFinding>& out)
{
    std::vector<const UIView*> fields;
    for (const auto& v : shown) {
        if (dynamic_cast<const UITextField*>(v.view) || dynamic_cast<const UITextView*>(v.view))
            fields.push_back(v.view);
    }
    std::vector<const UILabel*> found;
    for (const auto& v : shown) {
        const auto* label = dynamic_cast<const UILabel*>(v.view);
        if (!label || label->text().empty() || label->numberOfLines() != 1)
            continue;
        // A field's own hint is no caption of it.
        if (std::any_of(fields.begin(), fields.end(), [&](const UIView* f) { return isWithin(*label, *f); }))
            continue;
        const CGRect text = textExtent(*label);
        if (std::any_of(fields.begin(), fields.end(), [&](const UIView* f) { return captions(text, inWindow(*f)); }))
            found.push_back(label);
    }
    const auto withColon = std::count_if(found.begin(), found.end(), [](auto* l) { return endsWithColon(l->text()); });
    if (withColon < 2 || std::size_t(withColon) * 2 <= found.size())
        return;
    for (const auto* label : found) {
        if (!endsWithColon(label->text()))
            out.push_back({ LayoutFault::Caption, label->text(),
                "captions a field without the colon that " + std::to_string(withColon) + " of the form's "
                    + std::to_string(found.size()) + " captions end with",
                label });
    }
}

// Look-alike pictures -------------------------------------------------------

// A picture's pixels, premultiplied (so that a faint edge weighs little),
// sampled between them.
struct Pixels {
    int width { 0 };
    int height { 0 };
    std::vector<std::array<double, 4>> rgba {};

    explicit Pixels(const UIImage& image)
        : width(image.pixelWidth())
        , height(image.pixelHeight())
        , rgba(std::size_t(width) * height)
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto c = image.colorAtPixel(x, y);
                rgba[index(x, y)] = { c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha, c.alpha };
            }
        }
    }
    std::size_t index(int x, int y) const { return std::size_t(y) * width + x; }
    // Bilinear between the pixels' centres, transparent outside.
    std::array<double, 4> at(double x, double y) const
    {
        x -= 0.5;
        y -= 0.5;
        const int left = int(std::floor(x)), top = int(std::floor(y));
        const double fx = x - left, fy = y - top;
        std::array<double, 4> out {};
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                const int px = left + i, py = top + j;
                if (px < 0 || py < 0 || px >= width || py >= height)
                    continue;
                const double weight = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
                for (int c = 0; c < 4; ++c)
                    out[c] += weight * rgba[index(px, py)][c];
            }
        }
        return out;
    }
};

// A picture brought to a square of kThumbSide pixels around the centre of
// its ink, reaching out to kReach times the ink's spread either way, each
// pixel the mean of its share of the picture.
struct Thumb {
    std::array<std::array<double, 4>, kThumbSide * kThumbSide> pixels {};
    // The ink's spread across over its spread down.
    double aspect { 1 };
    // The mean colour of the ink.
    std::array<double, 3> colour {};
    bool inked { false };
};

Thumb thumbOf(const UIImage& image)
{
    constexpr double kReach = 2.2;
    constexpr int kSamples = 3;
    const Pixels pixels(image);
    Thumb thumb;
    double mass = 0, sumX = 0, sumY = 0;
    std::array<double, 3> colour {};
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const auto& p = pixels.rgba[pixels.index(x, y)];
            mass += p[3];
            sumX += p[3] * (x + 0.5);
            sumY += p[3] * (y + 0.5);
            for (int c = 0; c < 3; ++c)
                colour[c] += p[c];
        }
    }
    // Less than a pixel's worth of ink is nothing to tell apart.
    if (mass < 1)
        return thumb;
    const double cx = sumX / mass, cy = sumY / mass;
    double varX = 0, varY = 0;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const double alpha = pixels.rgba[pixels.index(x, y)][3];
            varX += alpha * (x + 0.5 - cx) * (x + 0.5 - cx);
            varY += alpha * (y + 0.5 - cy) * (y + 0.5 - cy);
        }
    }
    const double sx = std::sqrt(varX / mass), sy = std::sqrt(varY / mass);
    if (sx <= 0 || sy <= 0)
        return thumb;
    thumb.inked = true;
    thumb.aspect = sx / sy;
    for (int c = 0; c < 3; ++c)
        thumb.colour[c] = colour[c] / mass;
    for (int ty = 0; ty < kThumbSide; ++ty) {
        for (int tx = 0; tx < kThumbSide; ++tx) {
            auto& sum = thumb.pixels[ty * kThumbSide + tx];
            for (int j = 0; j < kSamples; ++j) {
                for (int i = 0; i < kSamples; ++i) {
                    const double u = (tx + (i + 0.5) / kSamples) / kThumbSide * 2 - 1;
                    const double v = (ty + (j + 0.5) / kSamples) / kThumbSide * 2 - 1;
                    const auto sample = pixels.at(cx + u * kReach * sx, cy + v * kReach * sy);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += sample[c] / (kSamples * kSamples);
                }
            }
        }
    }
    return thumb;
}

// The share of the two pictures' ink that differs in shape or colour, at
// the best of the shifts by one pixel that line the two up.
double shapeApart(const Thumb& a, const Thumb& b)
{
    // Scaled by their spreads, a tall mark and a wide one would match.
    constexpr double kSameProportions = 1.25;
    if (std::max(a.aspect, b.aspect) / std::min(a.aspect, b.aspect) > kSameProportions)
        return 1;
    double best = 1;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int differing = 0, ink = 0;
            for (int y = 0; y < kThumbSide; ++y) {
                for (int x = 0; x < kThumbSide; ++x) {
                    const auto& p = a.pixels[y * kThumbSide + x];
                    const int bx = x + dx, by = y + dy;
                    std::array<double, 4> q {};
                    if (bx >= 0 && by >= 0 && bx < kThumbSide && by < kThumbSide)
                        q = b.pixels[by * kThumbSide + bx];
                    double most = 0;
                    for (int c = 0; c < 4; ++c)
                        most = std::max(most, std::abs(p[c] - q[c]));
                    differing += most > kDifferentPixel;
                    ink += std::max(p[3], q[3]) > kInkedPixel;
                }
            }
            if (ink > 0)
                best = std::min(best, double(differing) / ink);
        }
    }
    return best;
}

// How far apart the two pictures' mean colours are, in the channel that
// differs most.
double colourApart(const Thumb& a, const Thumb& b)
{
    double most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(a.colour[c] - b.colour[c]));
    return most;
}

// The package name without its file's form: "x", "x.png" and "x@2x.png"
// name one picture.
std::string pictureName(const UIImage& image)
{
    std::string name = imageNameOf(image);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && name.find('/', dot) == std::string::npos)
        name.erase(dot);
    if (name.ends_with("@2x"))
        name.erase(name.size() - 3);
    return name;
}

struct Picture {
    std::string name;
    std::shared_ptr<const UIImage> image;
    const UIView* view;
};

void checkLookAlikes(const std::vector<ShownView>& shown, std::vector<LayoutFinding>& out)
{
    std::vector<Picture> pictures;
    const auto add = [&](const std::shared_ptr<const UIImage>& image, const UIView& view) {
        if (!image)
            return;
        std::string name = pictureName(*image);
        if (name.empty()
            || std::any_of(pictures.begin(), pictures.end(), [&](const Picture& p) { return p.name == name; }))
            return;
        pictures.push_back({ std::move(name), image, &view });
    };
    for (const auto& v : shown) {
        if (const auto* imageView = dynamic_cast<const UIImageView*>(v.view))
            add(imageView->currentImage(), *imageView);
        else if (const auto* button = dynamic_cast<const UIButton*>(v.view))
            add(button->currentImage(), *button);
    }
    std::vector<Thumb> thumbs;
    for (const auto& picture : pictures)
        thumbs.push_back(thumbOf(*picture.image));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            if (!thumbs[i].inked || !thumbs[j].inked)
                continue;
            const double shape = shapeApart(thumbs[i], thumbs[j]);
            const double colour = colourApart(thumbs[i], thumbs[j]);
            if (shape > kLookAlikeShape || colour > kSameColour)
                continue;
            out.push_back({ LayoutFault::LookAlike, pictures[i].name + " and " + pictures[j].name,
                "differ in " + pt(shape * 100) + "% of their ink (at most " + pt(kLookAlikeShape * 100)
                    + "% looks alike), their colours " + pt(colour * 255) + " of 255 apart",
                pictures[j].view });
        }
    }
}

}

// Words broken across lines -------------------------------------------------

std::size_t characterCountOf(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A label that wraps its text, or a text view that shows one, drawn as it
// draws it: each line that starts inside a word is a fault. A word too
// long for the view cannot help breaking, and the view is then too narrow
// for it.
void checkBrokenWords(const std::vector<ShownView>& shown, std::vector<LayoutFinding>& out)
{
    for (const auto& v : shown) {
        std::string_view text;
        std::shared_ptr<UIFont> font;
        CGFloat width = 0;
        if (const auto* label = dynamic_cast<const UILabel*>(v.view)) {
            if (label->numberOfLines() == 1 || label->lineBreakMode() == UILineBreakMode::Clip
                || label->lineBreakMode() == UILineBreakMode::CharacterWrap)
                continue;
            text = label->text();
            font = label->fittingFont();
            width = label->textRectForBounds(label->bounds()).size.width;
        } else if (const auto* textView = dynamic_cast<const UITextView*>(v.view)) {
            text = textView->text();
            font = textView->font();
            width = std::max<CGFloat>(0, textView->bounds().size.width - 2 * UITextView::kTextPadding);
        }
        if (text.empty() || !font)
            continue;
        const auto words = chineseWordRanges(text);
        if (words.empty())
            continue;
        const auto starts = wrappedLineStarts(text, *font, width);
        // One character a line is text set upright in a column (a tag down
        // a row's edge), which breaks no word.
        bool upright = starts.size() > 1;
        for (std::size_t line = 0; upright && line < starts.size(); ++line) {
            const std::size_t end = line + 1 < starts.size() ? starts[line + 1] : text.size();
            upright = characterCountOf(text.substr(starts[line], end - starts[line])) == 1;
        }
        if (upright)
            continue;
        for (std::size_t line = 1; line < starts.size(); ++line) {
            const std::size_t at = starts[line];
            const auto inside = std::find_if(
                words.begin(), words.end(), [at](const auto& word) { return word.first < at && at < word.second; });
            if (inside == words.end())
                continue;
            out.push_back({ LayoutFault::BrokenWord, std::string(text),
                "\"" + std::string(text.substr(inside->first, at - inside->first)) + "/"
                    + std::string(text.substr(at, inside->second - at)) + "\" in a " + pt(width) + " wide "
                    + className(*v.view) + " " + where(v.frame),
                v.view });
        }
    }
}

std::vector<LayoutFinding> findLayoutFaults(HeadlessHost& host, const UIView& root)
{
    host.window().layoutIfNeeded();
    const auto shown = shownViews(host, root);
    std::vector<LayoutFinding> out;
    for (const auto& v : shown) {
        // A field partly scrolled away has its middle elsewhere.
        if (auto* field = dynamic_cast<UITextField*>(v.view); field && sameRect(v.frame, inWindow(*field)))
            checkFieldText(host, *field, out);
    }
    checkGrids(shown, out);
    checkCaptions(shown, out);
    checkLookAlikes(shown, out);
    checkBrokenWords(shown, out);
    return out;
}

}
