/*
 * Picks the message for a failed load and shows it in a label. A missing network outranks the
 * transport failure passed in, because reachability is tested first and the key is looked at only
 * afterwards.
 */
#include "shell/LoadFailureLabel.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/Reachability.h"
#include "shell/SkinManager.h"

namespace daymark {

bool isNetworkReachable()
{
    if (auto* app = DaymarkAppDelegate::shared())
        return app->getReachabilityStatus() != NotReachable;
    // Without an application there is no kept status, so the API server's host is checked on the
    // spot.
    return Reachability::reachabilityWithHostName(ServerHosts::shared().host(ServerHosts::api))
               ->currentReachabilityStatus()
        != NotReachable;
}

std::string loadFailureText(const char* transportKey)
{
    if (!isNetworkReachable())
        return L("No available network connection");
    return L(transportKey ? transportKey : "Unknown error");
}

// Reduces the error to its key, so that both overloads go through the same reachability test.
std::string loadFailureText(const NSError& error) { return loadFailureText(transportFailureKey(error)); }

LoadFailureLabel::LoadFailureLabel(const CGRect& frame, std::shared_ptr<UIColor> color)
    : UILabel(frame)
{
    setBackgroundColor(UIColor::clearColor());
    setTextColor(color ? std::move(color) : SkinManager::mainTextColor());
    setFont(UIFont::boldSystemFontOfSize(16));
    setTextAlignment(UITextAlignment::Center);
    // Zero means no limit on lines, which lets the word wrapping below take effect.
    setNumberOfLines(0);
    setLineBreakMode(UILineBreakMode::WordWrap);
    setHidden(true);
}

void LoadFailureLabel::showFailure(const std::string& text)
{
    setText(text);
    setHidden(false);
    // Siblings added after the label would otherwise cover it. A label without a parent is only
    // unhidden.
    if (auto* parent = superview())
        parent->bringSubviewToFront(this);
}

void LoadFailureLabel::clearFailure()
{
    setHidden(true);
    setText("");
}

}
