#pragma once

#include "platform/graphics/Geometry.h"

namespace daymark {

class UINavViewController;

// Gives a table screen its view: a 320×460 root holding one table at
// `frame`, with the screen as the table's data source and delegate and the
// table as the screen's navTableVw.
void loadTableScreen(UINavViewController& screen, CGRect frame);

// Keeps the screen's table at `withKeyboard` while the keyboard is shown
// and at `frame` once it hides. The screen is the observer: it removes
// itself from the notification centre when it goes.
void fitTableToKeyboard(UINavViewController& screen, CGRect frame, CGRect withKeyboard);

}
