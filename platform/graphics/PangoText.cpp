// Text over pango: the measurer that layout uses by default and the
// string drawing, sharing one way of building a layout for a font.
#include "platform/graphics/DrawingWatch.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/WordRanges.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace daymark {

namespace {

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// A text laid out for drawing, with the extent of the lines it shows.
struct LaidOutText {
    LayoutPtr layout;
    CGSize extent;
};

// Redrawing a screen draws the same few dozen texts frame after frame, and
// laying them out (shaping, line breaking) costs far more than painting
// their glyphs; so they are kept, most recently drawn first, under a key of
// everything the layout depends on: the text, the font, the box, the break
// and alignment modes and the scale the drawing goes to. A colour or skin
// change needs no forgetting: the colour is the context's at paint time,
// and a skin's other font is another key.
class LaidOutTextCache {
public:
    static constexpr std::size_t kCapacity = 1024;

    LaidOutText* find(const std::string& key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, it->second);
        return &it->second->second;
    }

    LaidOutText& insert(const std::string& key, LaidOutText text)
    {
        if (m_order.size() >= kCapacity) {
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
        m_order.emplace_front(key, std::move(text));
        m_index[key] = m_order.begin();
        return m_order.front().second;
    }

    void clear()
    {
        m_index.clear();
        m_order.clear();
    }

private:
    std::list<std::pair<std::string, LaidOutText>> m_order;
    std::unordered_map<std::string, std::list<std::pair<std::string, LaidOutText>>::iterator> m_index;
};

// Per-thread pango state: pango's font maps are per thread.
class PangoState {
public:
    PangoState()
    {
        m_options = cairo_font_options_create();
        // Unhinted metrics: text measures the same at every scale, so a
        // screen laid out in points draws alike at scale 1 and 2.
        cairo_font_options_set_hint_metrics(m_options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(m_options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(m_options, CAIRO_ANTIALIAS_GRAY);
        m_context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_font_options(m_context, m_options);
        pango_context_set_language(m_context, pango_language_from_string("zh-cn"));
    }
    ~PangoState()
    {
        // Layouts hold their contexts and fonts: they go first.
        m_laidOut.clear();
        for (auto& [key, context] : m_drawingContexts)
            g_object_unref(context);
        for (auto& [key, desc] : m_fonts)
            pango_font_description_free(desc);
        g_object_unref(m_context);
        cairo_font_options_destroy(m_options);
    }
    PangoState(const PangoState&) = delete;
    PangoState& operator=(const PangoState&) = delete;

    PangoContext* measuringContext() const { return m_context; }
    const cairo_font_options_t* options() const { return m_options; }
    LaidOutTextCache& laidOut() { return m_laidOut; }
    std::string& keyScratch() { return m_keyScratch; }

    // The context that lays text out for drawing through cr: one per
    // scale and rotation of its user space (the offset does not change a
    // layout), so that layouts made for one frame serve the next.
    PangoContext* drawingContext(cairo_t* cr)
    {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        DrawingSpace space { { m.xx, m.yx, m.xy, m.yy }, cairo_surface_get_type(cairo_get_target(cr)) };
        for (auto& [key, context] : m_drawingContexts) {
            if (key.linear == space.linear && key.surfaceType == space.surfaceType)
                return context;
        }
        PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_update_context(cr, context);
        pango_cairo_context_set_font_options(context, m_options);
        pango_context_set_language(context, pango_language_from_string("zh-cn"));
        m_drawingContexts.emplace_back(space, context);
        return context;
    }

    // Line widths that layout asked for before, by font, width, wrap and text.
    std::vector<CGFloat>* measuredWidths(const std::string& key)
    {
        auto it = m_widths.find(key);
        return it == m_widths.end() ? nullptr : &it->second;
    }
    void keepMeasuredWidths(const std::string& key, const std::vector<CGFloat>& widths)
    {
        // Bounded by forgetting all at once: the texts a screen measures
        // again are back after one layout pass.
        if (m_widths.size() >= 4 * LaidOutTextCache::kCapacity)
            m_widths.clear();
        m_widths.emplace(key, widths);
    }

    const PangoFontDescription* description(const UIFont& font)
    {
        std::string key = font.description();
        auto it = m_fonts.find(key);
        if (it != m_fonts.end())
            return it->second;
        PangoFontDescription* desc = pango_font_description_from_string(font.familyName().c_str());
        pango_font_description_set_family(desc, font.familyName().c_str());
        pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
        m_fonts.emplace(key, desc);
        return desc;
    }

    FontMetrics metrics(const UIFont& font)
    {
        std::string key = font.description();
        auto it = m_metrics.find(key);
        if (it != m_metrics.end())
            return it->second;
        PangoFontMetrics* m = pango_context_get_metrics(m_context, description(font), nullptr);
        FontMetrics out;
        out.ascender = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
        out.descender = -pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
        double height = pango_font_metrics_get_height(m) / double(PANGO_SCALE);
        out.lineHeight = height > 0 ? height : out.ascender - out.descender;
        pango_font_metrics_unref(m);
        m_metrics.emplace(key, out);
        return out;
    }

private:
    struct DrawingSpace {
        std::array<double, 4> linear;
        cairo_surface_type_t surfaceType;
    };

    cairo_font_options_t* m_options { nullptr };
    PangoContext* m_context { nullptr };
    std::vector<std::pair<DrawingSpace, PangoContext*>> m_drawingContexts;
    LaidOutTextCache m_laidOut;
    std::unordered_map<std::string, std::vector<CGFloat>> m_widths;
    std::string m_keyScratch;
    std::unordered_map<std::string, PangoFontDescription*> m_fonts;
    std::unordered_map<std::string, FontMetrics> m_metrics;
};

PangoState& pangoState()
{
    thread_local PangoState state;
    return state;
}

std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The byte ranges that lines do not break inside. In a list of short terms
// set apart by spaces (an almanac day's "祭祀 祈福 断蚁"), each term: the
// line breaker would split one between its characters as it may any
// Chinese text. And the hyphen inside a word of letters ("xdg-open"),
// which the rules of line breaking allow a break after. With chineseWords,
// each short Chinese word of a running text too ("服务器" keeps at least
// "服务" on one line); wordsFound says whether there were any.
std::vector<std::pair<std::size_t, std::size_t>> unbrokenRanges(
    std::string_view text, bool chineseWords, bool* wordsFound = nullptr)
{
    constexpr std::size_t kLongestTerm = 4;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (text.find(' ') != std::string_view::npos) {
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = std::min(text.find(' ', start), text.size());
            const std::size_t length = characterCount(text.substr(start, end - start));
            if (length > 1 && length <= kLongestTerm)
                ranges.emplace_back(start, end);
            start = end + 1;
        }
    }
    for (std::size_t at = 1; at + 1 < text.size(); ++at) {
        if (text[at] == '-' && isAsciiAlnum(text[at - 1]) && isAsciiAlnum(text[at + 1]))
            ranges.emplace_back(at, at + 2);
    }
    if (chineseWords) {
        const auto words = chineseWordRanges(text);
        ranges.insert(ranges.end(), words.begin(), words.end());
        if (wordsFound)
            *wordsFound = !words.empty();
    }
    return ranges;
}

// Whether Chinese words were among the ranges kept whole.
bool keepUnbroken(PangoLayout* layout, std::string_view text, bool chineseWords)
{
    bool wordsFound = false;
    const auto ranges = unbrokenRanges(text, chineseWords, &wordsFound);
    if (ranges.empty()) {
        pango_layout_set_attributes(layout, nullptr);
        return false;
    }
    PangoAttrList* list = pango_attr_list_new();
    for (const auto& [start, end] : ranges) {
        PangoAttribute* attribute = pango_attr_allow_breaks_new(false);
        attribute->start_index = static_cast<guint>(start);
        attribute->end_index = static_cast<guint>(end);
        pango_attr_list_insert(list, attribute);
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
    return wordsFound;
}

void configure(PangoLayout* layout, std::string_view text, const UIFont& font, CGFloat width, UILineBreakMode mode)
{
    pango_layout_set_font_description(layout, pangoState().description(font));
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    bool limited = std::isfinite(width) && width > 0 && mode != UILineBreakMode::Clip;
    // Only lines that wrap have breaks to keep out of words.
    const std::string_view kept = mode == UILineBreakMode::CharacterWrap || !limited ? std::string_view {} : text;
    const bool wordsKept = keepUnbroken(layout, kept, true);
    pango_layout_set_width(layout, limited ? static_cast<int>(width * PANGO_SCALE) : -1);
    // Word wrapping still breaks a word longer than the line (a link in an
    // alert) between characters, as the phone does, rather than letting it
    // run past both sides of a centred text.
    pango_layout_set_wrap(layout, mode == UILineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    // A Chinese word wider than the whole line (a label too narrow for it,
    // a tag that sets its text one character a line) breaks where it must
    // rather than running past the line's end. Weighed before any
    // ellipsis, which would hide the overrun.
    if (wordsKept) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        if (logical.width > static_cast<int>(width * PANGO_SCALE))
            keepUnbroken(layout, kept, false);
    }
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    if (mode == UILineBreakMode::TailTruncation)
        ellipsize = PANGO_ELLIPSIZE_END;
    else if (mode == UILineBreakMode::HeadTruncation)
        ellipsize = PANGO_ELLIPSIZE_START;
    else if (mode == UILineBreakMode::MiddleTruncation)
        ellipsize = PANGO_ELLIPSIZE_MIDDLE;
    pango_layout_set_ellipsize(layout, limited ? ellipsize : PANGO_ELLIPSIZE_NONE);
}

LayoutPtr measuringLayout(std::string_view text, const UIFont& font, CGFloat width, UILineBreakMode mode)
{
    LayoutPtr layout(pango_layout_new(pangoState().measuringContext()));
    configure(layout.get(), text, font, width, mode);
    return layout;
}

// The height of the lines that fit whole within maxHeight (the first line
// always counts), and the widest of them.
CGSize visibleExtent(PangoLayout* layout, CGFloat maxHeight)
{
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    CGFloat bottom = 0;
    CGFloat widest = 0;
    bool first = true;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        CGFloat lineBottom = (logical.y + logical.height) / double(PANGO_SCALE);
        if (!first && lineBottom > maxHeight + 0.01)
            break;
        bottom = lineBottom;
        widest = std::max(widest, logical.width / double(PANGO_SCALE));
        first = false;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return { widest, bottom };
}

PangoAlignment pangoAlignment(UITextAlignment alignment);

// Appends the bytes of a value to a cache key.
template<class T>
void appendKeyBytes(std::string& key, const T& value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

// The layout of text for drawing through cr within width, its lines cut
// at maxHeight (infinite: all of them); pangoHeight, when given, is the
// layout's own height limit (where an ellipsis goes). Kept for the next
// frame that draws the same.
const LaidOutText& laidOutText(cairo_t* cr, std::string_view text, const UIFont& font, CGFloat width,
    UILineBreakMode mode, UITextAlignment alignment, std::optional<int> pangoHeight, CGFloat maxHeight)
{
    PangoState& state = pangoState();
    PangoContext* context = state.drawingContext(cr);
    std::string& key = state.keyScratch();
    key.clear();
    appendKeyBytes(key, context);
    appendKeyBytes(key, width);
    appendKeyBytes(key, maxHeight);
    appendKeyBytes(key, pangoHeight.value_or(-2));
    appendKeyBytes(key, mode);
    appendKeyBytes(key, alignment);
    key += font.description();
    key += '\0';
    key.append(text);
    if (LaidOutText* kept = state.laidOut().find(key))
        return *kept;
    LayoutPtr layout(pango_layout_new(context));
    configure(layout.get(), text, font, width, mode);
    pango_layout_set_alignment(layout.get(), pangoAlignment(alignment));
    if (pangoHeight)
        pango_layout_set_height(layout.get(), *pangoHeight);
    CGSize extent = visibleExtent(layout.get(), maxHeight);
    return state.laidOut().insert(key, LaidOutText { std::move(layout), extent });
}

// The text as a watch sees it: the whole layout's ink where it lands, and
// a painter that shows the layout again at the same place.
DrawnMark markOf(GraphicsContext& context, PangoLayout* layout, CGPoint origin)
{
    cairo_t* cr = context.cairo();
    DrawnMark mark;
    mark.kind = DrawnMark::Kind::Text;
    mark.text = pango_layout_get_text(layout);
    mark.surface = cairo_get_target(cr);
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    mark.box = deviceBoxOf(cr,
        CGRectMake(origin.x + ink.x / double(PANGO_SCALE), origin.y + ink.y / double(PANGO_SCALE),
            ink.width / double(PANGO_SCALE), ink.height / double(PANGO_SCALE)));
    mark.clip = deviceClipOf(cr);
    if (const auto& fill = context.fillColor(); fill && !fill->patternImage()) {
        mark.colour = fill->components();
        mark.colour.alpha *= context.alpha();
    }
    mark.ellipsized = pango_layout_is_ellipsized(layout);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    g_object_ref(layout);
    std::shared_ptr<PangoLayout> kept(layout, LayoutDeleter {});
    mark.paint = [kept, matrix, origin](cairo_t* target) {
        cairo_save(target);
        cairo_set_matrix(target, &matrix);
        cairo_move_to(target, origin.x, origin.y);
        pango_cairo_show_layout(target, kept.get());
        cairo_restore(target);
    };
    return mark;
}

CGSize drawLayout(GraphicsContext& context, const LaidOutText& text, const CGRect& rect, UITextAlignment alignment,
    bool clipToRect)
{
    PangoLayout* layout = text.layout.get();
    const CGSize extent = text.extent;
    CGFloat x = rect.origin.x;
    if (pango_layout_get_width(layout) < 0 && alignment != UITextAlignment::Left) {
        CGFloat slack = rect.size.width - extent.width;
        x += alignment == UITextAlignment::Center ? slack / 2 : slack;
    }
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    if (clipToRect) {
        cairo_new_path(cr);
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, extent.height);
        cairo_clip(cr);
    }
    const CGSize drawn { std::min(std::ceil(extent.width), rect.size.width), std::ceil(extent.height) };
    if (DrawingWatch::active() && !DrawingWatch::report(markOf(context, layout, CGPointMake(x, rect.origin.y)))) {
        cairo_restore(cr);
        return drawn;
    }
    context.withShadow([&] {
        cairo_move_to(cr, x, rect.origin.y);
        context.applyFillSource();
        pango_cairo_show_layout(cr, layout);
    });
    cairo_restore(cr);
    return drawn;
}

PangoAlignment pangoAlignment(UITextAlignment alignment)
{
    switch (alignment) {
    case UITextAlignment::Center:
        return PANGO_ALIGN_CENTER;
    case UITextAlignment::Right:
        return PANGO_ALIGN_RIGHT;
    case UITextAlignment::Left:
        break;
    }
    return PANGO_ALIGN_LEFT;
}

}

FontMetrics PangoTextMeasurer::metricsOfFont(const UIFont& font) { return pangoState().metrics(font); }

std::vector<CGFloat> PangoTextMeasurer::lineWidths(
    std::string_view text, const UIFont& font, CGFloat width, bool wrap, bool byCharacter)
{
    UILineBreakMode mode = !wrap ? UILineBreakMode::Clip
        : byCharacter            ? UILineBreakMode::CharacterWrap
                                 : UILineBreakMode::WordWrap;
    PangoState& state = pangoState();
    std::string& key = state.keyScratch();
    key.clear();
    appendKeyBytes(key, width);
    appendKeyBytes(key, mode);
    key += font.description();
    key += '\0';
    key.append(text);
    if (const std::vector<CGFloat>* kept = state.measuredWidths(key))
        return *kept;
    LayoutPtr layout = measuringLayout(text, font, width, mode);
    std::vector<CGFloat> widths;
    int count = pango_layout_get_line_count(layout.get());
    for (int i = 0; i < count; ++i) {
        PangoRectangle logical;
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout.get(), i), nullptr, &logical);
        widths.push_back(logical.width / double(PANGO_SCALE));
    }
    if (widths.empty())
        widths.push_back(0);
    state.keepMeasuredWidths(key, widths);
    return widths;
}

