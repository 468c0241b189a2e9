#include "platform/foundation/NSDateFormatter.h"

#include "platform/foundation/IcuDates.h"

#include <cmath>
#include <iterator>

namespace daymark {

namespace {

// The instant of the whole text, or nullopt when any of it does not match.
std::optional<double> parseWhole(const std::string& pattern, const std::string& locale, const icu::UnicodeString& text, const std::string& zoneName)
{
    icu::SimpleDateFormat* format = icudates::formatter(pattern, locale, zoneName);
    if (!format)
        return std::nullopt;
    icu::ParsePosition position(0);
    double udate = format->parse(text, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length())
        return std::nullopt;
    return udate;
}

}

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
    if (text.empty())
        return std::nullopt;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    if (auto udate = parseWhole(m_dateFormat, m_locale.localeIdentifier(), input, m_timeZone.name()))
        return NSDate::dateWithTimeIntervalSince1970(*udate / 1000.0);
    // The strict parse also refuses a wall time that the zone skips (a day
    // whose midnight falls in a daylight-saving gap). Such a text is still
    // a valid date: read its fields in GMT, which has no gaps, and build
    // them in the zone the way the calendar does, moving on by the gap.
    auto inGmt = parseWhole(m_dateFormat, m_locale.localeIdentifier(), input, "GMT");
    if (!inGmt)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar& gmt = icudates::calendar(icudates::CalendarKind::Gregorian, "GMT");
    gmt.setTime(*inGmt, status);
    int32_t fields[] = { gmt.get(UCAL_EXTENDED_YEAR, status), gmt.get(UCAL_MONTH, status), gmt.get(UCAL_DATE, status),
        gmt.get(UCAL_HOUR_OF_DAY, status), gmt.get(UCAL_MINUTE, status), gmt.get(UCAL_SECOND, status), gmt.get(UCAL_MILLISECOND, status) };
    icu::Calendar& local = icudates::calendar(icudates::CalendarKind::Gregorian, m_timeZone.name());
    const UCalendarDateFields names[] = { UCAL_EXTENDED_YEAR, UCAL_MONTH, UCAL_DATE, UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND };
    for (size_t i = 0; i < std::size(names); ++i)
        local.set(names[i], fields[i]);
    double udate = local.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return NSDate::dateWithTimeIntervalSince1970(udate / 1000.0);
}

}
