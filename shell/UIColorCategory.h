#pragma once

#include <memory>
#include <string_view>

namespace daymark {

class UIColor;

// A colour from six hex digits ("336699", "#336699", "0x336699", blanks and
// line breaks around them allowed); anything else answers the default
// colour rgb(0, 200, 171), which is also the colour of a calendar without
// one. Calendar colours are stored in this form.
std::shared_ptr<UIColor> colorWithHexString(std::string_view text);
// The default colour above.
std::shared_ptr<UIColor> defaultCalendarColor();

}