std::vector<std::size_t> wrappedLineStarts(std::string_view text, const UIFont& font, CGFloat width)
{
    LayoutPtr layout = measuringLayout(text, font, width, UILineBreakMode::WordWrap);
    std::vector<std::size_t> starts;
    const int count = pango_layout_get_line_count(layout.get());
    for (int i = 0; i < count; ++i)
        starts.push_back(static_cast<std::size_t>(pango_layout_get_line_readonly(layout.get(), i)->start_index));
    return starts;
}

CGRect PangoTextMeasurer::inkBounds(std::string_view text, const UIFont& font)
{
    if (text.empty())
        return CGRectZero;
    LayoutPtr layout = measuringLayout(text, font, INFINITY, UILineBreakMode::Clip);
    PangoRectangle ink;
    pango_layout_get_extents(layout.get(), &ink, nullptr);
    return CGRectMake(ink.x / double(PANGO_SCALE), ink.y / double(PANGO_SCALE), ink.width / double(PANGO_SCALE),
        ink.height / double(PANGO_SCALE));
}

void discardLaidOutText() { pangoState().laidOut().clear(); }

CGSize drawInRect(std::string_view text, const CGRect& rect, const UIFont& font, UILineBreakMode lineBreakMode,
    UITextAlignment alignment)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context || text.empty())
        return CGSizeZero;
    CGRect r = CGRectStandardize(rect);
    const bool limited = std::isfinite(r.size.width) && r.size.width > 0 && lineBreakMode != UILineBreakMode::Clip;
    const bool ellipsized = limited && lineBreakMode != UILineBreakMode::WordWrap
        && lineBreakMode != UILineBreakMode::CharacterWrap;
    std::optional<int> pangoHeight;
    if (ellipsized) {
        // Pango ends a layout with its ellipsis only when a line fits its
        // height: a box of one line, a little lower than the line (as a
        // label's often is), takes the first line by count instead, or the
        // text wraps and the lines after the first are cut without one.
        const bool oneLine = r.size.height < 2 * pangoState().metrics(font).lineHeight;
        pangoHeight = oneLine ? -1 : static_cast<int>(std::max(r.size.height, 1.0) * PANGO_SCALE);
    }
    const LaidOutText& laidOut
        = laidOutText(context->cairo(), text, font, r.size.width, lineBreakMode, alignment, pangoHeight, r.size.height);
    return drawLayout(*context, laidOut, r, alignment, true);
}

