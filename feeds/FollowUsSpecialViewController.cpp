/*
 * Builds a static page: one picture from the package under the inherited header, with the title
 * set last. Once registered, the screen registry can create it by its name.
 */
#include "feeds/FollowUsSpecialViewController.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/NavHeaderView.h"

namespace daymark {

void FollowUsSpecialViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "FollowUsSpecialViewController", [] { return std::make_shared<FollowUsSpecialViewController>(); });
}

void FollowUsSpecialViewController::loadView()
{
    loadRootView();
}

void FollowUsSpecialViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    // The frame starts at y 48 and is 412 high, so the picture ends at 460.
    m_pictureVw = std::make_shared<UIImageView>(pictureFrame);
    m_pictureVw->setImage(UIImage::imageNamed(kPicture));
    view()->addSubview(m_pictureVw);
    // The header's shadow strip stays over the picture.
    if (auto shadow = view()->viewWithTag(shadowViewTag))
        view()->bringSubviewToFront(shadow.get());
    setHeadViewTitle(kTitle);
}

}
