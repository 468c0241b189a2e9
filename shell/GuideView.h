#pragma once

#include "platform/ui/UIScrollView.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace daymark {

class UIImage;
class UIImageView;

// The first-launch introduction: six full-screen pictures the user swipes
// through, then a seventh, empty page that lets the calendar show through
// and closes the guide a second after it settled there. Only the page on
// show and its two neighbours hold their pictures; loaded pictures stay
// cached, and one that could not be loaded is tried again on a later visit.
class GuideView : public UIScrollView, public UIScrollViewDelegate {
public:
    static constexpr int pageCount = 7;
    static constexpr int pageTagBase = 1518;
    static constexpr CGFloat pageWidth = 320;
    static constexpr CGFloat pageHeight = 460;
    static constexpr double closeDelay = 1.0;

    using ImageLoader = std::function<std::shared_ptr<UIImage>(const std::string& name)>;

    // The pictures come from `loader`, by default the package's images.
    explicit GuideView(const CGRect& frame, ImageLoader loader = {});
    ~GuideView() override;

    int currentPage() const { return m_currentPage; }
    // The picture of page k - 1 (k from 1 to 7), loaded on first need;
    // none for the seventh page or a picture that cannot be loaded.
    std::shared_ptr<UIImage> guideImageAtIndex(int k);
    void dismissSelf();
    // Runs when the guide has left its parent.
    void setOnDismiss(std::function<void()> onDismiss) { m_onDismiss = std::move(onDismiss); }

    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

private:
    std::shared_ptr<UIImageView> pageView(int page);

    ImageLoader m_loader;
    std::array<std::shared_ptr<UIImage>, pageCount> m_imgArr {};
    int m_currentPage { 0 };
    std::function<void()> m_onDismiss;
};

}
