/*
 * Gives a screen's callback the outcome of having an anonymous account: before the function
 * returns if one is stored or there is no account manager, otherwise after a worker has run
 * ensureAccount and gone back to the main thread.
 */
#include "accounts/AnonymousAccount.h"

#include "accounts/AccountManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIViewController.h"
#include "shell/UISyncAlertView.h"

namespace daymark {

void withAnonymousAccount(const std::shared_ptr<UIViewController>& screen, const std::string& progressText,
    std::function<void(const std::string& result)> then)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.stringForKey("userid") && defaults.stringForKey("password")) {
        then("ok");
        return;
    }
    auto* app = DaymarkAppDelegate::shared();
    auto manager = app ? app->accountManager() : nullptr;
    if (!manager) {
        then(AccountManager::kUnknownError);
        return;
    }
    auto progress = UISyncAlertView::initWithLabel(progressText);
    progress->show();
    // The worker holds the screen weakly, so a screen closed meanwhile can be destroyed. The panel
    // is held strongly and dismissed before the check, so it goes away even when the callback is
    // dropped.
    std::weak_ptr<UIViewController> weak = screen;
    NSThread::detachNewThread(
        [manager, weak, progress, then = std::move(then)] {
            std::string result = manager->ensureAccount();
            dispatchMainAsync([weak, progress, then, result] {
                progress->dismissWithClickedButtonIndex(0, false);
                if (weak.lock())
                    then(result);
            });
        },
        "anonymous account");
}

}
