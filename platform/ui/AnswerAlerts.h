#pragma once

#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

// An alert that is its own delegate and runs a function with the index of
// the button it was dismissed with, after it has left the screen. For the
// platform's own prompts, whose answer has no screen to go to.
class AnswerAlertView final : public UIAlertView, private UIAlertViewDelegate {
public:
    using Answer = std::function<void(int buttonIndex)>;

    static std::shared_ptr<AnswerAlertView> initWithTitle(const std::string& title, const std::string& message,
        const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles, Answer answer);

private:
    void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex) override;
    Answer m_answer;
};

// The same for an action sheet.
class AnswerActionSheet final : public UIActionSheet, private UIActionSheetDelegate {
public:
    using Answer = std::function<void(int buttonIndex)>;

    static std::shared_ptr<AnswerActionSheet> initWithTitle(const std::string& title,
        const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
        const std::vector<std::string>& otherButtonTitles, Answer answer);

private:
    void actionSheetDidDismissWithButtonIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    Answer m_answer;
};

}
