#include "shell/FadeOutView.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"

namespace daymark {

FadeOutView::FadeOutView(const CGRect& frame)
    : UIView(frame)
{
    auto image = UIImage::imageNamed("Default.png");
    const CGSize size = image ? image->size() : CGSizeMake(0, 0);
    auto picture = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    picture->setImage(image);
    addSubview(picture);
    // The picture only dresses the change of screens: touches go to the
    // screen underneath from the start.
    setUserInteractionEnabled(false);
}

void FadeOutView::customInit()
{
    setAlpha(1);
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animateWithDuration(
        fadeDuration, [weak] {
            if (auto self = weak.lock())
                self->setAlpha(0);
        },
        [weak](bool finished) {
            auto self = weak.lock();
            if (self && finished)
                self->removeFromSuperview();
        });
}

}
