#include "platform/foundation/NSDateFormatter.h"

#include "platform/foundation/IcuDates.h"

#include <cmath>

namespace daymark {

NSDateFormatter::NSDateFormatter()
    : m_timeZone(NSTimeZone::defaultTimeZone())
    , m_locale(NSLocale::currentLocale())
{
}

std::string NSDateFormatter::stringFromDate(NSDate date) const
{
    icu::SimpleDateFormat* format = icudates::formatter(m_dateFormat, m_locale.localeIdentifier(), m_timeZone.name());
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(std::floor(icudates::toUDate(date.timeIntervalSince1970())), out);
    return icudates::toUtf8(out);
}

std::optional<NSDate> NSDateFormatter::dateFromString(const std::string& text) const
{
    icu::SimpleDateFormat* format = icudates::formatter(m_dateFormat, m_locale.localeIdentifier(), m_timeZone.name());
    if (!format || text.empty())
        return std::nullopt;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    double udate = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return NSDate::dateWithTimeIntervalSince1970(udate / 1000.0);
}

}
