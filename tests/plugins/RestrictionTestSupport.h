#pragma once

#include "plugins/data/PluginDataManager.h"
#include "tests/plugins/CarTestRules.h"

#include <gtest/gtest.h>

namespace daymark::test {

// The stored Beijing rotation the driving-restriction tests ask about:
// Monday 2013-04-08 00:00 to Sunday 2013-07-07 20:00 (13 weeks), pairs
// 1/6 ... 5/0 Monday to Friday, nothing on Saturday, and an exception on
// Wednesday 2013-05-01.
inline NSDate rotationEnd() { return localTime(2013, 7, 7, 20); }

inline void storeRotation()
{
    auto rule = ruleOf("rotation-2013-q2", localTime(2013, 4, 8), rotationEnd(), kWeekdayRotation,
        TrailNumberLimitCase::kWeekdayRotation, { localTime(2013, 5, 1) });
    ASSERT_TRUE(PluginDataManager::defaultManager().createLimitCase(*rule));
}

}
