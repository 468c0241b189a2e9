/*
 * Builds the root view as today's page, sized to the screen's application frame.
 */
#include "shell/MasterViewController.h"

#include "app/TodayView.h"
#include "platform/host/UIScreen.h"

namespace daymark {

void MasterViewController::loadView()
{
    setView(std::make_shared<TodayView>(UIScreen::mainScreen().applicationFrame(), NSDate::date()));
}

}
