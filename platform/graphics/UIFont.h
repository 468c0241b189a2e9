#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>

namespace daymark {

// A font: the system font (Noto Sans CJK SC, so that Chinese renders) in
// regular or bold, or a named font that fontconfig resolves, with Noto
// Sans CJK SC behind it for the characters the named font lacks. The
// metrics come from the world's text measurer.
class UIFont {
public:
    static std::shared_ptr<UIFont> systemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> boldSystemFontOfSize(CGFloat size);
    // "Helvetica", "Helvetica-Bold", "WhiteFont", ...; a "-Bold" suffix
    // asks for the bold face. Never nil: an unknown name falls back
    // through fontconfig.
    static std::shared_ptr<UIFont> fontWithName(const std::string& name, CGFloat size);

    UIFont(std::string fontName, std::string family, CGFloat pointSize, bool bold);

    const std::string& fontName() const { return m_fontName; }
    const std::string& familyName() const { return m_family; }
    CGFloat pointSize() const { return m_pointSize; }
    bool isBold() const { return m_bold; }
    std::shared_ptr<UIFont> fontWithSize(CGFloat size) const;

    CGFloat ascender() const;
    // Negative: below the baseline.
    CGFloat descender() const;
    CGFloat lineHeight() const;

    // The pango description ("family list, weight, size") of this font;
    // made once, as every text drawn or measured looks fonts up by it.
    const std::string& description() const { return m_description; }

private:
    std::string m_fontName;
    std::string m_family;
    CGFloat m_pointSize { 12 };
    bool m_bold { false };
    std::string m_description;
};

}
