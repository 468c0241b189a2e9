#pragma once

#include <functional>
#include <memory>
#include <string>

namespace daymark {

class UIViewController;

// The outside services' log-in pages carry the stored anonymous account in
// their address. With one stored, `then` runs at once with "ok". Before one
// is stored (no registration has reached the server yet) it is registered
// first, on a worker behind a progress panel with the text given; `then`
// runs on the main thread with "ok" or the account manager's word for why
// there is still none, unless the screen has gone meanwhile.
void withAnonymousAccount(const std::shared_ptr<UIViewController>& screen, const std::string& progressText,
    std::function<void(const std::string& result)> then);

}
