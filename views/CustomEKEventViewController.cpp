#include "views/CustomEKEventViewController.h"

#include "accounts/LocalCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationBar.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

namespace daymark {

namespace {

void skinBar(UINavigationBar& bar, bool borderedButtons)
{
    const auto header = SkinManager::headerViewColor();
    bar.setBackgroundColor(header);
    bar.setTintColor(SkinManager::mainTextColor());
    // The platform's white titles vanish on the White skin's light header
    // and fade on the Pink skin's: the skin's header text, made readable
    // on the header as the other headers make it.
    auto text = readableTextColor(SkinManager::headerViewTextColor(), *header);
    if (borderedButtons) {
        // Bordered buttons lay a fifth of black over the bar, and their
        // titles take the bar's text colour: it has to read on that deeper
        // face too. A dark title that reads there reads on the bar; a light
        // one reads better there than on the bar.
        const auto darkest = darkestOf(*header);
        const UIColor face(UIColor::Components { darkest.red * 0.8, darkest.green * 0.8, darkest.blue * 0.8, 1 });
        text = readableTextColor(text, face);
    }
    bar.setTextColor(text);
}

}

void CustomEKEventViewController::viewDidLoad()
{
    EKEventViewController::viewDidLoad();
    navigationItem().leftBarButtonItem = UIBarButtonItem::initWithTitle(
        NSLocalizedString("Back", ""), UIBarButtonItemStyle::Plain, [this](UIBarButtonItem&) { goBack(); });
    const auto& shown = event();
    if (shown && shown->calendar && shown->calendar->allowsContentModifications) {
        navigationItem().rightBarButtonItem = UIBarButtonItem::initWithTitle(
            NSLocalizedString("Modify", ""), UIBarButtonItemStyle::Plain, [this](UIBarButtonItem&) { customEditEvent(); });
    } else {
        navigationItem().rightBarButtonItem.reset();
    }
    if (auto* nav = navigationController())
        skinBar(nav->navigationBar(), false);
}

bool CustomEKEventViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

void CustomEKEventViewController::goBack()
{
    if (auto* nav = navigationController(); nav && nav->presentingViewController())
        nav->presentingViewController()->dismissModalViewControllerAnimated(true);
}

void CustomEKEventViewController::customEditEvent()
{
    auto editor = std::make_shared<CustomEKEventEditViewController>();
    if (auto* app = DaymarkAppDelegate::shared(); app && app->localCalendarManager())
        editor->setEventStore(app->localCalendarManager()->eventStore());
    editor->setEvent(event());
    editor->setEditViewDelegate(this);
    UIViewController* host = navigationController();
    (host ? host : this)->presentModalViewController(editor, true);
}

void CustomEKEventViewController::eventEditViewControllerDidCompleteWithAction(
    EKEventEditViewController& controller, EKEventEditViewAction action)
{
    if (action == EKEventEditViewActionSaved || action == EKEventEditViewActionDeleted) {
        if (auto* app = DaymarkAppDelegate::shared()) {
            app->setShouldReloadListView(true);
            app->setShouldReloadMonthView(true);
            app->setShouldReloadWeekView(true);
        }
        NSNotificationCenter::defaultCenter().postNotificationName("refreshDayView");
    }
    // A deleted event has nothing left to show: the detail screen goes with
    // the editor, back to the view it was opened from, which reloads.
    if (action == EKEventEditViewActionDeleted) {
        const auto keepAlive = shared_from_this();
        goBack();
        return;
    }
    if (auto* host = controller.presentingViewController())
        host->dismissModalViewControllerAnimated(true);
}

void CustomEKEventEditViewController::viewDidLoad()
{
    EKEventEditViewController::viewDidLoad();
    skinBar(navigationBar(), true);
}

bool CustomEKEventEditViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

}
