#include "shell/TableScreen.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITableView.h"
#include "shell/UINavViewController.h"

#include <algorithm>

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
    center.addObserver(owner, UIKeyboardWillHideNotification, [fit, frame, &screen](const NSNotification&) {
        fit(frame);
        // Scrolled to show the field above the keys, the table keeps no
        // more offset than its full height leaves room for: rows that fit
        // whole come back into sight, the first under the header.
        auto table = screen.navTableVw();
        if (!table)
            return;
        const UIEdgeInsets inset = table->contentInset();
        const CGFloat room = table->contentSize().height + inset.bottom - table->bounds().size.height;
        const CGFloat most = std::max<CGFloat>(-inset.top, room);
        if (table->contentOffset().y > most)
            table->setContentOffset(CGPointMake(table->contentOffset().x, most), false);
    });
}

}
