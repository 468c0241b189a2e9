/*
 * Builds alerts and action sheets that are their own delegates and pass the dismissing button's
 * index to a stored function. The factories store the answer before adding the buttons, and the
 * dismissal callbacks hand it over at most once.
 */
#include "platform/ui/AnswerAlerts.h"

namespace daymark {

std::shared_ptr<AnswerAlertView> AnswerAlertView::initWithTitle(const std::string& title, const std::string& message,
    const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles, Answer answer)
{
    auto alert = std::make_shared<AnswerAlertView>();
    alert->setTitle(title);
    alert->setMessage(message);
    // The delegate base is private, so this conversion is possible only inside the class.
    alert->setDelegate(alert.get());
    alert->m_answer = std::move(answer);
    alert->addButtons(cancelButtonTitle, otherButtonTitles);
    return alert;
}

void AnswerAlertView::alertViewDidDismissWithButtonIndex(UIAlertView&, int buttonIndex)
{
    // Taken first: the answer may drop the last hold on the alert.
    auto answer = std::move(m_answer);
    // A moved-from std::function has an unspecified state; clearing it makes sure a second
    // dismissal finds no answer.
    m_answer = nullptr;
    if (answer)
        answer(buttonIndex);
}

std::shared_ptr<AnswerActionSheet> AnswerActionSheet::initWithTitle(const std::string& title,
    const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
    const std::vector<std::string>& otherButtonTitles, Answer answer)
{
    auto sheet = std::make_shared<AnswerActionSheet>();
    sheet->setTitle(title);
    sheet->setDelegate(sheet.get());
    sheet->m_answer = std::move(answer);
    sheet->addButtons(cancelButtonTitle, destructiveButtonTitle, otherButtonTitles);
    return sheet;
}

void AnswerActionSheet::actionSheetDidDismissWithButtonIndex(UIActionSheet&, int buttonIndex)
{
    // The local keeps the function alive while it runs, even if the answer releases the sheet.
    auto answer = std::move(m_answer);
    m_answer = nullptr;
    if (answer)
        answer(buttonIndex);
}

}
