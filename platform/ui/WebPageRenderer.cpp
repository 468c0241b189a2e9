/*
 * Lays out, draws and hit-tests an HTML page by hosting the litehtml engine, which calls back into
 * one container object for fonts, pictures, style sheets, clips and drawing. The page text is
 * bounded, parsed on construction, and laid out by layout(), which must run before drawing or
 * asking for sizes. While it parses or lays out, the engine names what it needs; those addresses
 * queue up until the caller takes them and hands the bytes back through provide(). Picture bytes
 * then become decode jobs, whose results return through provideImage(). Arrived sheets and
 * pictures only set flags, and the next layout() parses or lays out again as these require.
 */
#include "platform/ui/WebPageRenderer.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageDecoding.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/HtmlBounds.h"
#include "platform/ui/HtmlPage.h"

#include <litehtml/litehtml.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace daymark {

namespace {

// What every page starts from: the block and table structure of HTML and
// the usual spacing, before the page's own style sheets.
constexpr const char* kWebPageBaseStyleSheet = R"CSS(
html { display: block; position: relative; }
head, meta, title, link, style, script, template, noscript { display: none; }
body { display: block; margin: 8px; }
div, p, h1, h2, h3, h4, h5, h6, header, footer, section, article, nav, aside, main, figure,
figcaption, address, blockquote, form, fieldset, center, pre, ul, ol, dl, dd, dt, hr { display: block; }
p, blockquote, ul, ol, dl, figure, pre { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
h1 { font-size: 2em; font-weight: bold; margin-top: 0.67em; margin-bottom: 0.67em; }
h2 { font-size: 1.5em; font-weight: bold; margin-top: 0.83em; margin-bottom: 0.83em; }
h3 { font-size: 1.17em; font-weight: bold; margin-top: 1em; margin-bottom: 1em; }
h4 { font-weight: bold; margin-top: 1.33em; margin-bottom: 1.33em; }
h5 { font-size: 0.83em; font-weight: bold; margin-top: 1.67em; margin-bottom: 1.67em; }
h6 { font-size: 0.67em; font-weight: bold; margin-top: 2.33em; margin-bottom: 2.33em; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 0.83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: 0.83em; }
sup { vertical-align: super; font-size: 0.83em; }
center { text-align: center; }
pre, code, tt, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
a:link, a:visited { color: #0645ad; text-decoration: underline; cursor: pointer; }
span, a, b, strong, i, em, u, s, small, big, font, code, label, abbr { display: inline; }
img { display: inline-block; }
img[align="left"] { float: left; }
img[align="right"] { float: right; }
br { display: inline-block; }
hr { margin-top: 0.5em; margin-bottom: 0.5em; border-style: inset; border-width: 1px; border-color: #c0c0c0; }
ul, ol { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul { list-style-type: circle; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
table[border] td, table[border] th { border: 1px solid #808080; }
table[border] { border: 1px solid #808080; }
input, select, textarea, button { display: inline-block; }
)CSS";

bool isFetchedScheme(const std::string& url)
{
    std::string lower = lowercaseString(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

bool isSecure(const std::string& url)
{
    return lowercaseString(url.substr(0, 8)).starts_with("https://");
}

// Serves both the byte limit in boundedPage() and a failed engine step in refuse(), so the reader
// sees the same text for either.
std::string refusalPage()
{
    return std::string("<p>") + WebPageRenderer::kPageTooLarge + "</p>";
}

// The page as the engine may read it, or what it shows in its place.
std::string boundedPage(std::string_view html)
{
    // The length is tested first, so boundedHtml() never has to scan an oversized page. A page of
    // exactly the limit still goes through.
    return html.size() > HtmlLimits::maxPageBytes ? refusalPage() : boundedHtml(html).html;
}

// The pixels a picture of this size is decoded with, fitted as
// decodeImage() fits it.
std::int64_t fittedPixels(const ImageSize& size, int fit)
{
    // With a fit of 1000, a 4000 by 3000 picture has factor 0.25 and counts as 1000 by 750, or
    // 750000 pixels. One already within the fit counts at its full size.
    int longer = std::max(size.width, size.height);
    if (longer <= fit)
        return std::int64_t(size.width) * size.height;
    double factor = double(fit) / longer;
    // A very thin picture must not round to nothing: 5000 by 1 at factor 0.2 gives 0.7, which
    // truncates to 0 and is raised to 1. Otherwise it would count as no pixels at all.
    auto side
        = [factor](int pixels) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(pixels * factor + 0.5)); };
    return side(size.width) * side(size.height);
}

// "data:[type][;base64],payload": the payload's bytes.
std::optional<Bytes> dataURLBytes(const std::string& url)
{
    std::size_t comma = url.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    // Skips the five characters of "data:", which load_image() has checked for. With that prefix
    // the first comma is at index 5 or later, so the length cannot wrap below zero.
    std::string header = lowercaseString(url.substr(5, comma - 5));
    std::string_view payload = std::string_view(url).substr(comma + 1);
    std::optional<std::string> decoded;
    // A payload that is not valid base64 yields nothing and the picture ends up broken. A badly
    // percent-encoded one is taken as it stands instead.
    if (header.ends_with(";base64"))
        decoded = base64Decode(payload);
    else
        decoded = percentDecode(payload).value_or(std::string(payload));
    if (!decoded)
        return std::nullopt;
    return Bytes(decoded->begin(), decoded->end());
}

// The first family of a CSS font list, without quotes; empty for the
// generic sans-serif families, which are the system font.
std::string firstFontFamily(const char* list)
{
    // For the list "Helvetica Neue", Arial the text up to the comma is kept, the quotes go and the
    // blanks at both ends are trimmed, leaving Helvetica Neue. A null list gives the empty result.
    std::string text = list ? list : "";
    std::string family = text.substr(0, text.find(','));
    std::erase(family, '"');
    std::erase(family, '\'');
    // When only blanks are left, the search finds nothing and this erases the whole string. The
    // next line then gets npos + 1, which is 0, and erases from the start of an empty string,
    // which is allowed.
    family.erase(0, family.find_first_not_of(" \t"));
    family.erase(family.find_last_not_of(" \t") + 1);
    std::string lower = lowercaseString(family);
    // Serif and the words inherit and initial also end up as the system font. Other generic names,
    // monospace among them, are returned like a real family.
    if (lower.empty() || lower == "sans-serif" || lower == "serif" || lower == "system-ui" || lower == "-apple-system"
        || lower == "inherit" || lower == "initial")
        return {};
    return family;
}

}

// The document keeps a pointer to this object and calls it while parsing, laying out, drawing and
// being destroyed, so the container owns the document and has to outlive it.
class WebPageRenderer::Container final : public litehtml::document_container {
public:
    Container(std::string html, std::string baseURL)
        : m_html(boundedPage(html))
        , m_pageURL(std::move(baseURL))
    {
        // The base sheet must be in the context before build(), which passes that context to the
        // parser.
        m_context.load_master_stylesheet(kWebPageBaseStyleSheet);
        build();
    }
    // The document hands its fonts back as it goes: before they go.
    ~Container() { m_document.reset(); }

    // Cheap to call repeatedly: it does work only when style sheets have come in, something has
    // asked for a new layout, or the width differs from the last one.
    void layout(CGSize viewport)
    {
        int width = std::max(1, static_cast<int>(viewport.width));
        m_viewportHeight = std::max(1, static_cast<int>(viewport.height));
        // Each style sheet would parse the page again: once, for the last.
        if (m_rebuild && m_pendingSheets.empty())
            build();
        if (!m_document || (!m_relayout && width == m_laidOutWidth))
            return;
        // Both are set before the engine runs. It reads the width back through
        // get_media_features() and get_client_rect(), and a picture stored during the step sets
        // m_relayout again, which clearing it afterwards would lose.
        m_laidOutWidth = width;
        m_relayout = false;
        guarded([&] {
            // Media queries are matched against the new width first, since they decide which rules
            // the layout then uses.
            m_document->media_changed();
            m_document->render(width);
        });
    }

    CGSize contentSize() const
    {
        if (!m_document)
            return {};
        // Never narrower than the width laid out for. At a width of 320, a page holding a 500 wide
        // table reports 500, so it can be scrolled sideways.
        return { static_cast<CGFloat>(std::max(m_laidOutWidth, m_document->width())), static_cast<CGFloat>(m_document->height()) };
    }

    void draw(GraphicsContext& context, const CGRect& visible)
    {
        if (!m_document)
            return;
        // The extra 1 makes up for flooring the origin. A visible part from 10.6 that is 100 high
        // ends at 110.6; floored to 10 with height 100 it would stop at 110, and with 101 it
        // reaches 111.
        litehtml::position clip { static_cast<int>(std::floor(visible.origin.x)), static_cast<int>(std::floor(visible.origin.y)),
            static_cast<int>(std::ceil(visible.size.width)) + 1, static_cast<int>(std::ceil(visible.size.height)) + 1 };
        m_clips.clear();
        context.saveGState();
        // The context travels through the engine as an opaque handle, and each drawing callback
        // casts it back, so it must stay alive for the whole call.
        bool drawn = guarded([&] { m_document->draw(reinterpret_cast<litehtml::uint_ptr>(&context), 0, 0, &clip); });
        context.restoreGState();
        // After a failed step guarded() has already put the refusal page in place and laid it out,
        // so this second pass draws that page.
        if (!drawn && m_document)
            m_document->draw(reinterpret_cast<litehtml::uint_ptr>(&context), 0, 0, &clip);
    }

    const std::string& title() const { return m_title; }

    // Tests the boxes of the words and not the link's frame. For a link that wraps from the end of
    // one line to the start of the next, the frame also covers other text on both lines, which
    // must not open it. Empty when no link is hit.
    std::string linkAt(CGPoint point) const
    {
        for (const auto& [link, boxes] : anchors()) {
            for (const auto& box : boxes) {
                if (CGRectContainsPoint(box, point))
                    return link.href;
            }
        }
        return {};
    }

    // anchors() builds a fresh list on each call, so its links can be moved out.
    std::vector<Link> links() const
    {
        std::vector<Link> out;
        for (auto& anchor : anchors())
            out.push_back(std::move(anchor.first));
        return out;
    }

    // Empties the queue. An address handed out here is not queued again, even after a rebuild,
    // because m_asked remembers it.
    std::vector<Resource> takeRequests() { return std::exchange(m_requests, {}); }

    // Tells sheets from pictures by what import_css() recorded, not by the data. No data means the
    // fetch failed.
    void provide(const std::string& url, std::optional<Bytes> data)
    {
        if (m_sheetURLs.count(url)) {
            // A failed sheet is stored as empty text, so the next build finds an entry for it and
            // goes on without its rules.
            m_sheets[url] = data ? std::string(data->begin(), data->end()) : std::string();
            m_pendingSheets.erase(url);
            // Only marks the page. The parse waits for layout() and for the last pending sheet, so
            // three sheets arriving one after another cost one parse.
            m_rebuild = true;
            return;
        }
        if (data)
            queueDecode(url, std::move(*data));
        else
            storeImage(url, nullptr);
    }

    // Empties the queue of jobs. Their addresses stay in m_decoding until the results come back
    // through provideImage().
    std::vector<ImageDecode> takeImageDecodes() { return std::exchange(m_decodes, {}); }

    void provideImage(const std::string& url, std::shared_ptr<UIImage> image)
    {
        // Accepts a result only for an address with a decode outstanding, so a repeated or unknown
        // one neither counts its pixels twice nor replaces a stored picture.
        if (!m_decoding.erase(url))
            return;
        // Counts the pixels the decoded picture really has, whereas m_reservedPixels holds what
        // was estimated from its header.
        if (image)
            m_decodedPixels += std::int64_t(image->pixelWidth()) * image->pixelHeight();
        storeImage(url, std::move(image));
    }

    const std::string& html() const { return m_html; }

    // Measures the tree as it stands: the root is at depth 1 and its children at depth 2. Without
    // a document the pixel and build counts are still reported, with no elements.
    Work work() const
    {
        Work work { 0, 0, m_decodedPixels, m_builds };
        if (!m_document || !m_document->root())
            return work;
        // Iterative: the tree may be as deep as the bounds let it be.
        std::vector<std::pair<litehtml::element::ptr, int>> stack { { m_document->root(), 1 } };
        while (!stack.empty()) {
            // The entry is moved out before the pop, because the pushes below may reuse or
            // reallocate the space it was in.
            auto [element, depth] = std::move(stack.back());
            stack.pop_back();
            ++work.elements;
            work.depth = std::max(work.depth, depth);
            for (std::size_t i = 0; i < element->get_children_count(); ++i) {
                if (auto child = element->get_child(static_cast<int>(i)))
                    stack.emplace_back(std::move(child), depth + 1);
            }
        }
        return work;
    }

    // litehtml's calls ---------------------------------------------------------

    litehtml::uint_ptr create_font(const char* faceName, int size, int weight, litehtml::font_style italic,
        unsigned int decoration, litehtml::font_metrics* fm) override
    {
        (void)italic; // the system's fonts come upright only
        // There are two weights only: 500 is drawn regular, 600 and up bold. A named family asks
        // for its bold face by suffix, so Arial at 700 becomes Arial-Bold.
        bool bold = weight >= 600;
        std::string family = firstFontFamily(faceName);
        CGFloat points = std::clamp(size, 1, 400);
        std::shared_ptr<UIFont> font = family.empty()
            ? (bold ? UIFont::boldSystemFontOfSize(points) : UIFont::systemFontOfSize(points))
            : UIFont::fontWithName(bold ? family + "-Bold" : family, points);
        FontMetrics metrics = textMeasurer().metricsOfFont(*font);
        // Ascent and descent are rounded up so that whole-pixel lines still hold the glyphs. The
        // descender is negative below the baseline: -3.2 becomes a descent of 4. The x-height is
        // taken as half the size, 8 at 16 points.
        WebFont entry { font, decoration, static_cast<int>(std::ceil(metrics.ascender)),
            static_cast<int>(std::ceil(-metrics.descender)), static_cast<int>(std::lround(points * 0.5)),
            PangoTextMeasurer().metricsOfFont(*font).ascender };
        if (fm) {
            fm->ascent = entry.ascent;
            fm->descent = entry.descent;
            // Rounding up both parts can exceed the font's own line height, so the larger of the
            // two is used and a line is never lower than its ascent plus descent.
            fm->height = std::max(entry.ascent + entry.descent, static_cast<int>(std::ceil(metrics.lineHeight)));
            fm->x_height = entry.xHeight;
            // Makes the engine draw the spaces too, so that an underline runs on between words
            // instead of breaking at each gap.
            fm->draw_spaces = decoration != litehtml::font_decoration_none;
        }
        m_fonts.push_back(std::move(entry));
        // A handle is the entry's index plus 1, which leaves 0 to mean no font.
        return m_fonts.size();
    }

    void delete_font(litehtml::uint_ptr handle) override
    {
        // Drops the font but keeps the entry, since removing it would shift the index behind every
        // later handle. fontOf() then gives null for this one.
        if (handle >= 1 && handle <= m_fonts.size())
            m_fonts[handle - 1].font.reset();
    }

    int text_width(const char* text, litehtml::uint_ptr handle) override
    {
        const WebFont* font = fontOf(handle);
        if (!font || !text)
            return 0;
        // The engine lays out in whole pixels, so a word may be drawn slightly wider than the
        // width reported here; draw_text() allows for that in its lines.
        return static_cast<int>(std::lround(sizeWithFont(text, *font->font).width));
    }

    void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr handle, litehtml::web_color color,
        const litehtml::position& pos) override
    {
        const WebFont* font = fontOf(handle);
        if (!font || !text)
            return;
        GraphicsContext& context = *reinterpret_cast<GraphicsContext*>(hdc);
        context.saveGState();
        applyClips(context);
        setFill(context, color);
        // drawAtPoint() takes the top of the text, so the baseline is found first and the drawing
        // font's ascent taken off it. With a bottom of 119, a descent of 4 and a drawn ascent of
        // 14.8, the baseline is 115 and the text starts at 100.2.
        int baseline = pos.bottom() - font->descent;
        CGSize drawn = drawAtPoint(text, CGPointMake(pos.x, baseline - font->drawnAscent), *font->font);
        // Decoration lines are a sixteenth of the font size and at least 1 thick: 2 for 32 points,
        // 1 for 16 and below.
        CGFloat line = std::max<CGFloat>(1, font->font->pointSize() / 16);
        CGFloat width = std::max<CGFloat>(drawn.width, pos.width);
        if (font->decoration & litehtml::font_decoration_underline)
            context.fillRect(CGRectMake(pos.x, baseline + line, width, line));
        if (font->decoration & litehtml::font_decoration_linethrough)
            context.fillRect(CGRectMake(pos.x, baseline - font->xHeight / 2.0, width, line));
        if (font->decoration & litehtml::font_decoration_overline)
            context.fillRect(CGRectMake(pos.x, baseline - font->ascent, width, line));
        context.restoreGState();
    }

    // CSS has 96 pixels and 72 points to the inch, so 12pt gives 16. create_font() then uses that
    // pixel count directly as the font's size in points.
    int pt_to_px(int pt) const override { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return "sans-serif"; }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override
    {
        GraphicsContext& context = *reinterpret_cast<GraphicsContext*>(hdc);
        context.saveGState();
        applyClips(context);
        setFill(context, marker.color);
        // The hollow circle is stroked, so the stroke takes the marker's colour as well.
        context.setStrokeColorWithColor(context.fillColor());
        const litehtml::position& pos = marker.pos;
        CGRect box = CGRectMake(pos.x, pos.y, pos.width, pos.height);
        if (!marker.image.empty()) {
            // A picture that is still loading or is broken leaves the marker undrawn; there is no
            // fallback to a disc.
            if (auto image = imageFor(resolveURL(marker.image, marker.baseurl ? marker.baseurl : m_baseURL)))
                image->drawInRect(box);
        } else if (marker.marker_type == litehtml::list_style_type_disc) {
            context.fillEllipseInRect(box);
        } else if (marker.marker_type == litehtml::list_style_type_circle) {
            context.setLineWidth(1);
            // A stroke lies half on each side of its path, so insetting by 0.5 keeps the 1 wide
            // line inside the box.
            context.strokeEllipseInRect(CGRectInset(box, 0.5, 0.5));
        } else if (marker.marker_type == litehtml::list_style_type_square) {
            context.fillRect(box);
        } else if (marker.marker_type != litehtml::list_style_type_none) {
            // Every counting style is shown in digits.
            if (const WebFont* font = fontOf(marker.font)) {
                // Numbers end at the box's right edge and grow to the left, which lines up their
                // dots: with the edge at 40, a 21 wide "10." starts at 19. They share the text's
                // baseline rule from draw_text().
                std::string number = std::to_string(marker.index) + ".";
                CGFloat width = sizeWithFont(number, *font->font).width;
                drawAtPoint(number, CGPointMake(pos.right() - width, pos.bottom() - font->descent - font->drawnAscent), *font->font);
            }
        }
        context.restoreGState();
    }

    void load_image(const char* src, const char* baseurl, bool) override
    {
        if (!src || !*src)
            return;
        std::string url = resolved(src, baseurl);
        // The engine asks again on each build and for each use of the same picture. One already
        // stored, broken ones included, or being decoded needs nothing more.
        if (url.empty() || m_images.count(url) || m_decoding.count(url))
            return;
        std::string lower = lowercaseString(url.substr(0, 5));
        if (lower == "data:") {
            // A data address carries its own bytes, so it skips the request queue and goes
            // straight to decoding.
            auto bytes = dataURLBytes(url);
            if (bytes)
                queueDecode(url, std::move(*bytes));
            else
                storeImage(url, nullptr);
        } else if (mayFetch(url)) {
            // Covers the time between the request and its reply, when the address is in neither
            // m_images nor m_decoding.
            if (m_asked.insert(url).second)
                m_requests.push_back({ url, ResourceKind::Image });
        } else {
            // An address that may not be fetched is stored as broken at once, so the layout gives
            // it the broken picture's size instead of leaving it as loading.
            storeImage(url, nullptr);
        }
    }

    void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override
    {
        sz.width = sz.height = 0;
        if (!src || !*src)
            return;
        auto found = m_images.find(resolved(src, baseurl));
        // Still loading: the size stays 0 by 0. storeImage() asks for a new layout when the
        // picture arrives, and the page then makes room for it.
        if (found == m_images.end())
            return;
        if (found->second) {
            // In points: a picture decoded with fewer pixels keeps its size.
            sz.width = static_cast<int>(std::lround(found->second->size().width));
            sz.height = static_cast<int>(std::lround(found->second->size().height));
        } else {
            sz.width = sz.height = kBrokenImageSide;
        }
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override
    {
        GraphicsContext& context = *reinterpret_cast<GraphicsContext*>(hdc);
        context.saveGState();
        applyClips(context);
        const litehtml::position& box = bg.clip_box;
        // The area painted is where the rounded border box and the engine's clip box overlap. The
        // colour goes down first, so a picture with transparent parts shows it through.
        roundedBoxPath(context, bg.border_box, bg.border_radius);
        context.clip();
        context.clipToRect(CGRectMake(box.x, box.y, box.width, box.height));
        if (bg.color.alpha > 0) {
            setFill(context, bg.color);
            context.fillRect(CGRectMake(box.x, box.y, box.width, box.height));
        }
        if (!bg.image.empty())
            drawBackgroundImage(context, bg);
        context.restoreGState();
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos, bool) override
    {
        GraphicsContext& context = *reinterpret_cast<GraphicsContext*>(hdc);
        context.saveGState();
        applyClips(context);
        auto visible = [](const litehtml::border& side) {
            return side.width > 0 && side.style != litehtml::border_style_none && side.style != litehtml::border_style_hidden;
        };
        const litehtml::border_radiuses& r = borders.radius;
        bool rounded = r.top_left_x || r.top_right_x || r.bottom_left_x || r.bottom_right_x;
        const litehtml::border& top = borders.top;
        // Only a visible top side leads to the rounded outline. A rounded box without one is drawn
        // side by side below, with square corners.
        if (rounded && visible(top)) {
            // A rounded box is drawn as one line, in the top side's colour.
            setStroke(context, top.color);
            context.setLineWidth(top.width);
            litehtml::position inner = pos;
            // The stroke is centred on its path, so the path moves in by half the width. With a
            // width of 4 the box moves by 2 and shrinks by 4, and the line fills exactly the outer
            // 4 pixels.
            inner.x += top.width / 2;
            inner.y += top.width / 2;
            inner.width -= top.width;
            inner.height -= top.width;
            roundedBoxPath(context, inner, r);
            context.strokePath();
        } else {
            struct Side {
                const litehtml::border& border;
                CGRect rect;
            };
            // Each side runs the full length of the box, so they overlap at the corners, where
            // left and right are painted over top and bottom. Each visible style is filled solid.
            const Side sides[] = {
                { borders.top, CGRectMake(pos.x, pos.y, pos.width, borders.top.width) },
                { borders.bottom, CGRectMake(pos.x, pos.bottom() - borders.bottom.width, pos.width, borders.bottom.width) },
                { borders.left, CGRectMake(pos.x, pos.y, borders.left.width, pos.height) },
                { borders.right, CGRectMake(pos.right() - borders.right.width, pos.y, borders.right.width, pos.height) },
            };
            for (const auto& side : sides) {
                if (!visible(side.border))
                    continue;
                setFill(context, side.border.color);
                context.fillRect(side.rect);
            }
        }
        context.restoreGState();
    }

    void set_caption(const char* caption) override { m_title = caption ? caption : ""; }
    void set_base_url(const char* base) override
    {
        if (base && *base) {
            // A base address may itself be relative, so it is resolved against the page's own. If
            // that gives nothing, the current base stays. mayFetch() goes on judging by the page's
            // address, whatever base is set here.
            std::string url = resolveURL(base, m_pageURL);
            if (!url.empty())
                m_baseURL = url;
        }
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override { }
    void on_anchor_click(const char*, const litehtml::element::ptr&) override { }
    void set_cursor(const char*) override { }

    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override
    {
        // Letters outside ASCII (Chinese has no case) stay as they are.
        if (tt == litehtml::text_transform_uppercase) {
            text = uppercaseString(text);
        } else if (tt == litehtml::text_transform_lowercase) {
            text = lowercaseString(text);
        } else if (tt == litehtml::text_transform_capitalize) {
            bool start = true;
            for (char& c : text) {
                // toupper() and isspace() are undefined for negative values, which bytes outside
                // ASCII are where char is signed.
                auto u = static_cast<unsigned char>(c);
                if (start)
                    c = static_cast<char>(std::toupper(u));
                // Only white space starts a new word: "new york-city" becomes "New York-city".
                start = std::isspace(u) != 0;
            }
        }
    }

    // On the first parse the sheet is not here yet, so the text is left alone and the address
    // queued. Once provide() has stored the sheet, the rebuild comes through here again and finds
    // it.
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override
    {
        std::string sheet = resolved(url.c_str(), baseurl.c_str());
        if (sheet.empty() || !mayFetch(sheet))
            return;
        // Recorded on each call, also for a sheet already stored, since provide() relies on this
        // set to recognise the reply.
        m_sheetURLs.insert(sheet);
        auto found = m_sheets.find(sheet);
        if (found != m_sheets.end()) {
            text = found->second;
            // Relative addresses inside a sheet count from the sheet's own address and not from
            // the page's.
            baseurl = sheet;
        } else if (m_asked.insert(sheet).second) {
            m_pendingSheets.insert(sheet);
            m_requests.push_back({ sheet, ResourceKind::StyleSheet });
        }
    }

    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool valid_x, bool valid_y) override
    {
        CGRect rect = CGRectMake(pos.x, pos.y, pos.width, pos.height);
        // An axis the engine does not limit gets a range far larger than a page, from -1e6 to 1e6,
        // so the rectangle still clips the other axis alone.
        if (!valid_x) {
            rect.origin.x = -1e6;
            rect.size.width = 2e6;
        }
        if (!valid_y) {
            rect.origin.y = -1e6;
            rect.size.height = 2e6;
        }
        m_clips.push_back(rect);
    }
    void del_clip() override
    {
        if (!m_clips.empty())
            m_clips.pop_back();
    }

    void get_client_rect(litehtml::position& client) const override
    {
        // The page is first parsed in the constructor, before a width is known, so the width is
        // raised from 0 to 1. The first layout() supplies the real one.
        client = litehtml::position(0, 0, std::max(1, m_laidOutWidth), m_viewportHeight);
    }

    std::shared_ptr<litehtml::element> create_element(
        const char*, const litehtml::string_map&, const std::shared_ptr<litehtml::document>&) override
    {
        // Null leaves the engine to create its own element for the tag.
        return nullptr;
    }

    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = std::max(1, m_laidOutWidth);
        media.height = media.device_height = m_viewportHeight;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 192;
    }

    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "zh";
        culture = "zh-CN";
    }

private:
    // One font as the engine sees it, in whole pixels, together with what draw_text() needs. The
    // font is null once the engine has handed it back, while the entry keeps its place.
    struct WebFont {
        std::shared_ptr<UIFont> font;
        unsigned decoration { 0 };
        int ascent { 0 };
        int descent { 0 };
        int xHeight { 0 };
        // Where pango puts the baseline below a line's top: the layout's
        // measurer may be another (tests fix the metrics), the drawing
        // is always pango's.
        CGFloat drawnAscent { 0 };
    };

    // Parses the page from its text. The parser calls back for fonts, title, base address, sheets
    // and pictures, so all that depends on the parse is reset first. Sheets and pictures already
    // received are kept and found again.
    void build()
    {
        m_rebuild = false;
        m_relayout = true;
        m_baseURL = m_pageURL;
        m_title.clear();
        // The old document hands back its fonts by handle while it is destroyed, so it has to go
        // before the list is cleared.
        m_document.reset();
        m_fonts.clear();
        ++m_builds;
        guarded([&] { m_document = litehtml::document::createFromUTF8(m_html.c_str(), this, &m_context); });
    }

    // Runs a step of the engine's; when it runs out of memory (or meets a
    // size it cannot hold), the page fails: the refusal is shown in its
    // place, never an abort. False when the step failed.
    template <typename Step> bool guarded(Step step)
    {
        try {
            step();
            return true;
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        // Reached after either of the two caught exceptions; others pass on to the caller.
        refuse();
        return false;
    }

    void refuse()
    {
        m_document.reset();
        m_fonts.clear();
        // Replacing the text itself makes the refusal last: a later rebuild, when a sheet arrives
        // for instance, parses this page and not the one that failed.
        m_html = refusalPage();
        // A failure during the first parse comes before a width is known. The refusal is laid out
        // here at once, so that it can be drawn without another layout().
        m_laidOutWidth = std::max(1, m_laidOutWidth);
        m_relayout = false;
        m_document = litehtml::document::createFromUTF8(m_html.c_str(), this, &m_context);
        m_document->render(m_laidOutWidth);
    }

    // http(s), and on an https page https only.
    bool mayFetch(const std::string& url) const { return isSecure(m_pageURL) ? isSecure(url) : isFetchedScheme(url); }

    // A data address is complete and is returned untouched. Others are resolved against the base
    // the engine gives, such as a sheet's address, or else the page's base. The source must not be
    // null.
    std::string resolved(const char* src, const char* base) const
    {
        std::string url = src;
        if (lowercaseString(url.substr(0, 5)) == "data:")
            return url;
        return resolveURL(url, base && *base ? std::string(base) : m_baseURL);
    }

    // The pointer leads into m_fonts, so it holds only until a font is added or the list is
    // cleared; callers use it at once and do not keep it.
    const WebFont* fontOf(litehtml::uint_ptr handle) const
    {
        if (handle < 1 || handle > m_fonts.size() || !m_fonts[handle - 1].font)
            return nullptr;
        return &m_fonts[handle - 1];
    }

    // The page's links, each with the boxes of what it shows (its words and
    // images, line by line): an inline element has no box of its own.
    std::vector<std::pair<Link, std::vector<CGRect>>> anchors() const
    {
        std::vector<std::pair<Link, std::vector<CGRect>>> out;
        if (!m_document || !m_document->root())
            return out;
        for (const auto& anchor : m_document->root()->select_all("a[href]")) {
            Link link;
            anchor->get_text(link.text);
            link.href = resolveURL(anchor->get_attr("href"), m_baseURL);
            std::vector<CGRect> boxes;
            collectLeafBoxes(*anchor, boxes);
            // The null rectangle adds nothing to a union. Starting from the zero rectangle would
            // stretch each frame to the page's top-left corner.
            link.frame = CGRectNull;
            for (const auto& box : boxes)
                link.frame = CGRectUnion(link.frame, box);
            // A link that shows nothing gets a plain zero frame, so callers never receive the null
            // rectangle.
            if (boxes.empty())
                link.frame = CGRectZero;
            out.emplace_back(std::move(link), std::move(boxes));
        }
        return out;
    }

    static void collectLeafBoxes(litehtml::element& element, std::vector<CGRect>& boxes)
    {
        std::size_t count = element.get_children_count();
        if (count == 0) {
            // Leaves without an area add nothing to click on and are left out.
            litehtml::position at = element.get_placement();
            if (at.width > 0 && at.height > 0)
                boxes.push_back(CGRectMake(at.x, at.y, at.width, at.height));
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (auto child = element.get_child(static_cast<int>(i)))
                collectLeafBoxes(*child, boxes);
        }
    }

    // Sized from the header and counted against the page's pixels before
    // a decode is handed out: a picture past either bound is broken.
    void queueDecode(const std::string& url, Bytes data)
    {
        auto size = declaredImageSize(data);
        if (!size || size->width <= 0 || size->height <= 0
            || static_cast<long>(size->width) * size->height > kMaxImagePixels) {
            storeImage(url, nullptr);
            return;
        }
        std::int64_t pixels = fittedPixels(*size, kDecodedLongerSide);
        // Reservations are not given back, even when the decode fails. A refused picture reserves
        // nothing, so a smaller one may still fit: with 900 of 1000 taken, one of 200 is broken
        // but a later one of 80 is accepted.
        if (m_reservedPixels + pixels > kMaxPagePixels) {
            storeImage(url, nullptr);
            return;
        }
        m_reservedPixels += pixels;
        m_decoding.insert(url);
        // The job owns its bytes and uses nothing of the container, so it can run on its own. Its
        // result has to come back under the same address.
        m_decodes.push_back(
            { url, [data = std::move(data)] { return UIImage::imageWithData(data, 1, kDecodedLongerSide); } });
    }

    // Null records a broken picture, which differs from having no entry at all, which means it is
    // still loading. Either way its size on the page may change, so a new layout is due.
    void storeImage(const std::string& url, std::shared_ptr<UIImage> image)
    {
        m_images[url] = std::move(image);
        m_relayout = true;
    }

    // Gives null both for a picture still loading and for a broken one. drawBackgroundImage() has
    // to tell them apart and looks in the map itself.
    std::shared_ptr<UIImage> imageFor(const std::string& url) const
    {
        auto found = m_images.find(url);
        return found == m_images.end() ? nullptr : found->second;
    }

    void drawBackgroundImage(GraphicsContext& context, const litehtml::background_paint& bg)
    {
        std::string url = resolved(bg.image.c_str(), bg.baseurl.c_str());
        auto found = m_images.find(url);
        if (found == m_images.end())
            return; // still loading
        const litehtml::position& box = bg.clip_box;
        if (!found->second) {
            // A broken image keeps its place as a thin grey frame (an
            // image element's paint carries no style sheet address).
            if (bg.baseurl.empty()) {
                context.setRGBStrokeColor(0.6, 0.6, 0.6, 1);
                context.setLineWidth(1);
                context.strokeRect(CGRectMake(box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1));
            }
            return;
        }
        const UIImage& image = *found->second;
        // Uses the size the engine worked out, or the picture's own size on a side where it gives
        // none.
        CGFloat w = bg.image_size.width > 0 ? bg.image_size.width : image.size().width;
        CGFloat h = bg.image_size.height > 0 ? bg.image_size.height : image.size().height;
        if (w <= 0 || h <= 0)
            return;
        bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
        bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
        CGFloat x0 = bg.position_x, y0 = bg.position_y;
        // Moves the first tile by whole tiles to the box's edge or just before it. With a position
        // of 50, an edge at 0 and a width of 20 it goes back by 3 tiles to -10; from -50 it comes
        // forward by 2, also to -10.
        if (repeatX)
            x0 -= std::ceil((x0 - box.x) / w) * w;
        if (repeatY)
            y0 -= std::ceil((y0 - box.y) / h) * h;
        // A tiny tile over a big box would be thousands of draws.
        constexpr int kMaxTiles = 4096;
        int tiles = 0;
        // On an axis that does not repeat, the loop stops after its first tile, which stays at the
        // position the engine gave.
        for (CGFloat y = y0; y < box.bottom() && tiles < kMaxTiles; y += h) {
            for (CGFloat x = x0; x < box.right() && tiles < kMaxTiles; x += w, ++tiles) {
                image.drawInRect(CGRectMake(x, y, w, h));
                if (!repeatX)
                    break;
            }
            if (!repeatY)
                break;
        }
    }

    // Each rectangle narrows the clip further and cannot be taken back by itself, so callers do
    // this between saveGState() and restoreGState().
    void applyClips(GraphicsContext& context) const
    {
        for (const auto& rect : m_clips)
            context.clipToRect(rect);
    }

    static void setFill(GraphicsContext& context, const litehtml::web_color& color)
    {
        context.setRGBFillColor(color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
    }
    static void setStroke(GraphicsContext& context, const litehtml::web_color& color)
    {
        context.setRGBStrokeColor(color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
    }

    static void roundedBoxPath(GraphicsContext& context, const litehtml::position& box, const litehtml::border_radiuses& r)
    {
        CGFloat x = box.x, y = box.y, right = box.right(), bottom = box.bottom();
        // A radius is held to half the shorter side, so that neighbouring arcs cannot overlap: 50
        // on a 100 by 20 box becomes 10. Only the horizontal radii are used, so corners are
        // circular.
        auto fit = [&](int radius) { return std::clamp<CGFloat>(radius, 0, std::min(box.width, box.height) / 2.0); };
        CGFloat tl = fit(r.top_left_x), tr = fit(r.top_right_x), br = fit(r.bottom_right_x), bl = fit(r.bottom_left_x);
        context.beginPath();
        // Starts just past the top-left corner and goes round by way of the top-right, so the last
        // arc ends where the path began.
        context.moveToPoint(x + tl, y);
        context.addArcToPoint(right, y, right, bottom, tr);
        context.addArcToPoint(right, bottom, x, bottom, br);
        context.addArcToPoint(x, bottom, x, y, bl);
        context.addArcToPoint(x, y, right, y, tl);
        context.closePath();
    }

    // The page after bounding, or the refusal once a step has failed; each build parses this text.
    std::string m_html;
    std::string m_pageURL;
    std::string m_baseURL;
    std::string m_title;
    // Declared before the document that is built with it, so it is destroyed after it.
    litehtml::context m_context;
    litehtml::document::ptr m_document;
    std::vector<WebFont> m_fonts;
    std::map<std::string, std::shared_ptr<UIImage>> m_images; // null: broken
    // Sheet texts by address, kept across builds; empty for one that could not be fetched.
    std::map<std::string, std::string> m_sheets;
    std::set<std::string> m_sheetURLs;
    // Not cleared by a build, so an address is requested at most once in the container's life.
    std::set<std::string> m_asked;
    // Sheets asked for and not yet answered. While there are some, layout() puts off the rebuild
    // and goes on with the page as it is.
    std::set<std::string> m_pendingSheets;
    std::vector<Resource> m_requests;
    std::vector<ImageDecode> m_decodes;
    // Pictures whose decode is queued or handed out and whose result has not come back.
    std::set<std::string> m_decoding;
    std::int64_t m_reservedPixels { 0 };
    std::int64_t m_decodedPixels { 0 };
    int m_builds { 0 };
    std::vector<CGRect> m_clips;
    // 0 until the first layout, which is why its readers raise it to at least 1.
    int m_laidOutWidth { 0 };
    int m_viewportHeight { 1 };
    bool m_rebuild { false };
    bool m_relayout { true };
};

// The page is parsed here already, so requests for its sheets and pictures may be waiting before
// the first layout().
WebPageRenderer::WebPageRenderer(std::string html, std::string baseURL)
    : m_container(std::make_unique<Container>(std::move(html), std::move(baseURL)))
{
}

// The container has to be a complete type where its unique_ptr is destroyed, hence the definition
// after the class.
WebPageRenderer::~WebPageRenderer() = default;

std::unique_ptr<WebPageRenderer> WebPageRenderer::forReply(
    std::string_view body, const std::string& charset, std::string baseURL)
{
    // A body over the limit skips the conversion, as the constructor refuses it by its length
    // anyway. Others are measured again once converted, because UTF-8 text may be longer than the
    // bytes received.
    const bool tooLong = body.size() > HtmlLimits::maxPageBytes;
    return std::make_unique<WebPageRenderer>(tooLong ? std::string(body) : webPageUtf8(body, charset), std::move(baseURL));
}

void WebPageRenderer::layout(CGSize viewport) { m_container->layout(viewport); }
CGSize WebPageRenderer::contentSize() const { return m_container->contentSize(); }
void WebPageRenderer::draw(GraphicsContext& context, const CGRect& visible) { m_container->draw(context, visible); }
const std::string& WebPageRenderer::title() const { return m_container->title(); }
std::string WebPageRenderer::linkAt(CGPoint point) const { return m_container->linkAt(point); }
std::vector<WebPageRenderer::Link> WebPageRenderer::links() const { return m_container->links(); }
std::vector<WebPageRenderer::Resource> WebPageRenderer::takeRequests() { return m_container->takeRequests(); }
void WebPageRenderer::provide(const std::string& url, std::optional<Bytes> data) { m_container->provide(url, std::move(data)); }
std::vector<WebPageRenderer::ImageDecode> WebPageRenderer::takeImageDecodes()
{
    return m_container->takeImageDecodes();
}
void WebPageRenderer::provideImage(const std::string& url, std::shared_ptr<UIImage> image)
{
    m_container->provideImage(url, std::move(image));
}
const std::string& WebPageRenderer::html() const
{
    return m_container->html();
}
WebPageRenderer::Work WebPageRenderer::work() const
{
    return m_container->work();
}
}
