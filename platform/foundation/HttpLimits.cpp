/*
 * Looks up the HTTP settings in the current world's user defaults on every call and keeps no copy
 * here. The size, deadline and rate limits fall back to their defaults when the stored number is
 * zero or negative, so such a value can't switch a limit off.
 */
#include "platform/foundation/HttpLimits.h"

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"

namespace daymark {

std::size_t httpMaxBodyBytes()
{
    std::int64_t set = World::current().service<NSUserDefaults>().integerForKey(kHttpMaxBodyBytesKey);
    return set > 0 ? static_cast<std::size_t>(set) : kDefaultHttpMaxBodyBytes;
}

double httpDeadlineSeconds()
{
    double set = World::current().service<NSUserDefaults>().doubleForKey(kHttpDeadlineSecondsKey);
    return set > 0 ? set : kDefaultHttpDeadlineSeconds;
}

long httpMinBytesPerSecond()
{
    std::int64_t set = World::current().service<NSUserDefaults>().integerForKey(kHttpMinBytesPerSecondKey);
    return set > 0 ? static_cast<long>(set) : kDefaultHttpMinBytesPerSecond;
}

long httpMinRateSeconds()
{
    std::int64_t set = World::current().service<NSUserDefaults>().integerForKey(kHttpMinRateSecondsKey);
    return set > 0 ? static_cast<long>(set) : kDefaultHttpMinRateSeconds;
}

// The setting can shorten a wait but not lengthen it: with a limit of 20, a request for 60 gets
// 20, one for 10 keeps 10, and one for 0 gets 20.
double httpTimeoutFor(double requested)
{
    const double limit = World::current().service<NSUserDefaults>().doubleForKey(kHttpTimeoutSecondsKey);
    if (limit > 0 && (requested <= 0 || limit < requested))
        return limit;
    return requested;
}

bool httpProxyResolvesUnknownNames()
{
    return World::current().service<NSUserDefaults>().boolForKey(kHttpProxyResolvesUnknownNamesKey);
}

std::string httpCaFile()
{
    return World::current().service<NSUserDefaults>().stringForKey(kHttpCaFileKey).value_or(std::string());
}

}
