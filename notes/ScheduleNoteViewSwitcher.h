#pragma once

namespace daymark {

class AddNoteViewController;
class AddViewController;

// Swaps the schedule editor and the note editor in place, on the screen
// that presented the one being left, carrying the typed text, the note and
// the schedule. Each editor is made anew; nothing is kept between switches.
// Main thread.
class ScheduleNoteViewSwitcher {
public:
    // The note editor, presented bare, in place of the schedule editor.
    static void switchToAddNoteViewFromCurrentView(AddViewController& editor);
    // The schedule editor, in a new navigation controller, in place of the
    // note editor; a note editor without a schedule starts the new schedule
    // now.
    static void switchToAddViewFromCurrentView(AddNoteViewController& editor);
};

}
