#pragma once

#include "Library/CalendarLib/PropertyReflection.h"
#include "Library/CalendarLib/RecordFields.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace daymark {

// The records of festival packs, filled from registry rows, pack rows and
// catalogue entries by their declared properties. Ids are kept in 64 bits
// in memory.

// One festival pack, offered (a catalogue entry) or installed (a row of
// the registry).
class FestivalCategory {
public:
    // Id of the registry row; 0 until installed.
    std::int64_t ID { 0 };
    OptionalDate created { NSDate::date() };
    OptionalDate modified { NSDate::date() };
    // The registry finds an installed pack by its name.
    OptionalText name;
    // File name of the pack's database in the Caches folder.
    OptionalText databaseName;
    OptionalText url;
    // Compared as text.
    OptionalText version;
    OptionalText label;
    bool showInCalendar { false };
    OptionalText color;
    OptionalText iconUrl;
    std::int32_t iconRsid { 0 };

    static const PropertyTable<FestivalCategory>& properties();
};

// One festival day of a pack (a row of its holiday table).
class FestivalItem {
public:
    std::int64_t ID { 0 };
    OptionalText name;
    OptionalDate time;
    // Id of the pack's registry row.
    std::int64_t cat_id { 0 };
    // Id of the festival's row in the pack's description table.
    std::int64_t desc_id { 0 };

    static const PropertyTable<FestivalItem>& properties();
};

// The description of a festival (a row of a pack's description table).
class FestivalDetail {
public:
    std::int64_t ID { 0 };
    OptionalText desc;
    // Address of a picture of the festival.
    OptionalText url;

    static const PropertyTable<FestivalDetail>& properties();
};

}
