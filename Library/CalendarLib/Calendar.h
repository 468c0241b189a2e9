#pragma once

#include "Library/CalendarLib/RecordFields.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace daymark {

// One row of the calendar table. A plain value: the row conversion builds
// it, the store writes it back.
class Calendar {
public:
    // The user's right on a calendar (and on its schedules).
    enum AccessType : std::int32_t { kAccessView = 0, kAccessViewOnly = 1, kAccessModify = 2, kAccessOwner = 3 };

    std::uint64_t ID { 0 };
    OptionalText syncState;
    OptionalDate created { NSDate() };
    OptionalDate modified { NSDate() };
    std::uint64_t ownerId { 0 };
    OptionalText title;
    OptionalText location;
    OptionalText description;
    // A time zone name; the default calendar gets the device zone's.
    OptionalText timezone;

    bool isPrimary() const { return m_primary; }
    void setPrimary(bool primary) { m_primary = primary; }
    bool isPublic() const { return m_public; }
    void setPublic(bool isPublic) { m_public = isPublic; }
    bool isPubStatusOnly() const { return m_pubStatusOnly; }
    void setPubStatusOnly(bool statusOnly) { m_pubStatusOnly = statusOnly; }
    bool isSearchable() const { return m_searchable; }
    void setSearchable(bool searchable) { m_searchable = searchable; }

    // Where the calendar's data comes from; "google" marks a calendar bound
    // to the user's Google account.
    OptionalText dataDomain;
    // Kind code carried to and from the server; 0 for the store's own.
    std::int32_t calendarType { 0 };
    OptionalText uuid;
    std::int32_t accessType { 0 };
    // The calendar's schedules are shown in the views.
    bool display { false };
    void setDisplay(bool shown) { display = shown; }
    // "#" and hexadecimal digits; empty for the calendar the store creates.
    OptionalText color;

private:
    bool m_primary { false };
    bool m_public { false };
    bool m_pubStatusOnly { false };
    bool m_searchable { false };
};

using CalendarList = std::vector<std::shared_ptr<Calendar>>;

// A calendar of the previous database format; only the old-format row
// conversion makes it.
class OldCalendar {
public:
    std::uint64_t ID { 0 };
    OptionalText title;
    OptionalText description;
    OptionalText imageName;

    bool isPublic() const { return m_public; }
    void setPublic(bool isPublic) { m_public = isPublic; }

private:
    bool m_public { true };
};

}
