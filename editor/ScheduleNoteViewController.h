#pragma once

#include "editor/EditorSubScreens.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UITextView;
struct NSNotification;

// Edits a schedule's description, a free text of any length. The keyboard
// opens at once only when there is no description yet; the text view
// keeps above the keyboard. Confirming writes the text into the editor at
// index 0 of the navigation stack. Registered as
// "ScheduleNoteViewController".
class ScheduleNoteViewController : public UINavViewController, public ScheduleNoteScreen {
public:
    static constexpr CGFloat kTextTop = 48;
    static constexpr CGFloat kTextBottom = 460;

    ScheduleNoteViewController() = default;
    ~ScheduleNoteViewController() override;

    static void registerScreen();

    void setDescStr(const std::string& description) override { m_descStr = description; }
    const std::string& descStr() const { return m_descStr; }
    const std::shared_ptr<UITextView>& descTextVw() const { return m_descTextVw; }
    const std::shared_ptr<UIView>& navRightVw() const { return m_navRightVw; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void keyboardDidShow(const NSNotification& notification);
    void confirmDescription();
    void cancel();

private:
    std::string m_descStr;
    bool m_wantsKeyboard { false };
    std::shared_ptr<UITextView> m_descTextVw;
    std::shared_ptr<UIView> m_navRightVw;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
};

}
