#pragma once

#include "shell/NavViewDelegate.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <string>

namespace daymark {

class UITextField;

// What the note screen hands its text to.
class FriendDetailNoteDelegate {
public:
    virtual ~FriendDetailNoteDelegate() = default;
    virtual void saveNote(const std::string& note) = 0;
};

// The editor of the user's own note about a friend: one field under a
// Save / Cancel header, focused each time the screen comes into view. Save
// hands the text to the note delegate and goes back whatever the server
// answers; Cancel goes back with nothing sent. Registered as
// "FriendDetailNote".
class FriendDetailNote : public UINavViewController, public NavViewDelegate {
public:
    static constexpr const char* kClassName = "FriendDetailNote";
    static constexpr CGRect kNoteFieldFrame { { 10, 62 }, { 300, 36 } };

    FriendDetailNote();
    ~FriendDetailNote() override;
    static void registerScreen();

    const std::shared_ptr<UITextField>& noteField() const { return m_noteField; }
    // Not owned.
    void setNoteDelegate(std::weak_ptr<FriendDetailNoteDelegate> delegate) { m_noteDelegate = std::move(delegate); }
    const std::string& old_Note() const { return m_oldNote; }
    void setOld_Note(std::string note) { m_oldNote = std::move(note); }
    std::string getNote() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    bool onSaveBtnClick() override;
    bool onBackBtnClick() override;

private:
    std::shared_ptr<UITextField> m_noteField;
    std::weak_ptr<FriendDetailNoteDelegate> m_noteDelegate;
    std::string m_oldNote;
};

}
