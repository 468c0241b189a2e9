#include "platform/ui/HtmlBounds.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace daymark {

namespace {

using Names = std::initializer_list<std::string_view>;

bool among(std::string_view name, Names names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix)
{
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[at + i]) != prefix[i])
            return false;
    }
    return true;
}

// Where "</name" followed by the end of a tag name starts, from `from`;
// the end of the text when there is none.
std::size_t findEndTag(std::string_view text, std::size_t from, std::string_view name)
{
    for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        std::size_t after = at + 2 + name.size();
        if (startsWithNoCase(text, at + 2, name)
            && (after == text.size() || isSpace(text[after]) || text[after] == '/' || text[after] == '>'))
            return at;
    }
    return text.size();
}

const Names kVoid = { "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
    "input", "keygen", "link", "meta", "param", "source", "track", "wbr" };
// Elements a parser keeps in its list of active formatting elements and
// opens again after an unrelated end tag closed them.
const Names kFormatting
    = { "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u" };
const Names kTableParts = { "table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th" };
// Elements whose content is text up to their own end tag.
const Names kRawText = { "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes" };
// Left out with everything inside them: nothing runs, and foreign content
// is parsed by other rules (its "<style>" holds tags).
const Names kDroppedWithContent = { "script", "svg", "math", "template" };
// Left out, their content kept: the page is shown as without scripts.
const Names kDroppedTag = { "noscript", "plaintext" };
// The parser creates these once, whatever the page repeats.
const Names kSingletons = { "html", "head", "body" };
// Where a parser's search for an open element to close stops.
const Names kScope = { "applet", "caption", "html", "table", "td", "th", "marquee", "object", "template" };
const Names kButtonScope
    = { "applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "button" };
const Names kListItemScope
    = { "applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "ol", "ul" };
const Names kTableScope = { "html", "table", "template" };
// Elements that an end tag of an ordinary inline element does not reach
// through: all but these (and the formatting ones) count as such.
const Names kOrdinary = { "span", "abbr", "acronym", "bdi", "bdo", "cite", "data", "del", "dfn", "ins", "kbd", "label",
    "mark", "q", "rp", "rt", "ruby", "samp", "sub", "sup", "time", "var" };
const Names kClosesParagraph = { "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
    "div", "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
    "hgroup", "hr", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "ul", "listing", "li", "dd", "dt" };

bool isSpecial(std::string_view name)
{
    return !among(name, kFormatting) && !among(name, kOrdinary);
}
bool isHeading(std::string_view name)
{
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

struct Attribute {
    std::string name;
    std::string value;
};

struct Tag {
    std::string name;
    std::vector<Attribute> attributes;
    bool end { false };
    bool selfClosing { false };
};

// "  +12abc" -> 12; std::nullopt without digits. Saturates.
std::optional<long> leadingInteger(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at == text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(value * 10 + (text[at] - '0'), 1L << 40);
    return negative ? -value : value;
}

// The page is read as a parser would, with the stack of open elements
// kept alongside. Every element closed is closed by an end tag written
// out, and an end tag that would close nothing here is left out, so a
// parser of what is written closes exactly what the stack closes: none of
// its own recovery (which reopens closed formatting elements one inside
// the other, and is how a small page grows thousands of levels) is left
// to run.
class Bounder {
public:
    explicit Bounder(std::string_view text)
        : m_text(text)
    {
        m_out.html.reserve(text.size() + text.size() / 8);
    }

    BoundedHtml run()
    {
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (c == '<')
                markup();
            else if (c == '\0')
                ++m_at;
            else
                m_out.html += m_text[m_at++];
        }
        return std::move(m_out);
    }

private:
    struct Table {
        std::size_t level { 0 }; // its index among the open elements
        long rows { 0 };
        long widestRow { 0 };
        long spanningColumns { 0 }; // of cells spanning rows: they push later rows right
        long rowWidth { 0 };
        bool rowOpen { false };
        long cells(long rows, long widest, long spanning) const { return rows * (widest + spanning); }
    };

    void markup()
    {
        std::size_t next = m_at + 1;
        if (m_text.compare(m_at, 4, "<!--") == 0) {
            std::size_t end = m_text.find("-->", m_at + 2);
            m_at = end == std::string_view::npos ? m_text.size() : end + 3;
        } else if (next < m_text.size() && (m_text[next] == '!' || m_text[next] == '?')) {
            std::size_t end = m_text.find('>', next);
            std::size_t stop = end == std::string_view::npos ? m_text.size() : end + 1;
            if (startsWithNoCase(m_text, next, "!doctype") && end != std::string_view::npos
                && m_text.substr(m_at + 1, end - m_at).find('<') == std::string_view::npos)
                m_out.html.append(m_text.substr(m_at, stop - m_at));
            m_at = stop;
        } else if (next < m_text.size() && m_text[next] == '/') {
            if (next + 1 < m_text.size() && isLetter(m_text[next + 1])) {
                m_at = next + 1;
                Tag tag = readTag(true);
                if (m_complete)
                    endTag(tag.name);
            } else {
                std::size_t end = m_text.find('>', next);
                m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            }
        } else if (next < m_text.size() && isLetter(m_text[next])) {
            m_at = next;
            Tag tag = readTag(false);
            if (m_complete)
                startTag(std::move(tag));
        } else {
            m_out.html += "&lt;";
            ++m_at;
        }
    }

    // A tag's name and attributes as an HTML tokenizer reads them, from
    // just after "<" or "</"; m_complete is false when the text ends first
    // (a parser drops such a tag).
    Tag readTag(bool end)
    {
        Tag tag;
        tag.end = end;
        while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '/' && m_text[m_at] != '>') {
            if (m_text[m_at] != '\0')
                tag.name += lower(m_text[m_at]);
            ++m_at;
        }
        m_complete = false;
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (isSpace(c) || c == '/') {
                tag.selfClosing = c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '>';
                ++m_at;
                continue;
            }
            if (c == '>') {
                ++m_at;
                m_complete = true;
                return tag;
            }
            Attribute attribute;
            do {
                if (m_text[m_at] != '\0')
                    attribute.name += lower(m_text[m_at]);
                ++m_at;
            } while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '/' && m_text[m_at] != '>'
                && m_text[m_at] != '=');
            std::size_t after = m_at;
            while (after < m_text.size() && isSpace(m_text[after]))
                ++after;
            if (after < m_text.size() && m_text[after] == '=') {
                m_at = after + 1;
                while (m_at < m_text.size() && isSpace(m_text[m_at]))
                    ++m_at;
                attribute.value = readValue();
            }
            if (tag.attributes.size() < HtmlLimits::maxAttributes)
                tag.attributes.push_back(std::move(attribute));
            else
                ++m_out.droppedAttributes;
        }
        return tag;
    }

    std::string readValue()
    {
        if (m_at >= m_text.size())
            return {};
        std::size_t begin = m_at;
        std::size_t end;
        char quote = m_text[m_at];
        if (quote == '"' || quote == '\'') {
            ++begin;
            end = m_text.find(quote, begin);
            end = end == std::string_view::npos ? m_text.size() : end;
            m_at = std::min(m_text.size(), end + 1);
        } else {
            end = begin;
            while (end < m_text.size() && !isSpace(m_text[end]) && m_text[end] != '>')
                ++end;
            m_at = end;
        }
        std::string value(m_text.substr(begin, end - begin));
        std::erase(value, '\0');
        return value;
    }

    void startTag(Tag tag)
    {
        const std::string& name = tag.name;
        if (among(name, kDroppedWithContent)) {
            skipElement(name);
            return;
        }
        if (among(name, kDroppedTag))
            return;
        bool isVoid = among(name, kVoid);
        if (among(name, kSingletons)) {
            write(tag);
            return;
        }
        // Decided before anything closes: a left-out tag closes nothing.
        if (m_out.elements >= HtmlLimits::maxElements || (!isVoid && m_open.size() >= std::size_t(HtmlLimits::maxDepth))
            || !fitTable(tag, false) || !closeImplied(name, false)) {
            drop(name, isVoid);
            return;
        }
        closeImplied(name, true);
        fitTable(tag, true);
        write(tag);
        ++m_out.elements;
        if (isVoid)
            return;
        if (name == "table")
            m_tables.push_back({ m_open.size() });
        m_open.push_back(name);
        if (among(name, kRawText))
            copyRawText(name);
    }

    void endTag(const std::string& name)
    {
        if (auto dropped = m_dropped.find(name); dropped != m_dropped.end() && dropped->second > 0) {
            --dropped->second;
            ++m_out.droppedTags;
            return;
        }
        if (name == "head") {
            m_out.html += "</head>";
            return;
        }
        Names scope = among(name, kTableParts) ? kTableScope
            : name == "p"                      ? kButtonScope
            : name == "li"                     ? kListItemScope
                                               : kScope;
        for (std::size_t i = m_open.size(); i-- > 0;) {
            const std::string& open = m_open[i];
            if (open == name) {
                closeTo(i);
                return;
            }
            if (among(open, scope) || (!isSpecial(name) && isSpecial(open)))
                break;
        }
        // Closes nothing here; a parser might still act on it.
        ++m_out.droppedTags;
    }

    // Whether the tag may open where it is (closing what it implies when
    // told to): false for a link inside a link that cannot be closed.
    bool closeImplied(const std::string& name, bool close)
    {
        auto closeOpen = [&](Names targets, Names boundaries, bool stopAtSpecial) {
            for (std::size_t i = m_open.size(); i-- > 0;) {
                const std::string& open = m_open[i];
                if (among(open, targets)) {
                    if (close)
                        closeTo(i);
                    return true;
                }
                if (among(open, boundaries)
                    || (stopAtSpecial && isSpecial(open) && !among(open, { "address", "div", "p" })))
                    return false;
            }
            return false;
        };
        if (among(name, kClosesParagraph) || name == "table")
            closeOpen({ "p" }, kButtonScope, false);
        if (name == "li")
            closeOpen({ "li" }, {}, true);
        else if (name == "dd" || name == "dt")
            closeOpen({ "dd", "dt" }, {}, true);
        else if (name == "button")
            closeOpen({ "button" }, kScope, false);
        else if (name == "a" || name == "nobr") {
            // A parser would move blocks out of the one already open.
            auto reachable = openIndex(name, true);
            if (!reachable && openIndex(name, false))
                return false;
            if (reachable && close)
                closeTo(*reachable);
        } else if (isHeading(name) && !m_open.empty() && isHeading(m_open.back()) && close)
            closeTo(m_open.size() - 1);
        else if (name == "option" || name == "optgroup")
            closeOpen({ "option" }, {}, true);
        // Inside a table, its parts close what is open within the part
        // they belong in (content outside cells included).
        if (name == "td" || name == "th" || name == "tr")
            if (!closeOpen(name == "tr" ? Names { "tr" } : Names { "td", "th" },
                    { "table", "tbody", "thead", "tfoot", "tr" }, false))
                closeWithin(name == "tr" ? Names { "table", "tbody", "thead", "tfoot" }
                                         : Names { "table", "tbody", "thead", "tfoot", "tr" },
                    close);
        if (name == "tbody" || name == "thead" || name == "tfoot" || name == "caption" || name == "colgroup")
            if (!closeOpen({ "tbody", "thead", "tfoot" }, kTableScope, false))
                closeWithin({ "table" }, close);
        return true;
    }

    // Where an element of the name is open: within the nearest cell or
    // table, or, when told, without passing a special element.
    std::optional<std::size_t> openIndex(const std::string& name, bool reachable) const
    {
        for (std::size_t i = m_open.size(); i-- > 0;) {
            if (m_open[i] == name)
                return i;
            if (reachable ? isSpecial(m_open[i])
                          : among(m_open[i], { "td", "th", "caption", "table", "applet", "marquee", "object" }))
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Closes what is open above the nearest of the containers, when it is
    // within the nearest table.
    void closeWithin(Names containers, bool close)
    {
        if (!close || m_tables.empty())
            return;
        for (std::size_t i = m_open.size(); i-- > m_tables.back().level;) {
            if (among(m_open[i], containers)) {
                if (i + 1 < m_open.size())
                    closeTo(i + 1);
                return;
            }
        }
    }

    // Closes the open element at index and all within it, each with an
    // end tag of its own, innermost first.
    void closeTo(std::size_t index)
    {
        while (m_open.size() > index) {
            const std::string& top = m_open.back();
            m_out.html += "</" + top + ">";
            if (!m_tables.empty() && m_tables.back().level == m_open.size() - 1)
                m_tables.pop_back();
            else if (top == "tr" && !m_tables.empty())
                m_tables.back().rowOpen = false;
            m_open.pop_back();
        }
    }

    void drop(const std::string& name, bool isVoid)
    {
        ++m_out.droppedTags;
        if (!isVoid)
            ++m_dropped[name];
        if (among(name, kRawText))
            m_at = findEndTag(m_text, m_at, name);
    }

    // Spans clamped as browsers do, and the table's grid kept within its
    // cells: a cell that would pass them spans nothing, and one that would
    // pass them even so (or a row) is left out.
    bool fitTable(Tag& tag, bool commit)
    {
        bool cell = tag.name == "td" || tag.name == "th";
        if (m_tables.empty() || (!cell && tag.name != "tr"))
            return true;
        Table& table = m_tables.back();
        if (tag.name == "tr") {
            if (table.cells(table.rows + 1, table.widestRow, table.spanningColumns) > HtmlLimits::maxTableCells)
                return false;
            if (!commit)
                return true;
            ++table.rows;
            table.rowOpen = true;
            table.rowWidth = 0;
            return true;
        }
        long colspan = 1, rowspan = 1;
        for (auto& attribute : tag.attributes) {
            auto value = leadingInteger(attribute.value);
            if (attribute.name == "colspan") {
                colspan = value && *value >= 1 ? std::min<long>(*value, HtmlLimits::maxColspan) : 1;
                attribute.value = std::to_string(colspan);
            } else if (attribute.name == "rowspan") {
                // Zero spans the rest of the group in browsers; the
                // engine has no such span and takes it as one row.
                rowspan = value && *value >= 1 ? std::min<long>(*value, HtmlLimits::maxRowspan) : 1;
                attribute.value = std::to_string(rowspan);
            }
        }
        long rows = table.rows + (table.rowOpen ? 0 : 1);
        auto fits = [&](long columns, long spanned) {
            return table.cells(rows, std::max(table.widestRow, table.rowWidth + columns),
                       table.spanningColumns + (spanned > 1 ? columns : 0))
                <= HtmlLimits::maxTableCells;
        };
        if (!fits(colspan, rowspan)) {
            colspan = rowspan = 1;
            std::erase_if(
                tag.attributes, [](const Attribute& a) { return a.name == "colspan" || a.name == "rowspan"; });
            if (!fits(1, 1))
                return false;
        }
        if (!commit)
            return true;
        if (!table.rowOpen) {
            table.rowOpen = true;
            table.rowWidth = 0;
        }
        table.rows = rows;
        table.rowWidth += colspan;
        table.widestRow = std::max(table.widestRow, table.rowWidth);
        if (rowspan > 1)
            table.spanningColumns += colspan;
        return true;
    }

    void write(const Tag& tag)
    {
        std::string& out = m_out.html;
        out += '<';
        out += tag.name;
        for (const auto& attribute : tag.attributes) {
            out += ' ';
            out += attribute.name;
            out += "=\"";
            for (char c : attribute.value) {
                if (c == '"')
                    out += "&quot;";
                else
                    out += c;
            }
            out += '"';
        }
        out += '>';
    }

    void copyRawText(const std::string& name)
    {
        std::size_t end = findEndTag(m_text, m_at, name);
        for (std::size_t i = m_at; i < end; ++i) {
            if (m_text[i] != '\0')
                m_out.html += m_text[i];
        }
        m_at = end;
    }

    // Past the element's end tag, nested ones of its name included.
    void skipElement(const std::string& name)
    {
        if (name == "script") {
            std::size_t end = findEndTag(m_text, m_at, name);
            std::size_t close = m_text.find('>', end);
            m_at = close == std::string_view::npos ? m_text.size() : close + 1;
            return;
        }
        int nested = 1;
        while (nested > 0 && m_at < m_text.size()) {
            std::size_t at = m_text.find('<', m_at);
            if (at == std::string_view::npos) {
                m_at = m_text.size();
                return;
            }
            bool closing = at + 1 < m_text.size() && m_text[at + 1] == '/';
            std::size_t nameAt = at + (closing ? 2 : 1);
            std::size_t after = nameAt + name.size();
            if (startsWithNoCase(m_text, nameAt, name)
                && (after == m_text.size() || isSpace(m_text[after]) || m_text[after] == '/' || m_text[after] == '>'))
                nested += closing ? -1 : 1;
            m_at = at + 1;
        }
        std::size_t close = m_text.find('>', m_at);
        m_at = close == std::string_view::npos ? m_text.size() : close + 1;
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
    bool m_complete { false };
    BoundedHtml m_out;
    std::vector<std::string> m_open;
    std::vector<Table> m_tables;
    std::unordered_map<std::string, std::size_t> m_dropped;
};

}

BoundedHtml boundedHtml(std::string_view html)
{
    if (html.size() > HtmlLimits::maxPageBytes)
        return {};
    return Bounder(html).run();
}

}
