/*
 * Builds fonts from a name, a family list, a size and a weight, and joins the last three into a
 * description string in the constructor. Metrics are not stored: each call asks the current
 * world's measurer, so they follow whichever measurer is installed.
 */
#include "platform/graphics/UIFont.h"

#include "platform/graphics/TextMeasurer.h"

#include <cstdio>

namespace daymark {

namespace {

constexpr const char* kSystemFamily = "Noto Sans CJK SC";

}

UIFont::UIFont(std::string fontName, std::string family, CGFloat pointSize, bool bold)
    : m_fontName(std::move(fontName))
    , m_family(std::move(family))
    , m_pointSize(pointSize > 0 ? pointSize : 12)
    , m_bold(bold)
{
    // The px suffix makes pango read the size as absolute instead of in points. A bold font of
    // size 14 ends in " Bold 14px".
    char size[32];
    std::snprintf(size, sizeof size, "%gpx", m_pointSize);
    m_description = m_family + (m_bold ? " Bold " : " ") + size;
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(CGFloat size)
{
    return std::make_shared<UIFont>(".SystemFont", kSystemFamily, size, false);
}

std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(CGFloat size)
{
    return std::make_shared<UIFont>(".SystemFont-Bold", kSystemFamily, size, true);
}

std::shared_ptr<UIFont> UIFont::fontWithName(const std::string& name, CGFloat size)
{
    std::string family = name;
    bool bold = false;
    const std::string boldSuffix = "-Bold";
    // The name must be longer than the suffix, so that "-Bold" alone does not leave an empty
    // family.
    if (family.size() > boldSuffix.size() && family.ends_with(boldSuffix)) {
        family.resize(family.size() - boldSuffix.size());
        bold = true;
    }
    // Commas would split the family list that pango reads.
    for (char& ch : family) {
        if (ch == ',')
            ch = ' ';
    }
    // "Helvetica-Bold" keeps its full name but gets the family list "Helvetica,Noto Sans CJK SC"
    // and the bold flag.
    return std::make_shared<UIFont>(name, family + "," + kSystemFamily, size, bold);
}

std::shared_ptr<UIFont> UIFont::fontWithSize(CGFloat size) const
{
    // m_family already holds the whole list, so the name is not parsed again.
    return std::make_shared<UIFont>(m_fontName, m_family, size, m_bold);
}

CGFloat UIFont::ascender() const { return textMeasurer().metricsOfFont(*this).ascender; }
CGFloat UIFont::descender() const { return textMeasurer().metricsOfFont(*this).descender; }
CGFloat UIFont::lineHeight() const { return textMeasurer().metricsOfFont(*this).lineHeight; }

}
