/*
 * Fetches the shared alert manager from the current world and shows a message in a one-button
 * alert, with a null delegate because the tap needs no follow-up.
 */
#include "plugins/birthday/AlertMessageManager.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/World.h"
#include "platform/ui/UIAlertView.h"

namespace daymark {

AlertMessageManager& AlertMessageManager::defaultAlertMessageManager()
{
    return World::current().service<AlertMessageManager>();
}

void AlertMessageManager::showConfirmAlertMessage(const std::string& message) const
{
    // The window holds the alert while it is shown.
    UIAlertView::initWithTitle(NSLocalizedString("Warning", ""), message, nullptr, NSLocalizedString("Confirm", ""))
        ->show();
}

}
