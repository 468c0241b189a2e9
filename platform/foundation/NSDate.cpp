/*
 * Reads the current world's clock for dates relative to now, and prints an instant as UTC text.
 */
#include "platform/foundation/NSDate.h"

#include "platform/foundation/World.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace daymark {

NSDate NSDate::date()
{
    return NSDate(World::current().clock().now());
}

double NSDate::timeIntervalSinceNow() const
{
    return m_seconds - World::current().clock().now();
}

std::string NSDate::description() const
{
    // Rounds down, not toward zero: -0.5 prints as 1969-12-31 23:59:59.
    std::time_t seconds = static_cast<std::time_t>(std::floor(m_seconds));
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

}
