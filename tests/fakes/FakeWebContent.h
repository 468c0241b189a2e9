#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>

namespace daymark {
class UIImage;
}

namespace daymark::test {

class FakePeer;

// A content server's designed page, as the feed, fortune and help servers
// send theirs: a styled heading, a table with a coloured cell, an image and
// a style sheet that colours the page. The colours are distinct enough for
// a test to find each part in a screenshot by its pixels.
struct StyledPageColours {
    static constexpr std::uint32_t kPage = 0xfdf1dc;    // from the style sheet
    static constexpr std::uint32_t kHeading = 0xb03a2e; // the heading's rule
    static constexpr std::uint32_t kCell = 0x2e86c1;    // one table cell
    static constexpr std::uint32_t kPicture = 0x27ae60; // the image
};

// Routes the page at `path` (its style sheet and image beside it, under
// "/styled/"), with `title` as its heading and `body` as more mark-up
// after the table (links, say).
void serveStyledPage(FakePeer& peer, const std::string& path, const std::string& title, const std::string& body = {});
// The page's mark-up, for servers whose replies are computed.
std::string styledPageHtml(const std::string& title, const std::string& body = {});

// A PNG of one colour (0xRRGGBB), width by height pixels.
Bytes solidPng(std::uint32_t rgb, int width, int height);
// How many pixels of an image are (nearly) the colour.
int countPixels(const UIImage& image, std::uint32_t rgb);

}
