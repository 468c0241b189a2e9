#pragma once

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>

namespace daymark {

class UILabel;

// The 44-point bar of a navigation controller: the top screen's title (or
// title view) in the middle, its left and right items at the sides, and a
// back button when the screen has none on the left and one lies below.
class UINavigationBar : public UIView {
public:
    static constexpr CGFloat kHeight = 44;

    explicit UINavigationBar(const CGRect& frame = CGRectZero);

    const std::shared_ptr<UIColor>& tintColor() const { return m_tintColor; }
    void setTintColor(std::shared_ptr<UIColor> color);
    // The colour of the title and of the items' titles; white unless set.
    const std::shared_ptr<UIColor>& textColor() const { return m_textColor; }
    void setTextColor(std::shared_ptr<UIColor> color);

    // Shows an item; backTitle is empty when there is nothing to go back to.
    void showItem(const UINavigationItem& item, const std::string& backTitle, std::function<void()> goBack);
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;

private:
    void applyTextColor();

    std::shared_ptr<UIColor> m_tintColor;
    std::shared_ptr<UIColor> m_textColor;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIView> m_titleView;
    std::shared_ptr<UIView> m_left;
    std::shared_ptr<UIView> m_right;
    std::shared_ptr<UIBarButtonItem> m_backItem;
};

}
