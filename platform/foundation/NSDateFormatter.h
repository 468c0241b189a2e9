#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"

#include <optional>
#include <string>

namespace daymark {

// Formats and parses dates with ICU patterns ("yyyy年MM月dd日", "MMMM",
// "h a") in the Gregorian calendar. A new formatter takes the device's
// locale and zone. A value, cheap to make per call: the ICU formatters
// behind it are cached per thread.
class NSDateFormatter {
public:
    NSDateFormatter();

    const std::string& dateFormat() const { return m_dateFormat; }
    void setDateFormat(std::string pattern) { m_dateFormat = std::move(pattern); }
    const NSTimeZone& timeZone() const { return m_timeZone; }
    void setTimeZone(NSTimeZone zone) { m_timeZone = std::move(zone); }
    const NSLocale& locale() const { return m_locale; }
    void setLocale(NSLocale locale) { m_locale = std::move(locale); }

    std::string stringFromDate(NSDate date) const;
    // Strict: the whole text must match the pattern with fields in range;
    // nullopt otherwise.
    std::optional<NSDate> dateFromString(const std::string& text) const;

private:
    std::string m_dateFormat;
    NSTimeZone m_timeZone;
    NSLocale m_locale;
};

}
