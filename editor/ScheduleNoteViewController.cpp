/*
 * Runs the screen on which a schedule's description is typed. The caller hands over the current
 * text with setDescStr before the view loads, because viewDidLoad is where it reaches the text
 * view. The confirm and cancel buttons lead to confirmDescription, which writes through
 * confirmIntoEditor, and to cancel, which writes nothing. Between appearing and disappearing the
 * screen listens for the keyboard and shortens the text view to fit above it.
 */
#include "editor/ScheduleNoteViewController.h"

#include "Library/CalendarLib/Schedule.h"
#include "editor/AddViewController.h"
#include "editor/SubScreenSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITextView.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"

namespace daymark {

ScheduleNoteViewController::~ScheduleNoteViewController()
{
    // The observer's lambda captures this, so no registration may outlive the screen, even if
    // viewWillDisappear never ran.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void ScheduleNoteViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "ScheduleNoteViewController", [] { return std::make_shared<ScheduleNoteViewController>(); });
}

void ScheduleNoteViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kTextBottom));
    setView(root);
    m_descTextVw = std::make_shared<UITextView>(CGRectMake(0, kTextTop, 320, kTextBottom - kTextTop));
    m_descTextVw->setFont(UIFont::systemFontOfSize(16));
    root->addSubview(m_descTextVw);
}

void ScheduleNoteViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Schedule description", ""));
    if (auto header = headerVw())
        header->backBtn()->setHidden(true);

    // The casts hold because the buttons hand back the same screen that is passed here as owner.
    auto buttons = installConfirmCancelButtons(*this,
        [](UIViewController& self) { static_cast<ScheduleNoteViewController&>(self).confirmDescription(); },
        [](UIViewController& self) { static_cast<ScheduleNoteViewController&>(self).cancel(); });
    m_navRightVw = buttons.navRightVw;
    m_confirmBtn = buttons.confirmBtn;
    m_cancelBtn = buttons.cancelBtn;

    m_descTextVw->setTextColor(SkinManager::mainTextColor());
    // With a text present the early return leaves m_wantsKeyboard false, so viewDidAppear does not
    // open the keyboard either.
    if (!m_descStr.empty()) {
        m_descTextVw->setText(m_descStr);
        return;
    }
    // The view is not in the window yet when it loads: what the text view
    // cannot take now it takes when the screen has appeared.
    m_wantsKeyboard = !m_descTextVw->becomeFirstResponder();
}

void ScheduleNoteViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    NSNotificationCenter::defaultCenter().addObserver(
        this, UIKeyboardDidShowNotification, [this](const NSNotification& note) { keyboardDidShow(note); });
}

void ScheduleNoteViewController::viewDidAppear(bool animated)
{
    UINavViewController::viewDidAppear(animated);
    // The flag is cleared only on success: a refused request is tried again at the next
    // appearance, a granted one is not repeated.
    if (m_wantsKeyboard && m_descTextVw->becomeFirstResponder())
        m_wantsKeyboard = false;
}

void ScheduleNoteViewController::viewWillDisappear(bool animated)
{
    UINavViewController::viewWillDisappear(animated);
    NSNotificationCenter::defaultCenter().removeObserver(this, UIKeyboardDidShowNotification);
}

void ScheduleNoteViewController::keyboardDidShow(const NSNotification& notification)
{
    // Without userInfo the rectangle is zero and the text view gets its full 412 points back. A
    // keyboard 216 high leaves 412 - 216 = 196. The nullptr view means that the frame is converted
    // from window coordinates.
    CGRect end = notification.userInfo ? CGRectValue((*notification.userInfo)[UIKeyboardFrameEndUserInfoKey]) : CGRectZero;
    CGRect keyboard = view()->convertRectFromView(end, nullptr);
    m_descTextVw->setFrame(CGRectMake(0, kTextTop, 320, kTextBottom - kTextTop - keyboard.size.height));
}

// Capturing by reference is enough, since confirmIntoEditor runs the lambda before it pops the
// screen and does not keep it.
void ScheduleNoteViewController::confirmDescription()
{
    // Empty text leaves the schedule an empty description.
    confirmIntoEditor(*this, [&](Schedule& schedule) { schedule.description = m_descTextVw->text(); });
}

void ScheduleNoteViewController::cancel() { back(nullptr); }

}
