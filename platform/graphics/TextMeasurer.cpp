/*
 * Turns text, a font and a constraint into sizes for layout. The sizeWithFont overloads reduce to
 * measureText, which asks the current world's measurer for line widths and the line height, then
 * does the counting, capping and rounding itself. The measurer sits in a slot that the world owns,
 * and setTextMeasurer replaces it there. The fixed measurer breaks lines with plain arithmetic on
 * code points, so its widths depend only on its arguments.
 */
#include "platform/graphics/TextMeasurer.h"

#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIFont.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace daymark {

namespace {

// The world's measurer, made on first use.
class TextMeasurerSlot {
public:
    std::shared_ptr<TextMeasurer> get()
    {
        std::lock_guard lock(m_mutex);
        // This also runs after set was given null: the next get then makes a pango measurer again.
        if (!m_measurer)
            m_measurer = std::make_shared<PangoTextMeasurer>();
        return m_measurer;
    }
    void set(std::shared_ptr<TextMeasurer> measurer)
    {
        std::lock_guard lock(m_mutex);
        m_measurer = std::move(measurer);
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<TextMeasurer> m_measurer;
};

// Code points that take a full em in the fixed measurer. The open end from 0x1F300 takes in emoji
// as well as the supplementary ideographs.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x1F300;
}

std::vector<char32_t> codePoints(std::string_view text)
{
    std::u16string units = toUtf16(text);
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
            // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
            // leading half at the very end of the text has no partner and is kept as it is.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

}

CGRect TextMeasurer::inkBounds(std::string_view text, const UIFont& font)
{
    if (text.empty())
        return CGRectZero;
    // Without wrapping there is one width per paragraph, so the box is as wide as the widest
    // paragraph but a single line high.
    auto widths = lineWidths(text, font, INFINITY, false, false);
    CGFloat width = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    return CGRectMake(0, 0, width, metricsOfFont(font).lineHeight);
}

TextMeasurer& textMeasurer()
{
    // The world keeps the measurer alive; callers use it within a call.
    return *World::current().service<TextMeasurerSlot>().get();
}

void setTextMeasurer(World& world, std::shared_ptr<TextMeasurer> measurer)
{
    world.service<TextMeasurerSlot>().set(std::move(measurer));
}

CGSize measureText(std::string_view text, const UIFont& font, CGSize constraint, UILineBreakMode mode, int maxLines)
{
    TextMeasurer& measurer = textMeasurer();
    // The truncating modes wrap too; only the last line that fits is cut.
    bool wrap = mode != UILineBreakMode::Clip;
    // A width of zero or less means no limit, not a line without room.
    CGFloat width = constraint.width > 0 ? constraint.width : INFINITY;
    std::vector<CGFloat> lines
        = measurer.lineWidths(text, font, width, wrap, mode == UILineBreakMode::CharacterWrap);
    CGFloat lineHeight = measurer.metricsOfFont(font).lineHeight;
    std::size_t count = lines.size();
    if (maxLines > 0)
        count = std::min<std::size_t>(count, static_cast<std::size_t>(maxLines));
    if (constraint.height > 0 && std::isfinite(constraint.height) && lineHeight > 0) {
        // Only whole lines count: a height of 30 with lines of 12 gives 2. The small addend keeps
        // an exact fit from losing a line to floating-point rounding.
        auto fit = static_cast<std::size_t>(std::floor(constraint.height / lineHeight + 1e-9));
        count = std::min(count, std::max<std::size_t>(fit, 1));
    }
    count = std::max<std::size_t>(count, 1);
    CGFloat widest = 0;
    // Lines beyond the count do not widen the result, even when they are the longest.
    for (std::size_t i = 0; i < count && i < lines.size(); ++i)
        widest = std::max(widest, lines[i]);
    // An unwrapped line, or a single character wider than the constraint, can be longer than the
    // width allows.
    widest = std::min(widest, width);
    return { std::ceil(widest), std::ceil(lineHeight * static_cast<CGFloat>(count)) };
}

CGSize sizeWithFont(std::string_view text, const UIFont& font)
{
    // One line at most, so text with several paragraphs is measured by its first.
    return measureText(text, font, { INFINITY, INFINITY }, UILineBreakMode::Clip, 1);
}

CGSize sizeWithFont(std::string_view text, const UIFont& font, CGSize constrainedToSize, UILineBreakMode lineBreakMode)
{
    return measureText(text, font, constrainedToSize, lineBreakMode, 0);
}

CGSize sizeWithFont(std::string_view text, const UIFont& font, CGFloat forWidth, UILineBreakMode lineBreakMode)
{
    return measureText(text, font, { forWidth, INFINITY }, lineBreakMode, 1);
}

FontMetrics FixedMetricTextMeasurer::metricsOfFont(const UIFont& font)
{
    CGFloat em = font.pointSize();
    return { 0.8 * em, -0.2 * em, 1.2 * em };
}

// Breaks greedily. Narrow characters gather in word until a space, a tab, a newline or a wide
// character flushes them, and place then puts the piece on the current line or starts a new one.
std::vector<CGFloat> FixedMetricTextMeasurer::lineWidths(
    std::string_view text, const UIFont& font, CGFloat width, bool wrap, bool byCharacter)
{
    const CGFloat em = font.pointSize();
    auto advance = [em](char32_t c) { return isWide(c) ? em : em / 2; };
    std::vector<CGFloat> lines;
    CGFloat line = 0;      // width of the line so far, trailing spaces excluded
    CGFloat pending = 0;   // spaces after the last word, placed only if a word follows
    bool lineHasWord = false;
    auto breakLine = [&] {
        lines.push_back(line);
        line = 0;
        pending = 0;
        lineHasWord = false;
    };
    auto place = [&](CGFloat w) {
        // With an em of 10 and a width of 20, "ab cd" reaches 10 + 5 + 10 = 25 and breaks before
        // "cd". A line that has no word yet takes its first piece whatever its width, so an
        // oversized character does not leave an empty line before it.
        if (wrap && lineHasWord && line + pending + w > width + 1e-9)
            breakLine();
        line += (lineHasWord ? pending : 0) + w;
        pending = 0;
        lineHasWord = true;
    };
    std::vector<char32_t> word;
    auto flushWord = [&] {
        if (word.empty())
            return;
        CGFloat w = 0;
        for (char32_t c : word)
            w += advance(c);
        // Compared with the full width, not the room left on the line, so a word that fits a line
        // of its own moves down whole.
        if (wrap && w > width) {
            // A word wider than the line breaks between its characters.
            for (char32_t c : word)
                place(advance(c));
        } else {
            place(w);
        }
        word.clear();
    };
    for (char32_t c : codePoints(text)) {
        if (c == '\n') {
            flushWord();
            breakLine();
        } else if (c == ' ' || c == '\t') {
            flushWord();
            pending += em / 2;
        } else if (byCharacter || isWide(c)) {
            flushWord();
            place(advance(c));
        } else {
            word.push_back(c);
        }
    }
    flushWord();
    // The last line is added even when it is empty: empty text gives one line of width 0, and a
    // trailing newline gives an extra one.
    lines.push_back(line);
    return lines;
}

}
