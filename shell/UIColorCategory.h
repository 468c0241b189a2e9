#pragma once

#include "platform/graphics/UIColor.h"

#include <memory>
#include <string_view>

namespace daymark {

// A colour from six hex digits ("336699", "#336699", "0x336699", blanks and
// line breaks around them allowed); anything else answers the default
// colour rgb(0, 200, 171), which is also the colour of a calendar without
// one. Calendar colours are stored in this form.
std::shared_ptr<UIColor> colorWithHexString(std::string_view text);
// The default colour above.
std::shared_ptr<UIColor> defaultCalendarColor();

// The ratio that every text of the screens reaches (WCAG 2.1 AA).
inline constexpr double kReadableContrast = 4.5;
// `colour` when it reaches that ratio on `ground`; else the current skin's
// main text colour, or black or white when even that does not. Several
// skin colours were chosen for dark pictures behind the text, and the
// package's pictures there are light.
std::shared_ptr<UIColor> readableTextColor(std::shared_ptr<UIColor> colour, const UIColor& ground);
// `colour` when it reaches that ratio on `ground`; else `colour` itself
// deepened (or lightened) until it does: for a text whose colour tells
// something (an accent, a plug-in's own hue) that the skin's text colour
// would lose.
std::shared_ptr<UIColor> readableShadeOf(std::shared_ptr<UIColor> colour, const UIColor& ground);
// The same on the white ground of most screens.
std::shared_ptr<UIColor> readableTextColor(std::shared_ptr<UIColor> colour);
// The darkest colour that `ground` shows: its own when plain, the darkest of
// a few of its pixels when a pattern.
UIColor::Components darkestOf(const UIColor& ground);

}
