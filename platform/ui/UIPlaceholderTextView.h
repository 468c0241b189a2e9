#pragma once

#include "platform/ui/UITextView.h"

#include <memory>
#include <string>

namespace daymark {

// A text view that shows a grey hint while it holds no text.
class UIPlaceholderTextView : public UITextView {
public:
    explicit UIPlaceholderTextView(const CGRect& frame = CGRectZero);

    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder);
    const std::shared_ptr<UIColor>& placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(std::shared_ptr<UIColor> color);
    // Whether the hint shows now.
    bool showsPlaceholder() const { return text().empty() && !m_placeholder.empty(); }

    void drawRect(const CGRect& rect) override;

private:
    std::string m_placeholder;
    std::shared_ptr<UIColor> m_placeholderColor;
};

}
