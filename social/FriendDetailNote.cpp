/*
 * Lets the user edit one note and hands the result back. The opener sets the old text and the
 * delegate before the view loads; viewDidLoad copies the text into the field, and Save sends
 * whatever the field holds at that moment to the delegate.
 */
#include "social/FriendDetailNote.h"

#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UITextField.h"
#include "shell/NavHeaderView.h"

namespace daymark {

FriendDetailNote::FriendDetailNote()
{
    setNav_Header_Type(NavHeaderView::Friend);
    setBSaveCancelModel(true);
    // The screen answers its own header buttons, so the destructor has to clear this pointer
    // again.
    setDelegate(this);
}

FriendDetailNote::~FriendDetailNote() { setDelegate(nullptr); }

void FriendDetailNote::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<FriendDetailNote>(); });
}

void FriendDetailNote::loadView()
{
    auto root = loadRootView();
    m_noteField = std::make_shared<UITextField>(kNoteFieldFrame);
    root->addSubview(m_noteField);
}

void FriendDetailNote::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Friend Detail Note Title", ""));
    view()->setBackgroundColor(UIColor::colorWithRed(237 / 255.0, 237 / 255.0, 237 / 255.0, 1));
    // Blue-grey deep enough for the white text on it (4.5:1).
    m_noteField->setBackgroundColor(UIColor::colorWithRed(106 / 255.0, 119 / 255.0, 131 / 255.0, 1));
    m_noteField->setTextColor(UIColor::whiteColor());
    m_noteField->setFont(UIFont::systemFontOfSize(16));
    m_noteField->layer().setCornerRadius(4);
    // The old note is copied once, so a setOld_Note after this point no longer reaches the field.
    m_noteField->setText(m_oldNote);
    // A margin so the text does not touch the field's rounded edge.
    m_noteField->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 8, kNoteFieldFrame.size.height)));
    m_noteField->setLeftViewMode(UITextFieldViewMode::Always);
    m_noteField->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    m_noteField->returnKeyType = UIReturnKeyType::Done;
}

void FriendDetailNote::viewDidAppear(bool animated)
{
    UINavViewController::viewDidAppear(animated);
    m_noteField->becomeFirstResponder();
}

// Before loadView has made the field, the answer is the note as it was set.
std::string FriendDetailNote::getNote() const { return m_noteField ? m_noteField->text() : m_oldNote; }

bool FriendDetailNote::onSaveBtnClick()
{
    // The delegate is held weakly: when it is gone the text is dropped, and the answer is still
    // true.
    if (auto delegate = m_noteDelegate.lock())
        delegate->saveNote(getNote());
    return true;
}

bool FriendDetailNote::onBackBtnClick() { return true; }

}
