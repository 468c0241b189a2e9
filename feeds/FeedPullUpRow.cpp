/*
 * Runs the pull-up row through its three texts and holds the loading flag that ties them together.
 * Scrolling switches between the pull and release texts, and a release past the threshold sets the
 * flag. The screen must later call finishLoad to clear it and give the table its touches back.
 */
#include "feeds/FeedPullUpRow.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"

namespace daymark {

namespace {

// How far the list is pulled past its end.
CGFloat overshootOf(UIScrollView& scrollView)
{
    // Bottom visible edge minus content height: offset 630 in a 400 high view over 1000 of content
    // gives 30, which is past the threshold of 24.
    return scrollView.contentOffset().y - scrollView.contentSize().height + scrollView.frame().size.height;
}

}

void FeedPullUpRow::addTo(UITableViewCell& cell, CGFloat height)
{
    // The views are made on the first call and then reused, so a later call's height has no effect
    // on them.
    if (!m_label) {
        m_label = std::make_shared<UILabel>(CGRectMake(0, 0, 320, height));
        m_label->setFont(UIFont::boldSystemFontOfSize(16));
        m_label->setTextAlignment(UITextAlignment::Center);
        m_label->setTextColor(SkinManager::mainTextColor());
        m_label->setBackgroundColor(UIColor::clearColor());
        m_label->setText(kPullUpText);
        m_activityView = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
        m_activityView->setHidesWhenStopped(true);
        m_activityView->setCenter(CGPointMake(60, height / 2));
    }
    cell.contentView()->addSubview(m_label);
    cell.contentView()->addSubview(m_activityView);
}

void FeedPullUpRow::didScroll(UIScrollView& scrollView, bool canLoad)
{
    if (!scrollView.isDragging() || !canLoad || m_loading || !m_label)
        return;
    const CGFloat overshoot = overshootOf(scrollView);
    if (overshoot > 0)
        m_label->setText(overshoot > threshold ? kReleaseText : kPullUpText);
}

bool FeedPullUpRow::releaseStartsLoad(UIScrollView& scrollView, bool canLoad)
{
    if (!canLoad || m_loading || overshootOf(scrollView) <= threshold)
        return false;
    // Set before the animation, so that a second release is refused until finishLoad.
    m_loading = true;
    scrollView.setUserInteractionEnabled(false);
    UIView::animateWithDuration(0.1, [label = m_label, spinner = m_activityView] {
        if (label) {
            label->setText(kLoadingText);
            spinner->startAnimating();
        }
    });
    return true;
}

void FeedPullUpRow::finishLoad(UITableView& table)
{
    m_loading = false;
    if (m_activityView)
        m_activityView->stopAnimating();
    table.setUserInteractionEnabled(true);
    if (m_label)
        m_label->setText(kPullUpText);
}

}
