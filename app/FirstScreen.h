#pragma once

#include <memory>

namespace daymark {

class UIWindow;

// The window of the first screen, the size of the main screen, made key
// and visible.
std::shared_ptr<UIWindow> makeFirstWindow();

}
