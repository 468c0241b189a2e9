#pragma once

#include <string>

namespace daymark {

// Launches the application without a display and writes the window it
// builds as a PNG at the screen's scale (640 pixels wide). False when the
// file cannot be written.
bool writeLaunchScreenshot(const std::string& path);

}
