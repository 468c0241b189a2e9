#pragma once

#include <algorithm>
#include <cmath>

namespace daymark::contrast {

// The relative luminance of WCAG 2.1 of an opaque colour whose channels
// run from 0 to 1: 0 for black, 1 for white. Header-only, so that the
// package's build tools measure their pictures as the screens are measured.
inline double relativeLuminance(double red, double green, double blue)
{
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// The contrast ratio of WCAG 2.1 between two luminances: 1 (the same) to
// 21 (black on white).
inline double ratio(double luminanceA, double luminanceB)
{
    return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

}
