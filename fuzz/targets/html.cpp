// Web pages shown by the web view (feeds, help, plug-in pages).
#include "fuzz/FuzzTarget.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/HtmlPage.h"
#include "platform/ui/WebPageRenderer.h"

DAYMARK_FUZZ_TARGET(html)
{
    using namespace daymark;
    std::string_view text = fuzz::textOf(data, size);
    // The first byte picks the charset a reply could name.
    static const char* const charsets[] = { "", "utf-8", "gbk", "gb2312", "iso-8859-1", "big5" };
    std::string charset = size ? charsets[data[0] % 6] : "";
    HtmlPage page = parseHtmlPage(text, "http://127.0.0.1/feed/item.html", charset);
    (void)page;
    for (auto part : fuzz::partsOf(text, 2))
        (void)resolveURL(std::string(part), "http://127.0.0.1/feed/item.html");

    // Laid out and drawn as the web view does, into a bounded surface; every
    // image and style sheet it asks for fails, as an unreachable one would.
    WebPageRenderer renderer(std::string(text), "http://127.0.0.1/feed/item.html");
    const CGSize viewport = CGSizeMake(320, 480);
    auto context = GraphicsContext::makeImageContext(viewport, 1, true);
    for (int round = 0; round < 2; ++round) {
        renderer.layout(viewport);
        for (const auto& resource : renderer.takeRequests())
            renderer.provide(resource.url, std::nullopt);
    }
    renderer.layout(viewport);
    renderer.draw(*context, CGRectMake(0, 0, viewport.width, viewport.height));
    (void)renderer.linkAt(CGPointMake(20, 20));
}
