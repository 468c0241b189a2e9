#include "plugins/framework/HighlightBaseView.h"

#include "platform/graphics/UIColor.h"

namespace daymark {

HighlightBaseView::HighlightBaseView(const CGRect& frame)
    : UIView(frame)
{
    setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
}

void HighlightBaseView::dismiss()
{
    // The fade keeps the backdrop alive until it has left its superview.
    auto self = shared_from_this();
    UIView::animateWithDuration(
        fadeDuration, [self] { self->setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

}
