/*
 * Draws a view's layer into an image and can lay that image over the view as a still cover.
 * showSnapshotInPlace takes a new picture on each call but reuses the image view that the caller
 * keeps.
 */
#include "shell/ViewSnapshot.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

namespace daymark {

std::shared_ptr<UIImage> exportToImage(const UIView& view)
{
    UIGraphicsBeginImageContextWithOptions(view.bounds().size, false, 2.0);
    view.layer().renderInContext(*UIGraphicsGetCurrentContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

void showSnapshotInPlace(UIView& view, std::shared_ptr<UIImageView>& imageView)
{
    auto snapshot = exportToImage(view);
    if (!imageView) {
        imageView = std::make_shared<UIImageView>(snapshot);
        imageView->setCenter(view.center());
        if (UIView* parent = view.superview())
            parent->addSubview(imageView);
    } else {
        imageView->setImage(snapshot);
    }
    // Undoes a transform or hiding left on the reused image view since the last call.
    imageView->setTransform(CGAffineTransformIdentity);
    imageView->setHidden(false);
}

}
