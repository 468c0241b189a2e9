#pragma once

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class GraphicsContext;
class UIImage;

// A web page laid out and drawn as a browser would, with its HTML and CSS
// (tables, colours, borders, backgrounds, images, lists), over litehtml.
// One CSS pixel is one point, so at scale 2 the page is as sharp as the
// rest of the window; text is pango's, in the font the page names with
// Noto Sans CJK SC behind it. Nothing is fetched here and no script runs:
// the page's http(s) images and style sheets are handed out as requests
// for the owner to load, and come back through provide(); "data:" images
// are read in place; any other scheme is never loaded, and an https page
// loads nothing over plain http (a network attacker could restyle it).
// Pages come to the engine within HtmlLimits; one too long for them, or one
// that runs the engine out of memory, is shown as kPageTooLarge instead.
// Pictures are decoded away from the owner's thread: they come back as
// decodes for it to run anywhere (takeImageDecodes) and hand back.
class WebPageRenderer {
public:
    enum class ResourceKind { Image, StyleSheet };
    struct Resource {
        std::string url;
        ResourceKind kind { ResourceKind::Image };
    };
    struct ImageDecode {
        std::string url;
        // Self-contained: may run on any thread; null when the bytes do not
        // decode.
        std::function<std::shared_ptr<UIImage>()> decode;
    };
    // What the page costs: its elements as the engine holds them, their
    // deepest nesting, the pixels its pictures were decoded with, and how
    // many times the page was parsed.
    struct Work {
        std::size_t elements { 0 };
        int depth { 0 };
        std::int64_t decodedPixels { 0 };
        int builds { 0 };
    };
    struct Link {
        std::string text;
        std::string href; // absolute
        CGRect frame;     // in page coordinates (points)
    };

    // The largest image, in pixels, that a page may show: bigger ones are
    // treated as broken before any of their pixels are allocated.
    static constexpr long kMaxImagePixels = 4096L * 4096L;
    // Pixels that one page's pictures may hold once decoded, "data:" ones
    // included: as many as the largest single picture (64 MB); pictures
    // past it show as broken.
    static constexpr std::int64_t kMaxPagePixels = 4096L * 4096L;
    // Pictures are decoded no larger than this along their longer side:
    // the window is 640 by 960 pixels, and a picture keeps its size in
    // points however few pixels it was decoded with.
    static constexpr int kDecodedLongerSide = 1280;
    // What a page that cannot be laid out shows instead.
    static constexpr const char* kPageTooLarge = "page too large";
    // The box a broken image without a given size keeps on the page.
    static constexpr int kBrokenImageSide = 20;

    // html in UTF-8; baseURL is what its relative addresses resolve against.
    WebPageRenderer(std::string html, std::string baseURL);
    // A page as a server sent it, in the charset its reply named (or, when
    // none, its head names): brought to UTF-8, unless it is past the
    // renderer's bounds, when it is refused unread. This is the web view's
    // way in; html() is then the text its readers take.
    static std::unique_ptr<WebPageRenderer> forReply(std::string_view body, const std::string& charset, std::string baseURL);
    ~WebPageRenderer();
    WebPageRenderer(const WebPageRenderer&) = delete;
    WebPageRenderer& operator=(const WebPageRenderer&) = delete;

    // Lays the page out for a viewport (its width is the page's); only
    // redoes the work when the width or the page's resources changed.
    void layout(CGSize viewport);
    // The laid-out page: at least the viewport's width.
    CGSize contentSize() const;
    // Draws the part of the page within visible, page (0, 0) at the
    // context's origin.
    void draw(GraphicsContext& context, const CGRect& visible);

    const std::string& title() const;
    // The address of the link at a point of the page; empty when none.
    std::string linkAt(CGPoint point) const;
    std::vector<Link> links() const;

    // The page's http(s) images and style sheets asked for since the last
    // call, each address once.
    std::vector<Resource> takeRequests();
    // A requested resource's bytes, or std::nullopt when it could not be
    // had (an image then shows as an empty box, a style sheet is left out).
    // The page is parsed again once the last of its style sheets is in.
    void provide(const std::string& url, std::optional<Bytes> data);
    // The pictures to decode since the last call, within the page's pixel
    // budget; each one's result goes back through provideImage().
    std::vector<ImageDecode> takeImageDecodes();
    void provideImage(const std::string& url, std::shared_ptr<UIImage> image);

    // The mark-up as the engine reads it (bounded, or the refusal).
    const std::string& html() const;
    Work work() const;

private:
    class Container;
    std::unique_ptr<Container> m_container;
};

}
