#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>

namespace daymark {

class UILabel;

// A label of the skinned switch and segment: centred bold text on a clear
// background, passing touches to the control under it.
std::shared_ptr<UILabel> makeSkinControlLabel(const CGRect& frame, const std::string& text, CGFloat fontSize);

}
