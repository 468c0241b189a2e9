/*
 * Gives the editor's sub-screens their shared confirm and cancel buttons and the way their result
 * gets into the schedule. A screen installs the buttons once its view and header exist, and its
 * confirm action then calls confirmIntoEditor with a function that changes the schedule. That
 * function goes to whatever sits at the root of the navigation stack, either the schedule editor
 * or another host of sub-screens, and the screen is popped afterwards.
 */
#include "editor/SubScreenSupport.h"

#include "editor/AddViewController.h"
#include "editor/EditorSubScreens.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UINavViewController.h"

namespace daymark {

namespace {

// The button sits inside the screen's own view, so a strong reference to the screen would keep
// both alive for good. Locking the weak one also holds the screen while the action runs, even if
// the action pops it.
std::shared_ptr<UIButton> makeButton(const CGRect& frame, std::shared_ptr<UIImage> normal,
    std::shared_ptr<UIImage> highlighted, const std::weak_ptr<UIViewController>& screen,
    std::function<void(UIViewController&)> action)
{
    auto button = std::make_shared<UIButton>(frame);
    if (normal)
        button->setImage(normal, UIControlStateNormal);
    if (highlighted)
        button->setImage(highlighted, UIControlStateHighlighted);
    button->addTarget(button.get(), [screen, action = std::move(action)](UIControl&) {
        if (auto alive = screen.lock())
            action(*alive);
    }, UIControlEventTouchUpInside);
    return button;
}

}

ConfirmCancelButtons installConfirmCancelButtons(UINavViewController& owner,
    std::function<void(UIViewController&)> confirm, std::function<void(UIViewController&)> cancel)
{
    // The owner must already be held by a shared_ptr, so this cannot be called from its
    // constructor: the weak reference would be empty and both buttons would do nothing.
    std::weak_ptr<UIViewController> screen = owner.weak_from_this();
    bool friendStyle = owner.nav_Header_Type() == NavHeaderView::Friend;
    auto cancelImage = friendStyle ? UIImage::imageNamed("friend_nav_cancel_btn.png") : SkinManager::navCancelBtnImage();
    auto cancelHighlight
        = friendStyle ? UIImage::imageNamed("friend_nav_cancel_btn.png") : SkinManager::navCancelBtnHighlightImage();
    auto confirmImage = friendStyle ? UIImage::imageNamed("friend_nav_confirm_btn.png") : SkinManager::navConfirmBtnImage();
    auto confirmHighlight
        = friendStyle ? UIImage::imageNamed("friend_nav_confirm_btn.png") : SkinManager::navConfirmBtnHighlightImage();

    ConfirmCancelButtons buttons;
    // Fills the right end of a 320 wide header, 216 + 104. Inside it cancel covers 4 to 48 and
    // confirm 56 to 100.
    buttons.navRightVw = std::make_shared<UIView>(CGRectMake(216, 2, 104, 44));
    buttons.navRightVw->setBackgroundColor(UIColor::clearColor());
    buttons.cancelBtn = makeButton(CGRectMake(4, 0, 44, 44), cancelImage, cancelHighlight, screen, std::move(cancel));
    buttons.confirmBtn = makeButton(CGRectMake(56, 0, 44, 44), confirmImage, confirmHighlight, screen, std::move(confirm));
    buttons.navRightVw->addSubview(buttons.cancelBtn);
    buttons.navRightVw->addSubview(buttons.confirmBtn);
    // Without a header the buttons are still returned, but belong to no view on the screen.
    if (auto header = owner.headerVw()) {
        header->addSubview(buttons.navRightVw);
        owner.view()->bringSubviewToFront(header.get());
    }
    return buttons;
}

AddViewController* editorAtRoot(UIViewController& screen)
{
    auto* navigation = screen.navigationController();
    if (!navigation || navigation->viewControllers().empty())
        return nullptr;
    return dynamic_cast<AddViewController*>(navigation->viewControllers().front().get());
}

// An editor that has a schedule comes first, then a host that has one. If neither is there, write
// is not called and the input is dropped, but the screen still closes. The pop comes last because
// write may read the screen's views.
void confirmIntoEditor(UIViewController& screen, const std::function<void(Schedule&)>& write)
{
    if (auto* editor = editorAtRoot(screen); editor && editor->schedule()) {
        write(*editor->schedule());
        // Shows the editing buttons in place of back and delete.
        editor->showEditingButtons();
        editor->reloadAlarmAndContactsVw();
    } else if (auto* navigation = screen.navigationController(); navigation && !navigation->viewControllers().empty()) {
        auto* host = dynamic_cast<ScheduleSubScreenHost*>(navigation->viewControllers().front().get());
        if (host && host->schedule()) {
            write(*host->schedule());
            host->subScreenConfirmed();
        }
    }
    if (auto* navigation = screen.navigationController())
        navigation->popViewControllerAnimated(true);
}

}
