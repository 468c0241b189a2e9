#pragma once

#include "platform/kits/EventKitUI.h"

namespace daymark {

// The device event's detail screen in the application's skin: "Back"
// dismisses the modal navigation controller it is the root of; "Modify",
// offered only when the event's calendar takes changes, opens the skinned
// event editor over the event store of the device calendar manager. A save
// or a deletion there flags the list, month and week views for reload and
// asks the day view to refresh; a deletion also closes this screen.
class CustomEKEventViewController : public EKEventViewController, public EKEventEditViewDelegate {
public:
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    void goBack();
    void customEditEvent();

    void eventEditViewControllerDidCompleteWithAction(
        EKEventEditViewController& controller, EKEventEditViewAction action) override;
};

// The skinned event editor.
class CustomEKEventEditViewController : public EKEventEditViewController {
public:
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;
};

}
