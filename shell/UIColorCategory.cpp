#include "shell/UIColorCategory.h"

#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "shell/SkinManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace {

// A plain colour as it is; a pattern as the darkest and the lightest of a
// few of its pixels, the text having to read on both.
std::vector<UIColor::Components> groundSamples(const UIColor& ground)
{
    const auto& image = ground.patternImage();
    if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0)
        return { ground.components() };
    UIColor::Components darkest = image->colorAtPixel(0, 0);
    UIColor::Components lightest = darkest;
    constexpr int kSteps = 8;
    for (int i = 0; i < kSteps; ++i) {
        for (int j = 0; j < kSteps; ++j) {
            const auto pixel = image->colorAtPixel(image->pixelWidth() * i / kSteps, image->pixelHeight() * j / kSteps);
            if (relativeLuminance(pixel) < relativeLuminance(darkest))
                darkest = pixel;
            if (relativeLuminance(pixel) > relativeLuminance(lightest))
                lightest = pixel;
        }
    }
    return { darkest, lightest };
}

bool readsOn(const UIColor& text, const std::vector<UIColor::Components>& grounds)
{
    if (text.patternImage())
        return false;
    return std::all_of(grounds.begin(), grounds.end(),
        [&](const auto& ground) { return contrastRatio(text.components(), ground) >= kReadableContrast; });
}

}

namespace {

// `colour` deepened (on a light ground) or lightened (on a dark one) step
// by step until it reads, so that it keeps its hue; black or white when no
// step does.
std::shared_ptr<UIColor> shadedUntilReadable(const UIColor& colour, const std::vector<UIColor::Components>& grounds)
{
    const auto& m = colour.components();
    const bool lightGround = contrastRatio(UIColor::blackColor()->components(), grounds.front())
        >= contrastRatio(UIColor::whiteColor()->components(), grounds.front());
    for (double share = 0.9; share > 0; share -= 0.1) {
        auto mix = [&](CGFloat channel) { return lightGround ? channel * share : 1 - (1 - channel) * share; };
        auto tried = std::make_shared<UIColor>(UIColor::Components { mix(m.red), mix(m.green), mix(m.blue), 1 });
        if (readsOn(*tried, grounds))
            return tried;
    }
    return lightGround ? UIColor::blackColor() : UIColor::whiteColor();
}

}

std::shared_ptr<UIColor> readableTextColor(std::shared_ptr<UIColor> colour, const UIColor& ground)
{
    const auto grounds = groundSamples(ground);
    if (colour && readsOn(*colour, grounds))
        return colour;
    auto main = SkinManager::mainTextColor();
    if (readsOn(*main, grounds))
        return main;
    return shadedUntilReadable(*main, grounds);
}

std::shared_ptr<UIColor> readableShadeOf(std::shared_ptr<UIColor> colour, const UIColor& ground)
{
    const auto grounds = groundSamples(ground);
    if (!colour || colour->patternImage())
        return readableTextColor(std::move(colour), ground);
    return readsOn(*colour, grounds) ? colour : shadedUntilReadable(*colour, grounds);
}

UIColor::Components darkestOf(const UIColor& ground)
{
    return groundSamples(ground).front();
}

std::shared_ptr<UIColor> readableTextColor(std::shared_ptr<UIColor> colour)
{
    return readableTextColor(std::move(colour), *UIColor::whiteColor());
}

}
