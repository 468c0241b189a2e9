/*
 * Pages through full-size introduction pictures and removes itself after the last page. Scrolling
 * keeps pictures on the pages next to the current one and takes them off pages two away, while
 * loaded images stay cached in the view. Coming to rest on the last page hides the view and
 * schedules dismissSelf, which detaches it and runs the dismiss callback.
 */
#include "shell/GuideView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <cmath>

namespace daymark {

GuideView::GuideView(const CGRect& frame, ImageLoader loader)
    : UIScrollView(frame)
    , m_loader(loader ? std::move(loader) : ImageLoader([](const std::string& name) { return UIImage::imageNamed(name); }))
{
    setPagingEnabled(true);
    setBounces(false);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setContentSize(CGSizeMake(pageWidth * pageCount, pageHeight));
    setBackgroundColor(UIColor::clearColor());
    for (int page = 0; page < pageCount; ++page) {
        auto view = std::make_shared<UIImageView>(CGRectMake(pageWidth * page, 0, pageWidth, pageHeight));
        view->setTag(pageTagBase + page);
        addSubview(view);
    }
    pageView(0)->setImage(guideImageAtIndex(1));
    pageView(1)->setImage(guideImageAtIndex(2));
    setDelegate(this);
}

GuideView::~GuideView()
{
    setDelegate(nullptr);
    cancelPreviousPerformRequests(this);
}

std::shared_ptr<UIImageView> GuideView::pageView(int page)
{
    return std::dynamic_pointer_cast<UIImageView>(viewWithTag(pageTagBase + page));
}

// Images count from 1, pages from 0, so page 0 shows "intro_1.jpg". The last page has no picture
// and stays clear. A failed load leaves its slot empty and is tried again next time.
std::shared_ptr<UIImage> GuideView::guideImageAtIndex(int k)
{
    if (k < 1 || k >= pageCount)
        return nullptr;
    auto& slot = m_imgArr[static_cast<std::size_t>(k - 1)];
    if (!slot)
        slot = m_loader(formatString("intro_%d.jpg", k));
    return slot;
}

void GuideView::scrollViewDidScroll(UIScrollView&)
{
    const CGFloat width = frame().size.width;
    if (width <= 0)
        return;
    // Rounds down: at a width of 320, offset 500 is still page 1, so pictures change only when a
    // page boundary is crossed.
    const int c = static_cast<int>(std::floor(contentOffset().x / width));
    if (c == m_currentPage)
        return;
    m_currentPage = c;
    auto give = [this](int page, int k) {
        if (page < 0 || page >= pageCount)
            return;
        if (auto view = pageView(page); view && !view->image())
            view->setImage(guideImageAtIndex(k));
    };
    auto clear = [this](int page) {
        if (page < 0 || page >= pageCount)
            return;
        if (auto view = pageView(page); view && view->image())
            view->setImage(nullptr);
    };
    if (c > 0)
        give(c - 1, c);
    clear(c - 2);
    give(c + 1, c + 2);
    clear(c + 2);
}

void GuideView::scrollViewDidEndDecelerating(UIScrollView&)
{
    if (contentOffset().x < pageWidth * (pageCount - 1))
        return;
    // Stops further scroll callbacks, so the close is not scheduled twice during the delay.
    setDelegate(nullptr);
    setHidden(true);
    std::weak_ptr<UIView> weak = weak_from_this();
    performAfterDelay(this, [weak] {
        if (auto self = std::dynamic_pointer_cast<GuideView>(weak.lock()))
            self->dismissSelf();
    }, closeDelay);
}

void GuideView::dismissSelf()
{
    // Keeps this alive through the callback, which may drop the last
    // other owner.
    auto self = weak_from_this().lock();
    removeFromSuperview();
    // Moved into a local first, so the callback runs once and does not depend on the member.
    if (auto onDismiss = std::move(m_onDismiss))
        onDismiss();
}

}
