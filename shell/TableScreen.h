#pragma once

#include "platform/graphics/Geometry.h"

namespace daymark {

class UINavViewController;

// Keeps the screen's table at `withKeyboard` while the keyboard is shown
// (scrolled, when it must be, to the row being edited) and at `frame` once
// it hides. The screen is the observer: it removes
// itself from the notification centre when it goes.
void fitTableToKeyboard(UINavViewController& screen, CGRect frame, CGRect withKeyboard);

}
