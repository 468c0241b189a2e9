#pragma once

#include "platform/ui/UIView.h"

namespace daymark {

enum class UIProgressViewStyle { Default, Bar };

// A 9-point bar filled to its progress, 0 to 1.
class UIProgressView : public UIView {
public:
    explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyle::Default);

    float progress() const { return m_progress; }
    // Out-of-range values are held at 0 or 1.
    void setProgress(float progress);
    UIProgressViewStyle progressViewStyle() const { return m_style; }

    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize size) const override { return { size.width, 9 }; }

private:
    UIProgressViewStyle m_style { UIProgressViewStyle::Default };
    float m_progress { 0 };
};

}
