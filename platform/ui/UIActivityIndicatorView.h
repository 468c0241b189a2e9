/*
 * Declares a spinner view whose look depends on a style, an optional colour of its own and whether
 * it is animating. It starts out stopped and hidden, and startAnimating makes it visible.
 */
#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>

namespace daymark {

enum class UIActivityIndicatorViewStyle { WhiteLarge, White, Gray };

// The spinning wheel: twelve spokes whose brightest one turns once a
// second on the world's clock while it animates.
class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
    ~UIActivityIndicatorView() override;

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return m_style; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    const std::shared_ptr<UIColor>& color() const { return m_color; }
    void setColor(std::shared_ptr<UIColor> color);
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize size) const override;

private:
    void stopTimer();

    // Kept beside the colour because setColor with null goes back to this style's colour.
    UIActivityIndicatorViewStyle m_style { UIActivityIndicatorViewStyle::White };
    std::shared_ptr<UIColor> m_color;
    // When false, a stopped wheel stays visible and is drawn with spoke 0 brightest.
    bool m_hidesWhenStopped { true };
    bool m_animating { false };
    // The run loop's id for the repeating redraw; 0 means that no timer is held.
    std::uint64_t m_timer { 0 };
};

}
