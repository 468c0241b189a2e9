#pragma once

#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UIViewController.h"

namespace daymark {

// The root of the navigation: for now it shows today's page (the calendar
// views and the plug-ins bar take its place later). It is the side-menu
// container's delegate.
class MasterViewController : public UIViewController, public RevealSideViewControllerDelegate {
public:
    MasterViewController() = default;

    void loadView() override;
};

}
