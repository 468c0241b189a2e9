#pragma once

#include <memory>

namespace daymark {

class UIImage;
class UIView;

// An image of the view's bounds (scale 2, not opaque) with the view and its
// subviews drawn into it; the view's own position and transform are left out.
std::shared_ptr<UIImage> exportToImage(const UIView& view);

}
