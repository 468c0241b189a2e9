/*
 * Turns a page's HTML into a title and a flat list of text blocks. libxml2 builds the tree; the
 * walker then goes through it in page order, gathering inline text in one buffer and closing a
 * block at each block-level tag and before each link. The result holds copies of the strings, so
 * it outlives the tree. Decoding bytes to UTF-8 is a separate function, which parsing doesn't
 * call: its callers pass the encoding along with the mark-up.
 */
#include "platform/ui/HtmlPage.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Text.h"

#include <libxml/HTMLparser.h>
#include <libxml/uri.h>

#include <cstring>
#include <memory>

namespace daymark {

namespace {

// Compares without regard to case, so "DIV" and "div" are the same tag.
bool isNamed(const xmlNode* node, std::initializer_list<const char*> names)
{
    if (!node->name)
        return false;
    for (const char* name : names) {
        if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return true;
    }
    return false;
}

std::string attribute(const xmlNode* node, const char* name)
{
    // xmlGetProp hands over a copy that must be given back with xmlFree, hence the std::string in
    // between. A missing attribute and an empty one both come out as "".
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

// Runs of white space become one space, as a browser shows them.
void appendText(std::string& to, const char* text)
{
    for (const char* p = text; *p; ++p) {
        bool space = *p == ' ' || *p == '\n' || *p == '\t' || *p == '\r';
        if (space) {
            // Looks at the end of what is already gathered, not just at this text, so white space
            // split between two text nodes still gives one space, and none is put at the start: "
            // a \n b" becomes "a b".
            if (!to.empty() && to.back() != ' ')
                to += ' ';
        } else {
            to += *p;
        }
    }
}

std::string trimmed(const std::string& text)
{
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    // Looks for spaces only, as appendText has already turned tabs and line breaks into them. A
    // non-space is known to exist here, so the second search can't fail.
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string textOf(const xmlNode* node)
{
    std::string out;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content)
            appendText(out, reinterpret_cast<const char*>(child->content));
        else if (child->type == XML_ELEMENT_NODE && !isNamed(child, { "script", "style" }))
            out += textOf(child);
    }
    return out;
}

class Walker {
public:
    Walker(HtmlPage& page, const std::string& base)
        : m_page(page)
        , m_base(base)
    {
    }

    // Visits the node and its following siblings, and calls itself for children. Text isn't made a
    // block at once: it stays in m_text, so "one <b>two</b> three" ends up as a single block.
    void walk(const xmlNode* node)
    {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE && node->content) {
                appendText(m_text, reinterpret_cast<const char*>(node->content));
                continue;
            }
            if (node->type != XML_ELEMENT_NODE)
                continue;
            if (isNamed(node, { "script", "style", "noscript", "template" }))
                continue;
            if (isNamed(node, { "head" })) {
                findTitle(node->children);
                continue;
            }
            if (isNamed(node, { "a" }) && !attribute(node, "href").empty()) {
                // Text before the link has to become its block first, or it would come after the
                // link in the list. The link's children aren't walked, since textOf has already
                // taken their text for the label. A link without text, such as one around an
                // image, shows its address.
                flush();
                std::string label = trimmed(textOf(node));
                std::string href = resolveURL(attribute(node, "href"), m_base);
                m_page.blocks.push_back({ label.empty() ? href : label, href, false });
                continue;
            }
            bool block = isNamed(node, { "p", "div", "br", "li", "tr", "table", "ul", "ol", "section", "article",
                "header", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "body", "pre", "blockquote", "dd", "dt" });
            bool heading = isNamed(node, { "h1", "h2", "h3", "h4", "h5", "h6" });
            // Closes the text that came before this element, so that the flush after the children
            // holds only what is inside it and the heading flag doesn't spread to earlier text.
            if (block)
                flush();
            walk(node->children);
            if (block)
                flush(heading);
        }
    }

    // Blank text gives no block, so nested or empty block tags, which flush several times in a
    // row, leave no gaps in the list.
    void flush(bool heading = false)
    {
        std::string text = trimmed(m_text);
        m_text.clear();
        if (!text.empty())
            m_page.blocks.push_back({ text, {}, heading });
    }

private:
    void findTitle(const xmlNode* node)
    {
        for (; node; node = node->next) {
            // Looks only at direct children of the head; the first title that isn't blank wins.
            if (node->type == XML_ELEMENT_NODE && isNamed(node, { "title" }) && m_page.title.empty())
                m_page.title = trimmed(textOf(node));
        }
    }

    HtmlPage& m_page;
    // A reference, so the base address must outlive the walker.
    const std::string& m_base;
    std::string m_text;
};

struct DocumentDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}

std::string resolveURL(const std::string& link, const std::string& baseURL)
{
    // xmlBuildURI takes a null base to mean that there is none and returns the link as it is. Its
    // result is the caller's to free.
    xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(link.c_str()),
        baseURL.empty() ? nullptr : reinterpret_cast<const xmlChar*>(baseURL.c_str()));
    if (!built)
        return {};
    std::string out(reinterpret_cast<const char*>(built));
    xmlFree(built);
    return out;
}

std::string webPageUtf8(std::string_view body, std::string charset)
{
    if (charset.empty()) {
        // Only the first 1024 bytes are searched, in lower case. In <meta charset="gbk"> the
        // search goes 8 characters past "charset=", skips the quote and stops at the closing one,
        // leaving "gbk".
        std::string head = lowercaseString(body.substr(0, 1024));
        std::size_t at = head.find("charset=");
        if (at != std::string::npos) {
            std::size_t begin = head.find_first_not_of("\"' ", at + 8);
            std::size_t end = begin == std::string::npos ? begin : head.find_first_of("\"'; />", begin);
            if (begin != std::string::npos)
                charset = head.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
    }
    charset = lowercaseString(charset);
    // The byte order mark is no part of the text and goes whichever charset was chosen.
    if (body.starts_with("\xef\xbb\xbf"))
        body.remove_prefix(3);
    if (charset.empty() || charset == "utf-8" || charset == "utf8")
        return std::string(body);
    // GB 18030 reads GBK and GB 2312 pages too.
    if (charset == "gbk" || charset == "gb2312" || charset == "gb18030")
        charset = "GB18030";
    // If the conversion gives no result, the bytes are returned as they came.
    return charsetToUtf8Replacing(body, charset).value_or(std::string(body));
}

HtmlPage parseHtmlPage(std::string_view html, const std::string& baseURL, const std::string& encoding)
{
    HtmlPage page;
    if (html.empty())
        return page;
    // libxml2 would take a page without a declared charset as Latin-1.
    const char* charset = encoding.empty() ? nullptr : encoding.c_str();
    if (!charset && html.substr(0, 1024).find("charset") == std::string_view::npos)
        charset = "UTF-8";
    std::unique_ptr<xmlDoc, DocumentDeleter> doc(htmlReadMemory(html.data(), static_cast<int>(html.size()),
        baseURL.c_str(), charset, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc)
        return page;
    Walker walker(page, baseURL);
    // A document without a root gives null here, which the walk takes as nothing to do.
    walker.walk(xmlDocGetRootElement(doc.get()));
    // Picks up text still waiting after the last block-level tag.
    walker.flush();
    return page;
}

}
