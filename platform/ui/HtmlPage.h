#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// What the web view shows of a page: its title, and its text in blocks,
// some of them links (with the address made absolute against the page's).
struct HtmlBlock {
    std::string text;
    std::string href; // empty for plain text
    bool heading { false };
};

struct HtmlPage {
    std::string title;
    std::vector<HtmlBlock> blocks;
};

// Reads HTML as browsers do, forgiving broken mark-up; scripts, styles and
// the head are not shown, and nothing is fetched while reading. The
// encoding is the reply's charset; without one, a page that names none
// is read as UTF-8.
HtmlPage parseHtmlPage(std::string_view html, const std::string& baseURL, const std::string& encoding = {});
// A page's bytes as UTF-8: in the reply's charset, else the one its head
// names, else UTF-8 already. As in browsers, a sequence the charset does
// not define becomes U+FFFD and the rest of the page reads as it should.
std::string webPageUtf8(std::string_view body, std::string charset);
// A link resolved against a base address; empty when it cannot be.
std::string resolveURL(const std::string& link, const std::string& baseURL);

}
