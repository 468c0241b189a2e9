#pragma once

#include <memory>

namespace daymark {

class UIImage;
class UIImageView;
class UIView;

// An image of the view's bounds (scale 2, not opaque) with the view and its
// subviews drawn into it; the view's own position and transform are left out.
std::shared_ptr<UIImage> exportToImage(const UIView& view);

// Shows a fresh image of the view where the view stands, untransformed, in
// `imageView` (made and added to the view's superview the first time), so
// that the view can change beneath it and slide in.
void showSnapshotInPlace(UIView& view, std::shared_ptr<UIImageView>& imageView);

}
