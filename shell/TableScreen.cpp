#include "shell/TableScreen.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITableView.h"
#include "shell/UINavViewController.h"

namespace daymark {

void fitTableToKeyboard(UINavViewController& screen, CGRect frame, CGRect withKeyboard)
{
    auto fit = [&screen](CGRect to) {
        if (screen.navTableVw())
            screen.navTableVw()->setFrame(to);
    };
    // The observer is the whole screen, as the screen's own `this` names it.
    const void* owner = dynamic_cast<const void*>(&screen);
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(owner, UIKeyboardDidShowNotification, [fit, withKeyboard, &screen](const NSNotification&) {
        fit(withKeyboard);
        // The field being edited shows above the keyboard.
        if (screen.navTableVw())
            screen.navTableVw()->scrollEditingRowToVisible(true);
    });
    center.addObserver(owner, UIKeyboardWillHideNotification, [fit, frame](const NSNotification&) { fit(frame); });
}

}
