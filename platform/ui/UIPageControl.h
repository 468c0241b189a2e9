#pragma once

#include "platform/ui/UIControl.h"

#include <memory>
#include <vector>

namespace daymark {

// A row of dots, one per page, the current one in its own colour, centred
// in the bounds. A tap left of the current dot goes back a page, right of
// it on a page, and sends ValueChanged. The dots' diameter, spacing and
// colours can be set, which covers the styled page controls of the
// plug-in screens; with hidesForSinglePage a single page shows nothing.
class UIPageControl : public UIControl {
public:
    explicit UIPageControl(const CGRect& frame = CGRectZero);

    int numberOfPages() const { return m_numberOfPages; }
    void setNumberOfPages(int pages);
    // Kept between 0 and the last page.
    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool hides);

    CGFloat dotDiameter() const { return m_dotDiameter; }
    void setDotDiameter(CGFloat diameter);
    CGFloat dotSpacing() const { return m_dotSpacing; }
    void setDotSpacing(CGFloat spacing);
    const std::shared_ptr<UIColor>& pageIndicatorTintColor() const { return m_dotColor; }
    void setPageIndicatorTintColor(std::shared_ptr<UIColor> color);
    const std::shared_ptr<UIColor>& currentPageIndicatorTintColor() const { return m_currentDotColor; }
    void setCurrentPageIndicatorTintColor(std::shared_ptr<UIColor> color);

    // Where the dots are drawn (none when hidden for a single page).
    std::vector<CGRect> dotRects() const;
    CGSize sizeForNumberOfPages(int pages) const;

    void drawRect(const CGRect& rect) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    int m_numberOfPages { 0 };
    int m_currentPage { 0 };
    bool m_hidesForSinglePage { false };
    CGFloat m_dotDiameter { 7 };
    CGFloat m_dotSpacing { 9 };
    std::shared_ptr<UIColor> m_dotColor { UIColor::colorWithWhite(1, 0.35) };
    std::shared_ptr<UIColor> m_currentDotColor { UIColor::whiteColor() };
};

}
