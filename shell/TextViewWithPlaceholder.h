#pragma once

#include "platform/ui/UITextView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UILabel;

// A text view with a grey hint while it is empty. The hint is a label (tag
// 999) made at the first drawing from the hint text and colour of that
// moment; later changes of either leave a made label as it is. The view
// follows every text view's did-change notification and shows the hint
// while its own text is empty.
class TextViewWithPlaceholder : public UITextView {
public:
    static constexpr std::int32_t placeholderLabelTag = 999;

    explicit TextViewWithPlaceholder(const CGRect& frame = CGRectZero);
    ~TextViewWithPlaceholder() override;

    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder) { m_placeholder = std::move(placeholder); }
    const std::shared_ptr<UIColor>& placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(std::shared_ptr<UIColor> color) { m_placeholderColor = std::move(color); }
    bool hasPlaceholderLabel() const { return m_hasPlaceholderLabel; }
    // The hint label once made.
    std::shared_ptr<UILabel> placeholderLabel();

    void textChanged();
    void drawRect(const CGRect& rect) override;

    // Ruled lines under the lines of text, as on writing paper, in this
    // colour (none while it is not set). They scroll with the text and run
    // down the view, or only down to rulesEnd in the content where the
    // screen puts something of its own below the text.
    const std::shared_ptr<UIColor>& ruleColor() const { return m_ruleColor; }
    void setRuleColor(std::shared_ptr<UIColor> color);
    void setRulesEnd(std::optional<CGFloat> end);
    // The content heights of the ruled lines in a stretch of the content.
    std::vector<CGFloat> ruleLines(CGFloat from, CGFloat to) const;

private:
    void makePlaceholderLabel();

    std::string m_placeholder;
    std::shared_ptr<UIColor> m_placeholderColor;
    bool m_hasPlaceholderLabel { false };
    std::shared_ptr<UIColor> m_ruleColor;
    std::optional<CGFloat> m_rulesEnd;
};

}
