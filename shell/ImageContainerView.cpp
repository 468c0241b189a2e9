/*
 * Places each added view by flow layout: the position is recomputed from the sizes of the present
 * subviews, the new view is put there, and the container's height is raised if the row ends below
 * it.
 */
#include "shell/ImageContainerView.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr CGFloat left = 10;
constexpr CGFloat top = 15;

}

ImageContainerView::ImageContainerView(const CGRect& frame)
    : UIView(frame)
{
}

void ImageContainerView::addSubview(const std::shared_ptr<UIView>& view)
{
    CGFloat width = bounds().size.width;
    CGFloat height = bounds().size.height;
    CGSize size = view->frame().size;
    CGFloat gapH = _sepH, gapV = _sepV;

    // Replay the rows from the sizes of the views inside.
    CGFloat x = left, y = top, rowHeight = 0;
    for (const auto& item : subviews()) {
        CGSize s = item->frame().size;
        // A view fits while a gap stays free on both sides of its right edge. At width 320, views
        // 80 wide land at x 10, 107 and 204; a fourth would need 301 + 80 + 17 < 303, so it starts
        // a new row.
        if (x + s.width + gapH < width - gapH) {
            rowHeight = std::max(rowHeight, s.height);
            x += s.width + gapH;
        } else {
            y += rowHeight + gapV;
            x = left + s.width + gapH;
            rowHeight = s.height;
        }
    }
    if (!(x + size.width + gapH < width - gapH)) {
        y += rowHeight + gapV;
        x = left;
        rowHeight = size.height;
    }
    view->setFrame(CGRectMake(x, y, size.width, size.height));
    UIView::addSubview(view);

    // The new view may be the tallest of its row, so it counts before the height is compared.
    rowHeight = std::max(rowHeight, size.height);
    if (y + rowHeight > height) {
        CGRect frame = this->frame();
        frame.size.height = y + rowHeight;
        setFrame(frame);
    }
}

}
