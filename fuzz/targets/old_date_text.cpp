// Rows of the old store's schedules and notes, whose dates are texts, as
// the upgrade reads them. The input's parts fill the text columns.
#include "fuzz/FuzzTarget.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "platform/foundation/Value.h"

DAYMARK_FUZZ_TARGET(old_date_text)
{
    using namespace daymark;
    auto parts = fuzz::partsOf(fuzz::textOf(data, size), 6);
    static const char* const columns[] = { "sdate", "edate", "type", "note", "dow", "dom" };
    ValueDictionary row { { "sid", Value(std::int64_t { 1 }) }, { "allday", Value(std::int64_t { 0 }) } };
    for (std::size_t i = 0; i < parts.size(); ++i)
        row[columns[i]] = Value(std::string(parts[i]));
    (void)SimpleODBCConverter::createOldSchedule(Value(row));
    ValueDictionary note { { "id", Value(std::int64_t { 1 }) }, { "note", Value(std::string(fuzz::textOf(data, size))) } };
    (void)SimpleODBCConverter::createOldNote(Value(note));
}
