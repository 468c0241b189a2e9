#pragma once

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class ShareToObject;
class UILabel;

// One recipient token of the recipient field: a green capsule with the
// recipient's title, dark green with a white title while selected.
class ShareToViewCell : public UIView {
public:
    static constexpr CGFloat kMaxWidth = 320;

    explicit ShareToViewCell(const CGRect& frame = CGRectZero);

    void setTitle(const std::string& title);
    const std::string& title() const;
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    const std::shared_ptr<ShareToObject>& object() const { return m_object; }
    void setObject(std::shared_ptr<ShareToObject> object) { m_object = std::move(object); }
    // The getters read the view's current size; the setters resize it.
    CGFloat cellWidth() const { return frame().size.width; }
    CGFloat cellHeight() const { return frame().size.height; }
    void setCellWidth(CGFloat width);
    void setCellHeight(CGFloat height);
    const std::shared_ptr<UILabel>& labelView() const { return m_labelView; }

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;

    // The drawing, in steps: the filled capsule, then its outline.
    void drawCell(const CGRect& rect);
    void drawBorder(const CGRect& rect);
    // The capsule's outline as the context's current path.
    void drawRectPath(const CGRect& rect);
    void openPath(const CGRect& rect);
    void closePath(const CGRect& rect);

    // A gradient from count colours given as RGBA (components of 4) or as
    // grey and alpha (components of 2); without locations the stops spread
    // evenly.
    static CGGradientRef newGradientWithColors(
        const CGFloat* colors, const CGFloat* locations, std::size_t count, bool grey = false);

private:
    CGFloat radius(const CGRect& rect) const;

    std::shared_ptr<UILabel> m_labelView;
    bool m_selected { false };
    std::shared_ptr<ShareToObject> m_object;
    CGFloat m_cellWidth { 0 };
    CGFloat m_cellHeight { 0 };
};

}
