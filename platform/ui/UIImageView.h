#pragma once

#include "platform/ui/UIView.h"

#include <memory>

namespace daymark {

class UIImage;

// A view that shows an image placed by its content mode (scaled to fill
// by default). Image views take no touches unless told.
class UIImageView : public UIView {
public:
    explicit UIImageView(const CGRect& frame = CGRectZero);
    // Sized to the image.
    explicit UIImageView(std::shared_ptr<const UIImage> image);

    const std::shared_ptr<const UIImage>& image() const { return m_image; }
    void setImage(std::shared_ptr<const UIImage> image);
    const std::shared_ptr<const UIImage>& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<const UIImage> image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // The image on show (the highlighted one when highlighted and set).
    const std::shared_ptr<const UIImage>& currentImage() const;
    // Where the image lands within bounds for the content mode.
    CGRect imageRect() const;

    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize size) const override;

private:
    std::shared_ptr<const UIImage> m_image;
    std::shared_ptr<const UIImage> m_highlightedImage;
    bool m_highlighted { false };
};

// The rectangle an item of a size takes within a box under a content mode.
CGRect rectForContentMode(UIViewContentMode mode, CGSize item, const CGRect& box);

}
