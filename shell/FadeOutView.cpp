#include "shell/FadeOutView.h"

#include "platform/graphics/UIImage.h"

namespace daymark {

FadeOutView::FadeOutView(const CGRect& frame)
    : UIView(frame)
{
    // The picture only dresses the change of screens: touches go to the
    // screen underneath from the start.
    setUserInteractionEnabled(false);
}

void FadeOutView::drawRect(const CGRect&)
{
    // Read at the first frame that shows it, not when the master screen is
    // built: a start whose fade ends before any frame (a screenshot) never
    // decodes the screen-sized picture.
    if (auto image = UIImage::imageNamed(kLaunchImageName))
        image->drawInRect(CGRect { CGPointZero, image->size() });
}

bool FadeOutView::drawRectHidesBounds(const CGRect& bounds) const
{
    auto image = UIImage::imageNamed(kLaunchImageName);
    return image && image->leftCapWidth() == 0 && image->topCapHeight() == 0 && image->isOpaque()
        && CGRectContainsRect(CGRect { CGPointZero, image->size() }, bounds);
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
