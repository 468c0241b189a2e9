#include "shell/UIColorCategory.h"

#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"

namespace daymark {

namespace {

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The leading hex digits of a pair; a pair that starts with none reads 0.
int hexPair(char16_t high, char16_t low)
{
    int h = hexDigit(high);
    if (h < 0)
        return 0;
    int l = hexDigit(low);
    return l < 0 ? h : h * 16 + l;
}

}

std::shared_ptr<UIColor> defaultCalendarColor() { return UIColor::colorWithRed(0, 200 / 255.0, 171 / 255.0, 1); }

std::shared_ptr<UIColor> colorWithHexString(std::string_view text)
{
    // Lengths count UTF-16 units, as the stored strings were measured.
    std::u16string s = toUtf16(uppercaseString(stringByTrimmingWhitespaceAndNewlines(text)));
    if (s.size() < 6)
        return defaultCalendarColor();
    // Both prefixes, in this order, are accepted as well.
    if (s.starts_with(u"0X"))
        s.erase(0, 2);
    if (s.starts_with(u"#"))
        s.erase(0, 1);
    if (s.size() != 6)
        return defaultCalendarColor();
    int red = hexPair(s[0], s[1]);
    int green = hexPair(s[2], s[3]);
    int blue = hexPair(s[4], s[5]);
    return UIColor::colorWithRed(red / 255.0, green / 255.0, blue / 255.0, 1);
}

}
