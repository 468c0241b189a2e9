/*
 * Declares a bar that arranges item views and paints a background chosen by its style and tint.
 */
#pragma once

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <vector>

namespace daymark {

// Default fills the bar with the tint colour; the other two ignore the tint and fill with black,
// opaque or partly see-through.
enum class UIBarStyle { Default, Black, BlackTranslucent };

// A 44-point bar of items from left to right; flexible spaces share what
// the others leave, fixed spaces take their width.
class UIToolbar : public UIView {
public:
    static constexpr CGFloat kHeight = 44;

    explicit UIToolbar(const CGRect& frame = CGRectMake(0, 0, 320, kHeight));

    const std::vector<std::shared_ptr<UIBarButtonItem>>& items() const { return m_items; }
    // The items' views become subviews here and replace those of the earlier items. The animated
    // flag has no effect.
    void setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated = false);
    UIBarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(UIBarStyle style);
    const std::shared_ptr<UIColor>& tintColor() const { return m_tintColor; }
    void setTintColor(std::shared_ptr<UIColor> color);

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize size) const override { return { size.width, kHeight }; }

private:
    std::vector<std::shared_ptr<UIBarButtonItem>> m_items;
    // One entry per item at the same index, null where the item has no view.
    std::vector<std::shared_ptr<UIView>> m_views;
    std::shared_ptr<UIColor> m_tintColor;
    UIBarStyle m_barStyle { UIBarStyle::Default };
};

}
