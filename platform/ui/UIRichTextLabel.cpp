/*
 * Turns mark-up into runs of evenly styled text, breaks the runs into lines at a given width, and
 * measures or draws those lines. setText parses once and keeps the runs; layoutLines works afresh
 * from them for each measurement and each draw, so the two agree while the width and fonts are the
 * same. A run without a size or colour takes the label's at layout or drawing time, so changing
 * those needs no new parse.
 */
#include "platform/ui/UIRichTextLabel.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace daymark {

namespace {

// The look in force at one nesting level; parseRichText keeps a stack of these.
struct Style {
    CGFloat size { 0 };
    std::shared_ptr<UIColor> color;
    bool bold { false };
    bool font { false }; // pushed by <font>, not <b>
};

// Decodes in a single pass and never rereads its output, so &amp;lt; becomes the text &lt; and not
// a bracket. An ampersand that starts none of the listed names is copied as it is.
std::string decodeEntities(std::string_view text)
{
    static const std::pair<std::string_view, char> entities[] = {
        { "&lt;", '<' }, { "&gt;", '>' }, { "&amp;", '&' }, { "&quot;", '"' }, { "&#39;", '\'' }, { "&nbsp;", ' ' }
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == '&') {
            for (const auto& [name, c] : entities) {
                if (text.substr(i, name.size()) == name) {
                    out += c;
                    i += name.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

std::shared_ptr<UIColor> colorNamed(std::string value)
{
    // attributeOf returns a value with its quotes, so they are taken off here.
    std::erase(value, '"');
    std::erase(value, '\'');
    if (value.size() == 7 && value[0] == '#') {
        char* end = nullptr;
        // For #ff8000 the three bytes are 255, 128 and 0, each then divided by 255.
        unsigned long rgb = std::strtoul(value.c_str() + 1, &end, 16);
        // Parsing must reach the end of the string: #12345g stops at the g and gives null, not a
        // partial colour.
        if (end && *end == 0)
            return UIColor::colorWithRed(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1);
        return nullptr;
    }
    static const std::pair<const char*, std::shared_ptr<UIColor> (*)()> names[] = { { "white", UIColor::whiteColor },
        { "black", UIColor::blackColor }, { "red", UIColor::redColor }, { "green", UIColor::greenColor },
        { "blue", UIColor::blueColor }, { "gray", UIColor::grayColor }, { "grey", UIColor::grayColor } };
    // Names match exactly, so the caller lowercases the value first.
    for (const auto& [name, make] : names) {
        if (value == name)
            return make();
    }
    if (value == "orange")
        return UIColor::colorWithRed(1, 0.5, 0, 1);
    return nullptr;
}

// Attributes of a tag body such as `font size=14 color=#ff0000`.
std::string attributeOf(std::string_view tag, std::string_view name)
{
    std::size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        std::size_t eq = at + name.size();
        // The name must open the tag or follow a space, with the equals sign right behind it, so a
        // match inside a longer word is passed over. The value runs to the next space or the end.
        if ((at == 0 || tag[at - 1] == ' ') && eq < tag.size() && tag[eq] == '=') {
            std::size_t end = tag.find(' ', eq + 1);
            return std::string(tag.substr(eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1));
        }
        at = eq;
    }
    return {};
}

// Splits text where lines may break: around each wide character and
// after spaces; line breaks are fragments of their own.
std::vector<std::string> breakable(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    auto flush = [&] {
        if (!word.empty())
            out.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte of a UTF-8 sequence gives its length, so a character stays whole. Those of
        // three bytes or more count as wide below.
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::string ch = text.substr(i, length);
        i += length;
        if (ch == "\n") {
            flush();
            out.push_back("\n");
        } else if (length >= 3) {
            flush();
            out.push_back(ch);
        } else {
            // A space stays at the end of its word: "to do" gives "to " and "do".
            word += ch;
            if (ch == " ")
                flush();
        }
    }
    flush();
    return out;
}

}

// Escaping the ampersand as well means that text already holding &lt; comes back from
// parseRichText unchanged.
std::string richTextEscape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<RichTextRun> parseRichText(std::string_view markup)
{
    std::vector<RichTextRun> runs;
    std::vector<Style> stack { Style {} };
    std::string pending;
    // Closes the pending text as a run in the style on top of the stack, so it must be called
    // before the stack changes. Entities are decoded only here, after the tags are found, so an
    // escaped bracket cannot open a tag.
    auto emit = [&] {
        if (pending.empty())
            return;
        const Style& s = stack.back();
        runs.push_back({ decodeEntities(pending), s.size, s.color, s.bold });
        pending.clear();
    };
    for (std::size_t i = 0; i < markup.size();) {
        if (markup[i] != '<') {
            pending += markup[i++];
            continue;
        }
        std::size_t close = markup.find('>', i);
        // A bracket that is never closed makes the rest plain text.
        if (close == std::string_view::npos) {
            pending += markup.substr(i);
            break;
        }
        std::string tag(markup.substr(i + 1, close - i - 1));
        std::string lower = tag;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        bool known = true;
        if (lower == "b" || lower.starts_with("font ") || lower == "font") {
            emit();
            // Starting from a copy of the top style lets nested tags add up: bold inside a font
            // tag of size 20 stays at 20.
            Style s = stack.back();
            s.font = lower != "b";
            if (lower == "b")
                s.bold = true;
            if (std::string size = attributeOf(lower, "size"); !size.empty()) {
                std::erase(size, '"');
                // atof gives 0 for text that is no number, which leaves the outer size in force.
                CGFloat value = std::atof(size.c_str());
                if (value > 0)
                    s.size = value;
            }
            if (std::string color = attributeOf(tag, "color"); !color.empty()) {
                std::string lowered = color;
                std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (auto parsed = colorNamed(lowered))
                    s.color = parsed;
            }
            stack.push_back(s);
        } else if (lower == "/b" || lower == "/font") {
            emit();
            // A stray closing tag leaves the base style in place.
            if (stack.size() > 1)
                stack.pop_back();
        } else if (lower == "br" || lower == "br/" || lower == "br /") {
            // Kept as a newline in the run; breakable later makes it a fragment of its own, which
            // ends the line.
            pending += '\n';
        } else {
            known = false;
        }
        // Of an unknown tag only the bracket is taken as text, and reading resumes right behind
        // it. In "1 < 2 <b>x" the first bracket pairs with the far one, fails as a tag, and the
        // real one is still found.
        if (known)
            i = close + 1;
        else
            pending += markup[i++];
    }
    emit();
    return runs;
}

UIRichTextLabel::UIRichTextLabel(const CGRect& frame)
    : UIView(frame)
    , TextAppearance(*this, 15)
{
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    setUserInteractionEnabled(false);
}

void UIRichTextLabel::setText(std::string markup)
{
    m_markup = std::move(markup);
    m_runs = parseRichText(m_markup);
    setNeedsDisplay();
}

void UIRichTextLabel::setLineHeight(CGFloat height)
{
    m_lineHeight = std::max<CGFloat>(0, height);
    setNeedsDisplay();
}

std::string UIRichTextLabel::plainText() const
{
    std::string out;
    for (const auto& run : m_runs)
        out += run.text;
    return out;
}

// A bold run uses the bold system font whatever the label's font is; other runs keep the label's
// font at the run's size.
std::shared_ptr<UIFont> UIRichTextLabel::fontOfRun(const RichTextRun& run) const
{
    CGFloat size = run.fontSize > 0 ? run.fontSize : font()->pointSize();
    return run.bold ? UIFont::boldSystemFontOfSize(size) : font()->fontWithSize(size);
}

std::vector<UIRichTextLabel::Line> UIRichTextLabel::layoutLines(CGFloat width) const
{
    std::vector<Line> lines(1);
    // Must run once on each line before the next is begun. An empty line has no fragment to give
    // it a height, so the label's font does; the fixed height comes last and leaves the ascender
    // as measured.
    auto finishLine = [&](Line& line) {
        if (line.height == 0) {
            FontMetrics m = textMeasurer().metricsOfFont(*font());
            line.height = m.lineHeight;
            line.ascender = m.ascender;
        }
        if (m_lineHeight > 0)
            line.height = m_lineHeight;
    };
    for (std::size_t r = 0; r < m_runs.size(); ++r) {
        auto font = fontOfRun(m_runs[r]);
        FontMetrics metrics = textMeasurer().metricsOfFont(*font);
        for (auto& fragment : breakable(m_runs[r].text)) {
            if (fragment == "\n") {
                finishLine(lines.back());
                lines.emplace_back();
                continue;
            }
            // The unlimited width keeps the fragment on one line, so the first width is its whole
            // length.
            auto widths = textMeasurer().lineWidths(fragment, *font, std::numeric_limits<CGFloat>::infinity(), false, false);
            CGFloat w = widths.empty() ? 0 : widths.front();
            Line* line = &lines.back();
            // With 80 of 100 used, a fragment of 30 would reach 110 and starts a new line. The
            // first fragment of a line is placed even if too wide, so a long word sticks out and
            // is not split.
            if (line->width + w > width && !line->fragments.empty()) {
                finishLine(*line);
                lines.emplace_back();
                line = &lines.back();
                // A lone space that caused the wrap is dropped, so it does not indent the new
                // line.
                if (fragment == " ")
                    continue;
            }
            line->fragments.push_back({ fragment, r, line->width, w });
            line->width += w;
            line->height = std::max(line->height, metrics.lineHeight);
            line->ascender = std::max(line->ascender, metrics.ascender);
        }
    }
    // No wrap or newline has closed the last line. Empty text still yields this one line, as tall
    // as the label's font unless a height is fixed.
    finishLine(lines.back());
    return lines;
}

// A width of 0 or less stands for the current width. Both results are rounded up, but the width
// never exceeds the one given, even when a long word does.
CGSize UIRichTextLabel::sizeThatFits(CGSize size) const
{
    CGFloat width = size.width > 0 ? size.width : bounds().size.width;
    CGFloat height = 0, widest = 0;
    for (const auto& line : layoutLines(width)) {
        height += line.height;
        widest = std::max(widest, line.width);
    }
    return { std::min(width, std::ceil(widest)), std::ceil(height) };
}

void UIRichTextLabel::resizeToFit()
{
    CGRect f = frame();
    f.size.height = sizeThatFits({ f.size.width, 0 }).height;
    setFrame(f);
}

void UIRichTextLabel::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    CGFloat width = bounds().size.width;
    CGFloat y = 0;
    for (const auto& line : layoutLines(width)) {
        CGFloat shift = textAlignment() == UITextAlignment::Right ? width - line.width
            : textAlignment() == UITextAlignment::Center            ? (width - line.width) / 2
                                                                : 0;
        for (const auto& fragment : line.fragments) {
            const RichTextRun& run = m_runs[fragment.run];
            auto runFont = fontOfRun(run);
            FontMetrics m = textMeasurer().metricsOfFont(*runFont);
            (run.color ? run.color : textColor())->setFill();
            // Fragments share the line's baseline, centred in its height.
            CGFloat baseline = y + (line.height - (line.ascender - textMeasurer().metricsOfFont(*font()).descender)) / 2 + line.ascender;
            drawAtPoint(fragment.text, { shift + fragment.x, baseline - m.ascender }, *runFont);
        }
        y += line.height;
    }
}

}
