/*
 * Serves a styled test page and counts a colour's pixels in an image, so that a test can tell
 * which parts of the page were drawn. serveStyledPage() registers the mark-up, the style sheet and
 * the picture on a FakePeer, the last two coloured from StyledPageColours. countPixels() can then
 * look for the same constants in a screenshot.
 */
#include "tests/fakes/FakeWebContent.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "tests/fakes/FakePeer.h"

#include <cmath>

namespace daymark::test {

namespace {

std::string cssColour(std::uint32_t rgb)
{
    // Just fits "#", six digits and the closing null. The padding to six digits matters: 0x00ff00
    // must give "#00ff00", as "#ff00" would be another colour.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xffffff));
    return text;
}

}

std::string styledPageHtml(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title
        + "</title><link rel=\"stylesheet\" href=\"/styled/page.css\"></head><body>"
          "<h1 class=\"title\">"
        + title
        + "</h1>"
          "<table><tr><th>日期</th><th>运势</th></tr>"
          "<tr><td class=\"hot\">今天</td><td>宜出行</td></tr>"
          "<tr><td>明天</td><td>宜读书</td></tr></table>"
          "<p><img src=\"/styled/picture.png\" width=\"80\" height=\"48\" alt=\"图\"> 配图说明</p>"
        + body + "</body></html>";
}

void serveStyledPage(FakePeer& peer, const std::string& path, const std::string& title, const std::string& body)
{
    peer.route(path, FakeReply::text(styledPageHtml(title, body), "text/html; charset=utf-8"));
    // This path and the picture's are fixed, so pages served at several paths of one peer share
    // them.
    peer.route("/styled/page.css",
        FakeReply::text("body { background: " + cssColour(StyledPageColours::kPage)
                + "; color: #222; }\n"
                  "h1.title { font-size: 22px; color: #7b241c; border-bottom: 4px solid "
                + cssColour(StyledPageColours::kHeading)
                + "; }\n"
                  "table { border-collapse: collapse; width: 100%; }\n"
                  "td, th { border: 1px solid #999; padding: 4px 8px; }\n"
                  "td.hot { background: "
                + cssColour(StyledPageColours::kCell) + "; color: #fff; }\n",
            "text/css"));
    Bytes png = solidPng(StyledPageColours::kPicture, 80, 48);
    peer.route("/styled/picture.png", FakeReply::text(std::string(png.begin(), png.end()), "image/png"));
}

Bytes solidPng(std::uint32_t rgb, int width, int height)
{
    auto context = GraphicsContext::makeImageContext(CGSizeMake(width, height), 1, true);
    // 0x27ae60 splits into 39, 174 and 96, each divided by 255 because the context takes channels
    // from 0 to 1.
    context->setRGBFillColor(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1);
    context->fillRect(CGRectMake(0, 0, width, height));
    return UIImagePNGRepresentation(context->makeImage());
}

int countPixels(const UIImage& image, std::uint32_t rgb)
{
    // A channel may be off by less than 3 of 255, which lets rounding pass: for 174, whole values
    // from 172 to 176 count.
    auto near = [](CGFloat value, unsigned channel) { return std::abs(value * 255 - channel) < 3; };
    int count = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            auto c = image.colorAtPixel(x, y);
            if (near(c.red, (rgb >> 16) & 0xff) && near(c.green, (rgb >> 8) & 0xff) && near(c.blue, rgb & 0xff))
                ++count;
        }
    }
    return count;
}

}
