/*
 * Builds the text label shared by the skinned controls; the caller chooses frame, text and size,
 * while the remaining style is fixed here so that the controls look alike.
 */
#include "shell/SkinControlParts.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"

namespace daymark {

std::shared_ptr<UILabel> makeSkinControlLabel(const CGRect& frame, const std::string& text, CGFloat fontSize)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(UITextAlignment::Center);
    label->setFont(UIFont::boldSystemFontOfSize(fontSize));
    label->setText(text);
    label->setUserInteractionEnabled(false);
    return label;
}

}
