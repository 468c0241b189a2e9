/*
 * Pairs the text name of each record field with a pointer to that member, so that generic code can
 * fill a festival pack, a festival day or a description by name. Callers share one constant table
 * per record type. A field added to a record stays out of reach of such filling until it gets an
 * entry here.
 */
#include "Library/CalendarLib/FestivalRecords.h"

namespace daymark {

const PropertyTable<FestivalCategory>& FestivalCategory::properties()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language runs this initialisation once even when threads race.
    static const PropertyTable<FestivalCategory> table {
        property("ID", &FestivalCategory::ID),
        property("created", &FestivalCategory::created),
        property("modified", &FestivalCategory::modified),
        property("name", &FestivalCategory::name),
        property("databaseName", &FestivalCategory::databaseName),
        property("url", &FestivalCategory::url),
        property("version", &FestivalCategory::version),
        property("label", &FestivalCategory::label),
        property("showInCalendar", &FestivalCategory::showInCalendar),
        property("color", &FestivalCategory::color),
        property("iconUrl", &FestivalCategory::iconUrl),
        property("iconRsid", &FestivalCategory::iconRsid),
    };
    return table;
}

const PropertyTable<FestivalItem>& FestivalItem::properties()
{
    static const PropertyTable<FestivalItem> table {
        property("ID", &FestivalItem::ID),
        property("name", &FestivalItem::name),
        property("time", &FestivalItem::time),
        property("cat_id", &FestivalItem::cat_id),
        property("desc_id", &FestivalItem::desc_id),
    };
    return table;
}

const PropertyTable<FestivalDetail>& FestivalDetail::properties()
{
    static const PropertyTable<FestivalDetail> table {
        property("ID", &FestivalDetail::ID),
        property("desc", &FestivalDetail::desc),
        property("url", &FestivalDetail::url),
    };
    return table;
}

}
