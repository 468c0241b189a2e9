#pragma once

#include "platform/graphics/UIColor.h"

#include <memory>

namespace daymark {

// The colours that the birthday screens share, each deep enough for its
// text to read at 4.5:1 where the screens put it. They look the same in
// every skin.

// The birthday pink deepened for white text on it: the toolbars, the
// panels' buttons and the search results' band (the package's header and
// button pictures use the same, "birthdaydeep").
inline std::shared_ptr<UIColor> birthdayDeepPinkColor()
{
    return rgb(202, 71, 90);
}
// Dates and the plain lines of the import screens, on white.
inline std::shared_ptr<UIColor> birthdayGreyColor()
{
    return rgb(117, 117, 117);
}
// The import screens' source names and toolbar words.
inline std::shared_ptr<UIColor> birthdaySlateColor()
{
    return rgb(107, 118, 129);
}
// How many birthdays an import takes.
inline std::shared_ptr<UIColor> birthdayCountColor()
{
    return rgb(31, 128, 138);
}
// The card's small lines and the reminder captions.
inline std::shared_ptr<UIColor> birthdayCaptionColor()
{
    return rgb(108, 119, 119);
}

}
