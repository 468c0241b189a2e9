/*
 * Answers offset questions by asking ICU's rules for a zone at a given instant, and changes the
 * device's zone in the current world. A zone value carries just its name, so the rules are looked
 * up by name at each query, except when offsetSpanForDate finds the instant inside a span its
 * thread remembers. Names given by callers must pass the known-zone test, while the world's own
 * name and names built from a fixed offset are taken as they stand.
 */
#include "platform/foundation/NSTimeZone.h"

#include "platform/foundation/IcuDates.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/foundation/World.h"

#include <unicode/basictz.h>
#include <unicode/tztrans.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace daymark {

NSTimeZone NSTimeZone::defaultTimeZone()
{
    return NSTimeZone(World::current().timeZone());
}

NSTimeZone NSTimeZone::systemTimeZone()
{
    return NSTimeZone(World::current().timeZone());
}

// The world is updated before the post, so observers, which run before this returns, already read
// the new zone. Setting the same name again posts nothing.
void setDeviceTimeZone(const NSTimeZone& zone)
{
    World& world = World::current();
    if (world.timeZone() == zone.name())
        return;
    world.setTimeZone(zone.name());
    NSNotificationCenter::defaultCenter().postNotificationName(NSSystemTimeZoneDidChangeNotification);
}

// False means that nothing changed: the environment's zone is either unknown or already the
// current one.
bool resetSystemTimeZone()
{
    const auto zone = NSTimeZone::timeZoneWithName(environmentTimeZone());
    if (!zone || *zone == NSTimeZone::defaultTimeZone())
        return false;
    setDeviceTimeZone(*zone);
    return true;
}

std::optional<NSTimeZone> NSTimeZone::timeZoneWithName(const std::string& name)
{
    if (!icudates::isKnownZone(name))
        return std::nullopt;
    return NSTimeZone(name);
}

std::optional<NSTimeZone> NSTimeZone::timeZoneWithWindowsName(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString id;
    icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(name), nullptr, id, status);
    if (U_FAILURE(status) || id.isEmpty())
        return std::nullopt;
    std::string olson;
    id.toUTF8String(olson);
    // ICU's answer goes through the same test as any other name, so a mapped zone without known
    // rules also gives nullopt.
    return timeZoneWithName(olson);
}

NSTimeZone NSTimeZone::timeZoneForSecondsFromGMT(int seconds)
{
    // The sign is written apart, so the fields are divided from the magnitude. For -12600 that
    // gives 3 hours and 30 minutes, hence GMT-0330; 3661 has a second left over and becomes
    // GMT+010101.
    int magnitude = std::abs(seconds);
    char name[32];
    if (magnitude % 60)
        std::snprintf(name, sizeof name, "GMT%c%02d%02d%02d", seconds < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60, magnitude % 60);
    else
        std::snprintf(name, sizeof name, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    return NSTimeZone(name);
}

int NSTimeZone::secondsFromGMT() const
{
    return secondsFromGMTForDate(NSDate::date());
}

int NSTimeZone::secondsFromGMTForDate(NSDate date) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    // The false argument says that the date is in universal time, not local wall time. Both
    // offsets come back in milliseconds, so 28800000 raw and 0 dst give 28800 seconds; a failure
    // gives 0, the same as GMT.
    icudates::zone(m_name).getOffset(icudates::toUDate(date.timeIntervalSince1970()), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool NSTimeZone::isDaylightSavingTimeForDate(NSDate date) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    icudates::zone(m_name).getOffset(icudates::toUDate(date.timeIntervalSince1970()), false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
}

bool NSTimeZone::isDaylightSavingTime() const
{
    return isDaylightSavingTimeForDate(NSDate::date());
}

NSTimeZone::OffsetSpan NSTimeZone::offsetSpanForDate(NSDate date) const
{
    // Zone names come from files as well as from the device: bounded, as
    // the zones themselves are.
    constexpr std::size_t kRemembered = 128;
    // One map per thread, so no lock is needed.
    thread_local std::unordered_map<std::string, OffsetSpan> last;
    const double seconds = date.timeIntervalSince1970();
    auto it = last.find(m_name);
    // The end is exclusive: the instant of a change already belongs to the next span.
    if (it != last.end() && seconds >= it->second.from && seconds < it->second.to)
        return it->second;
    const auto infinity = std::numeric_limits<double>::infinity();
    OffsetSpan span { -infinity, infinity, secondsFromGMTForDate(date) };
    const icu::TimeZone& zone = icudates::zone(m_name);
    if (const auto* rules = dynamic_cast<const icu::BasicTimeZone*>(&zone)) {
        const UDate at = icudates::toUDate(seconds);
        icu::TimeZoneTransition transition;
        // Inclusive here and exclusive below, so a date exactly on a change starts its own span
        // instead of ending the one before.
        if (rules->getPreviousTransition(at, true, transition))
            span.from = transition.getTime() / 1000.0;
        if (rules->getNextTransition(at, false, transition))
            span.to = transition.getTime() / 1000.0;
    } else {
        // Rules that cannot say where they change: this instant alone.
        span.from = seconds;
        // The next representable number keeps the half-open span from being empty.
        span.to = std::nextafter(seconds, infinity);
    }
    // Forgetting everything costs just fresh look-ups.
    if (last.size() >= kRemembered)
        last.clear();
    last[m_name] = span;
    return span;
}

}
