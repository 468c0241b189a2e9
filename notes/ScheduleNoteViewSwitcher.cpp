#include "notes/ScheduleNoteViewSwitcher.h"

#include "editor/AddViewController.h"
#include "notes/AddNoteViewController.h"
#include "platform/ui/UINavigationController.h"
#include "shell/TextViewWithPlaceholder.h"

namespace daymark {

namespace {

// Dismisses what `presenting` shows and puts `next` in its place, both
// without animation. The leaving editor is kept alive to the end, since the
// call comes from one of its own buttons.
void replaceModal(UIViewController* presenting, std::shared_ptr<UIViewController> leaving,
    std::shared_ptr<UIViewController> next)
{
    if (!presenting)
        return;
    presenting->dismissModalViewControllerAnimated(false);
    presenting->presentModalViewController(std::move(next), false);
    leaving.reset();
}

}

void ScheduleNoteViewSwitcher::switchToAddNoteViewFromCurrentView(AddViewController& editor)
{
    auto keep = editor.shared_from_this();
    // The presenting screen of the editor's navigation controller.
    UIViewController* presenting = editor.presentingViewController();
    auto note = std::make_shared<AddNoteViewController>();
    note->setDelegate(presenting);
    note->setNote(editor.note());
    note->setSchedule(editor.schedule());
    note->setIsFromAddView(true);
    note->setNoteContent(editor.mainTextVw() ? editor.mainTextVw()->text() : std::string());
    replaceModal(presenting, std::move(keep), std::move(note));
}

void ScheduleNoteViewSwitcher::switchToAddViewFromCurrentView(AddNoteViewController& editor)
{
    auto keep = editor.shared_from_this();
    UIViewController* presenting = editor.presentingViewController();
    if (!presenting)
        presenting = editor.delegate();
    auto schedule = std::make_shared<AddViewController>();
    if (editor.schedule())
        schedule->setSchedule(editor.schedule());
    else
        schedule->setSTime(NSDate::date());
    schedule->setNote(editor.note());
    schedule->setIsFromAddNoteView(true);
    schedule->setScheduleContent(editor.mainTextVw() ? editor.mainTextVw()->text() : std::string());
    replaceModal(presenting, std::move(keep), UINavigationController::initWithRootViewController(schedule));
}

}
