/*
 * Shows a small face picture centred above a text label, with both subviews created once and
 * placed again at each layout pass. The picture's highlighted flag is the only record of the
 * selection: a touch flips it and isSelected reads it back, so picture and label must change
 * together through setHighlighted.
 */
#include "plugins/safe_period/FaceMoodView.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace daymark {

FaceMoodView::FaceMoodView(const CGRect& frame)
    : UIView(frame)
{
    m_faceImage = std::make_shared<UIImageView>(CGRectMake(0, 0, kFaceSize.width, kFaceSize.height));
    addSubview(m_faceImage);
    m_moodLabel = std::make_shared<UILabel>(CGRectZero);
    m_moodLabel->setFont(UIFont::systemFontOfSize(13));
    m_moodLabel->setTextAlignment(UITextAlignment::Center);
    m_moodLabel->setBackgroundColor(UIColor::clearColor());
    addSubview(m_moodLabel);
    setBackgroundColor(UIColor::clearColor());
}

FaceMoodView::FaceMoodView(const CGRect& frame, const std::string& image, const std::string& name)
    : FaceMoodView(frame)
{
    m_faceImage->setImage(UIImage::imageNamed(image + ".png"));
    m_faceImage->setHighlightedImage(UIImage::imageNamed(image + "_hl.png"));
    m_moodLabel->setText(name);
}

FaceMoodView::~FaceMoodView() = default;

void FaceMoodView::layoutSubviews()
{
    UIView::layoutSubviews();
    const CGSize size = bounds().size;
    // In a view 60 wide and 50 high the face starts at x = 15, and the label gets y = 34 down to
    // 50.
    m_faceImage->setFrame(CGRectMake((size.width - kFaceSize.width) / 2, 2, kFaceSize.width, kFaceSize.height));
    m_moodLabel->setFrame(CGRectMake(0, kFaceSize.height + 4, size.width, size.height - kFaceSize.height - 4));
}

void FaceMoodView::setHighlighted(bool highlighted)
{
    m_faceImage->setHighlighted(highlighted);
    m_moodLabel->setHighlighted(highlighted);
}

bool FaceMoodView::isSelected() const { return m_faceImage->isHighlighted(); }

void FaceMoodView::touchesBegan(const UITouchSet&, UIEvent*)
{
    // The touch ends here: the screen behind must not take it as a tap on
    // its background.
    if (!m_selectable)
        return;
    // The selection flips as the finger goes down, not on release.
    setHighlighted(!m_faceImage->isHighlighted());
}

// Kept empty so that the release does not run the inherited handling.
void FaceMoodView::touchesEnded(const UITouchSet&, UIEvent*) { }

}
