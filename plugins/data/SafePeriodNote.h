#pragma once

#include "Library/CalendarLib/PropertyReflection.h"
#include "Library/CalendarLib/RecordFields.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class SqliteDatabaseQueue;

// One day's note of the safe-period plug-in: body temperature, weight,
// moods, intercourse, a free text and a tag. The notes live in a file of
// their own, "safeperiod.sqlite" in Caches, reached through the connection
// pool; they are neither synchronised nor uploaded. The file and its table
// are made on first use when missing, so a note is never dropped for want of
// them.
class SafePeriodNote {
public:
    static constexpr const char* kDatabaseFile = "safeperiod.sqlite";
    // The table is named after the class.
    static constexpr const char* kTable = "SafePeriodNote";

    // The day the note belongs to; now for a new note.
    OptionalDate time { NSDate::date() };
    std::int32_t tag { 0 };
    // Degrees Celsius.
    double temperature { 37.5 };
    // Kilograms.
    double weight { 48 };
    // The chosen mood codes of "p", "s", "e", "c" joined by ":".
    OptionalText mood { std::string() };
    bool hadML { false };
    OptionalText note { std::string() };
    // Row id; 0 until the note is stored.
    std::int64_t Id { 0 };

    static const PropertyTable<SafePeriodNote>& properties();

    // Each answers the statement's success; NO when the file cannot be had.
    // A successful insert gives the note its new row id.
    bool insert();
    bool update() const;
    // Updates the note's row when it has one, else inserts.
    bool save();

    // The note of that row, or nullptr.
    static std::shared_ptr<SafePeriodNote> objectWithId(std::int64_t noteId);
    // The notes with from <= time < to, in the database's order.
    static std::vector<std::shared_ptr<SafePeriodNote>> notesFromDate(NSDate from, NSDate toDate);
    // Deletes every note when `clean` is set (the sign-out passes YES) and
    // answers the delete's success; YES when nothing was asked.
    static bool cleanAll(bool clean);

    // Path of the file in Caches.
    static std::string databasePath();

private:
    // The pooled queue of the file, making the file with its table first
    // when it is missing; nullptr when that fails.
    static std::shared_ptr<SqliteDatabaseQueue> connection();
};

}
