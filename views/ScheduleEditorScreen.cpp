/*
 * Makes the screen registered as "AddViewController", or gives nullptr when it does not implement
 * ScheduleEditorScreen.
 */
#include "views/ScheduleEditorScreen.h"

#include "platform/ui/UIViewController.h"

namespace daymark {

std::shared_ptr<UIViewController> makeScheduleEditorScreen()
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName("AddViewController");
    return dynamic_cast<ScheduleEditorScreen*>(screen.get()) ? screen : nullptr;
}

}
