#pragma once

#include "Library/CalendarLib/RecordFields.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace daymark {

// The notes store's records: a note (a row of the note table) and the note
// and folder of the previous format.

// A short to-do item. A finish time or deadline of exactly 1970-01-01
// 00:00:00 UTC means "not finished" / "no deadline".
class Note {
public:
    std::uint64_t ID { 0 };
    std::uint64_t ownerId { 0 };
    OptionalDate created;
    OptionalDate modified;
    // "N", "U", "D", "O" or none (in step).
    OptionalText syncState;
    OptionalText title;
    // 0 open, 1 done.
    std::int32_t state { 0 };
    // 1 important, 0 normal.
    std::int32_t priority { 0 };
    OptionalDate finishTime { NSDate() };
    OptionalDate deadline { NSDate() };
    OptionalText tags;
    // The folder a note of the previous format lived in.
    std::uint64_t folderId { 0 };
    std::int32_t seq { 0 };
    OptionalText uuid;

    // The natural order of note lists: by deadline (notes without one
    // last), then higher priority first, then the later change first.
    NSComparisonResult compare(const Note& other) const;
    bool hasDeadline() const;
};

using NoteList = std::vector<std::shared_ptr<Note>>;

// A note of the previous format: "tags::content" in one text.
class OldNote {
public:
    std::uint64_t ID { 0 };
    OptionalText tags;
    OptionalText content;
    std::uint64_t folderId { 0 };
    std::int32_t orderId { 0 };
    OptionalDate created;
};

// A note folder of the previous format, as the notes store reads it from
// its note_folder table. The password is a secret of the user's.
class OldNoteFolder {
public:
    std::uint64_t ID { 0 };
    std::int32_t orderId { 0 };
    OptionalText title;
    OptionalText password;
    OptionalText icon;
    OptionalDate created;
    // Number of notes, filled by the notes store after the conversion.
    std::int32_t count { 0 };
};

}