CGSize drawInkCentredInRect(std::string_view text, const CGRect& rect, const UIFont& font, UITextAlignment alignment)
{
    TextMeasurer& measurer = textMeasurer();
    const CGRect ink = measurer.inkBounds(text, font);
    const CGFloat lineHeight = measurer.metricsOfFont(font).lineHeight;
    const CGRect r = CGRectStandardize(rect);
    const CGFloat top = r.origin.y + (r.size.height - ink.size.height) / 2 - ink.origin.y;
    return drawInRect(
        text, CGRectMake(r.origin.x, top, r.size.width, lineHeight), font, UILineBreakMode::Clip, alignment);
}

CGSize drawAtPoint(std::string_view text, CGPoint point, const UIFont& font)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context || text.empty())
        return CGSizeZero;
    const LaidOutText& laidOut = laidOutText(
        context->cairo(), text, font, INFINITY, UILineBreakMode::Clip, UITextAlignment::Left, std::nullopt, INFINITY);
    return drawLayout(*context, laidOut, CGRectMake(point.x, point.y, INFINITY, INFINITY), UITextAlignment::Left, false);
}

CGSize drawAtPoint(std::string_view text, CGPoint point, CGFloat forWidth, const UIFont& font, UILineBreakMode lineBreakMode)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context || text.empty())
        return CGSizeZero;
    // One line only: the height limit of a single line ends it with the
    // ellipsis of the truncating modes.
    CGFloat lineHeight = pangoState().metrics(font).lineHeight;
    const LaidOutText& laidOut = laidOutText(
        context->cairo(), text, font, forWidth, lineBreakMode, UITextAlignment::Left, -1, lineHeight);
    return drawLayout(*context, laidOut, CGRectMake(point.x, point.y, forWidth, lineHeight), UITextAlignment::Left, true);
}

}
