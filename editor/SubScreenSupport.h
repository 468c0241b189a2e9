#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace daymark {

class AddViewController;
class Schedule;
class UIButton;
class UINavViewController;
class UIViewController;

// The confirm and cancel pair that the location and description screens
// show at the right of their header. The header style 1 (a friend's
// schedule) takes the package's friend images, every other style the
// skin's. The actions reach the screen only while it is alive.
struct ConfirmCancelButtons {
    std::shared_ptr<UIView> navRightVw;
    std::shared_ptr<UIButton> cancelBtn;
    std::shared_ptr<UIButton> confirmBtn;
};

// Builds the pair for the screen's header style and puts it on the
// screen's header, kept in front of the content.
ConfirmCancelButtons installConfirmCancelButtons(UINavViewController& screen,
    std::function<void(UIViewController&)> confirm, std::function<void(UIViewController&)> cancel);

// The schedule editor at index 0 of the screen's navigation stack, whose
// schedule the sub-screens write; nullptr when the root is something else.
AddViewController* editorAtRoot(UIViewController& screen);

// A sub-screen's confirm: `write` changes the editor's schedule, the editor
// shows its editing buttons and reloads its block, and the screen pops.
void confirmIntoEditor(UIViewController& screen, const std::function<void(Schedule&)>& write);

}
