#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/ui/UILabel.h"

#include <memory>
#include <string>

namespace daymark {

class UIColor;

// The application's view of the network: its reachability status, or the
// world's when no application runs (a screen shown on its own).
bool isNetworkReachable();

// What a screen says, in one line of the user's language, of a load from a
// server that brought nothing: "No available network connection" while
// there is no network, else the transport failure (the server refused or
// cannot be reached, or kept silent), else "Unknown error" for an answer
// that could not be read. transportKey is transportFailureKey's, or null.
std::string loadFailureText(const char* transportKey);
std::string loadFailureText(const NSError& error);

// The line a page shows in place of content that failed to load: centred,
// wrapped, hidden until a failure is said and again once a load starts.
class LoadFailureLabel : public UILabel {
public:
    // In the skin's main text colour unless told.
    explicit LoadFailureLabel(const CGRect& frame, std::shared_ptr<UIColor> color = nullptr);

    void showFailure(const std::string& text);
    void clearFailure();
    bool isShowingFailure() const { return !isHidden(); }
};

}
