/*
 * Wraps a count of seconds in a value type whose arithmetic and comparisons work on that one
 * number. Only the current time and the text form need code elsewhere; the rest can be evaluated
 * at compile time.
 */
#pragma once

#include <compare>
#include <string>

namespace daymark {

enum NSComparisonResult { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

// An instant, held as seconds since 1970-01-01 00:00:00 UTC. A value: where
// the system passes "no date", it uses std::optional<NSDate>.
class NSDate {
public:
    // Without a value this is the epoch, not a mark for "no date".
    constexpr NSDate() = default;

    // Now, read from the current world's clock.
    static NSDate date();
    static constexpr NSDate dateWithTimeIntervalSince1970(double seconds) { return NSDate(seconds); }

    constexpr double timeIntervalSince1970() const { return m_seconds; }
    constexpr NSDate dateByAddingTimeInterval(double seconds) const { return NSDate(m_seconds + seconds); }
    constexpr double timeIntervalSinceDate(const NSDate& other) const { return m_seconds - other.m_seconds; }
    double timeIntervalSinceNow() const;

    constexpr NSComparisonResult compare(const NSDate& other) const
    {
        if (m_seconds < other.m_seconds)
            return NSOrderedAscending;
        return m_seconds > other.m_seconds ? NSOrderedDescending : NSOrderedSame;
    }
    constexpr bool isEqual(const NSDate& other) const { return m_seconds == other.m_seconds; }
    // For equal instants both this and laterDate return the date they are called on.
    constexpr NSDate earlierDate(const NSDate& other) const { return other.m_seconds < m_seconds ? other : *this; }
    constexpr NSDate laterDate(const NSDate& other) const { return other.m_seconds > m_seconds ? other : *this; }

    // "yyyy-MM-dd HH:mm:ss +0000" in UTC.
    std::string description() const;

    // Also supplies == and the other operators; over a double the ordering is a
    // std::partial_ordering.
    constexpr auto operator<=>(const NSDate&) const = default;

private:
    // Private and explicit, so a bare number cannot turn into a date unnoticed; callers go through
    // the named factory.
    constexpr explicit NSDate(double seconds) : m_seconds(seconds) { }
    double m_seconds { 0 };
};

}
