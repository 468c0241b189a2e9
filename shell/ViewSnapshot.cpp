#include "shell/ViewSnapshot.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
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

}
