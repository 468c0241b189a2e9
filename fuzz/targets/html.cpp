// Web pages shown by the web view (feeds, help, plug-in pages).
#include "fuzz/FuzzTarget.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/HtmlBounds.h"
#include "platform/ui/HtmlPage.h"
#include "platform/ui/WebPageRenderer.h"

namespace {

// Pictures that requests beyond the input's own parts are answered with:
// a small one, and one as large as a picture is decoded, so that a page
// of many images reaches its pixel budget without large inputs.
const std::vector<daymark::Bytes>& imageSeeds()
{
    using namespace daymark;
    static const std::vector<Bytes> seeds = [] {
        std::vector<Bytes> out;
        for (int side : { 3, WebPageRenderer::kDecodedLongerSide }) {
            UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), true, 1);
            UIGraphicsGetCurrentContext()->setRGBFillColor(0.2, 0.4, 0.6, 1);
            UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, side, side));
            out.push_back(UIImagePNGRepresentation(UIGraphicsGetImageFromCurrentImageContext()));
            UIGraphicsEndImageContext();
        }
        return out;
    }();
    return seeds;
}

}

DAYMARK_FUZZ_TARGET(html)
{
    using namespace daymark;
    const std::string base = "http://127.0.0.1/feed/item.html";
    // The page, then the bodies of what it asks for, in the order asked.
    auto parts = fuzz::partsOf(fuzz::textOf(data, size), 16);
    // The first byte picks the charset a reply could name.
    static const char* const charsets[] = { "", "utf-8", "gbk", "gb2312", "iso-8859-1", "big5" };
    std::string charset = size ? charsets[data[0] % 6] : "";
    // Read as the web view reads a page: the renderer takes the reply, and
    // the page's text is read from what the renderer holds (bounded, in
    // UTF-8), never from the raw reply.
    auto rendererOwner = WebPageRenderer::forReply(parts[0], charset, base);
    WebPageRenderer& renderer = *rendererOwner;
    (void)parseHtmlPage(renderer.html(), base, "UTF-8");

    // Laid out and drawn as the web view does, into a bounded surface.
    const CGSize viewport = CGSizeMake(320, 480);
    auto context = GraphicsContext::makeImageContext(viewport, 1, true);
    std::size_t answered = 0;
    for (int round = 0; round < 3; ++round) {
        renderer.layout(viewport);
        for (const auto& resource : renderer.takeRequests()) {
            std::size_t n = answered++;
            std::optional<Bytes> body;
            if (n + 1 < parts.size())
                body = Bytes(parts[n + 1].begin(), parts[n + 1].end());
            else if (n % 4 != 3) // and every fourth fails, as an unreachable one would
                body = imageSeeds()[n % 2];
            renderer.provide(resource.url, std::move(body));
        }
        for (auto& decode : renderer.takeImageDecodes())
            renderer.provideImage(decode.url, decode.decode());
    }
    renderer.layout(viewport);
    renderer.draw(*context, CGRectMake(0, 0, viewport.width, viewport.height));
    (void)renderer.linkAt(CGPointMake(20, 20));
    (void)renderer.links();

    auto work = renderer.work();
    fuzz::fuzzCheck(work.decodedPixels <= WebPageRenderer::kMaxPagePixels, "decoded pixels within the page's budget");
    // Implied elements (a table's body and row) may add levels the
    // bounds do not see; a small multiple of the bound, never thousands.
    fuzz::fuzzCheck(work.depth <= 4 * HtmlLimits::maxDepth, "nesting within its bound");
    // Words and spaces are elements of their own.
    fuzz::fuzzCheck(
        work.elements <= HtmlLimits::maxElements + renderer.html().size() + 16, "elements within their bound");
}
