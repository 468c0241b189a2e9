// Text over pango: the measurer that layout uses by default and the
// string drawing, sharing one way of building a layout for a font.
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

namespace daymark {

namespace {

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
        for (auto& [key, desc] : m_fonts)
            pango_font_description_free(desc);
        g_object_unref(m_context);
        cairo_font_options_destroy(m_options);
    }
    PangoState(const PangoState&) = delete;
    PangoState& operator=(const PangoState&) = delete;

    PangoContext* measuringContext() const { return m_context; }
    const cairo_font_options_t* options() const { return m_options; }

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
    cairo_font_options_t* m_options { nullptr };
    PangoContext* m_context { nullptr };
    std::unordered_map<std::string, PangoFontDescription*> m_fonts;
    std::unordered_map<std::string, FontMetrics> m_metrics;
};

PangoState& pangoState()
{
    thread_local PangoState state;
    return state;
}

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

void configure(PangoLayout* layout, std::string_view text, const UIFont& font, CGFloat width, UILineBreakMode mode)
{
    pango_layout_set_font_description(layout, pangoState().description(font));
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    bool limited = std::isfinite(width) && width > 0 && mode != UILineBreakMode::Clip;
    pango_layout_set_width(layout, limited ? static_cast<int>(width * PANGO_SCALE) : -1);
    // Word wrapping still breaks a word longer than the line (a link in an
    // alert) between characters, as the phone does, rather than letting it
    // run past both sides of a centred text.
    pango_layout_set_wrap(layout, mode == UILineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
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

LayoutPtr drawingLayout(cairo_t* cr, std::string_view text, const UIFont& font, CGFloat width, UILineBreakMode mode)
{
    LayoutPtr layout(pango_cairo_create_layout(cr));
    PangoContext* context = pango_layout_get_context(layout.get());
    pango_cairo_context_set_font_options(context, pangoState().options());
    pango_context_set_language(context, pango_language_from_string("zh-cn"));
    pango_layout_context_changed(layout.get());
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

CGSize drawLayout(GraphicsContext& context, PangoLayout* layout, const CGRect& rect, UITextAlignment alignment,
    bool clipToRect)
{
    CGSize extent = visibleExtent(layout, clipToRect ? rect.size.height : INFINITY);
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
    context.withShadow([&] {
        cairo_move_to(cr, x, rect.origin.y);
        context.applyFillSource();
        pango_cairo_show_layout(cr, layout);
    });
    cairo_restore(cr);
    return { std::min(std::ceil(extent.width), rect.size.width), std::ceil(extent.height) };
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
    return widths;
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

CGSize drawInRect(std::string_view text, const CGRect& rect, const UIFont& font, UILineBreakMode lineBreakMode,
    UITextAlignment alignment)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context || text.empty())
        return CGSizeZero;
    CGRect r = CGRectStandardize(rect);
    LayoutPtr layout = drawingLayout(context->cairo(), text, font, r.size.width, lineBreakMode);
    pango_layout_set_alignment(layout.get(), pangoAlignment(alignment));
    if (pango_layout_get_ellipsize(layout.get()) != PANGO_ELLIPSIZE_NONE)
        pango_layout_set_height(layout.get(), static_cast<int>(std::max(r.size.height, 1.0) * PANGO_SCALE));
    return drawLayout(*context, layout.get(), r, alignment, true);
}

CGSize drawAtPoint(std::string_view text, CGPoint point, const UIFont& font)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context || text.empty())
        return CGSizeZero;
    LayoutPtr layout = drawingLayout(context->cairo(), text, font, INFINITY, UILineBreakMode::Clip);
    return drawLayout(*context, layout.get(), CGRectMake(point.x, point.y, INFINITY, INFINITY), UITextAlignment::Left, false);
}

CGSize drawAtPoint(std::string_view text, CGPoint point, CGFloat forWidth, const UIFont& font, UILineBreakMode lineBreakMode)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context || text.empty())
        return CGSizeZero;
    LayoutPtr layout = drawingLayout(context->cairo(), text, font, forWidth, lineBreakMode);
    // One line only: the height limit of a single line ends it with the
    // ellipsis of the truncating modes.
    pango_layout_set_height(layout.get(), -1);
    CGFloat lineHeight = pangoState().metrics(font).lineHeight;
    return drawLayout(*context, layout.get(), CGRectMake(point.x, point.y, forWidth, lineHeight), UITextAlignment::Left, true);
}

}
