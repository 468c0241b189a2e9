#pragma once

#include <string>

namespace daymark {

class UIImage;

// The package name that `UIImage::imageNamed` looked the image up by (or
// its stretchable form's), while the named cache holds it; empty for a
// picture read from a path, decoded from data or drawn. Kept out of
// UIImage.h, which nearly every file includes.
std::string imageNameOf(const UIImage& image);

}
