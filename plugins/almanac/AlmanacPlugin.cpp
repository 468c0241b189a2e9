#include "plugins/almanac/AlmanacPlugin.h"

#include "platform/foundation/NSUserDefaults.h"

namespace daymark {

bool AlmanacPlugin::getShowOnCalendarValue() const
{
    return NSUserDefaults::standardUserDefaults().boolForKey(kShowOnCalendarKey);
}

void AlmanacPlugin::setShowOnCalendarValue(bool value)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setBool(value, kShowOnCalendarKey);
    defaults.synchronize();
}

}
