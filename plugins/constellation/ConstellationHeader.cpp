/*
 * Builds the header bar in one call: the title and the back button go into a new bar view, and the
 * bar then goes into the given root.
 */
#include "plugins/constellation/ConstellationHeader.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace daymark {

ConstellationHeader ConstellationHeader::add(
    UIView& root, CGFloat height, const std::string& title, const void* target, std::function<void()> back)
{
    ConstellationHeader header;
    header.view = std::make_shared<UIView>(CGRectMake(0, 0, 320, height));
    // The title spans 60 to 260 of the 320 points, so it is centred on the bar and clears the
    // button, which ends at 50.
    header.titleLabel = std::make_shared<UILabel>(CGRectMake(60, 0, 200, height));
    header.titleLabel->setText(title);
    header.titleLabel->setFont(UIFont::boldSystemFontOfSize(20));
    header.titleLabel->setTextColor(UIColor::whiteColor());
    header.titleLabel->setBackgroundColor(UIColor::clearColor());
    header.titleLabel->setTextAlignment(UITextAlignment::Center);
    header.view->addSubview(header.titleLabel);
    header.backButton = std::make_shared<UIButton>(CGRectMake(0, 0, 50, height));
    header.backButton->setTitle("返回", UIControlStateNormal);
    header.backButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    header.backButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    header.backButton->addTarget(
        target, [back = std::move(back)](UIControl&) { back(); }, UIControlEventTouchUpInside);
    header.view->addSubview(header.backButton);
    root.addSubview(header.view);
    // The returned struct shares ownership of the views with the view tree, so a caller can change
    // the title or the button later.
    return header;
}

}
