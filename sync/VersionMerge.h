#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// The id of one version of a record: one save on one device, never its
// content (typing a title again, even one the record held before, makes a
// new version). `clock` is one more than the highest clock of the versions
// it was made from, so a version saved after another was seen orders after
// it; `nonce` is drawn by the saving device, so that two saves never share
// an id.
struct VersionId {
    std::uint64_t clock { 0 };
    std::uint64_t nonce { 0 };

    auto operator<=>(const VersionId&) const = default;
};

// One version of a record: its id, every version it was made from (directly
// or through others: its history), and whether it is a deletion (a
// tombstone made from the versions the deleting device held).
struct Version {
    VersionId id;
    std::set<VersionId> history;
    bool tombstone { false };

    bool operator==(const Version&) const = default;
};

// What a device holds of a record: the version that is the record, and
// each other version the user still has to see beside it, as a conflict
// copy (in id order). No record when the record is gone.
struct Holding {
    std::optional<VersionId> record;
    std::vector<VersionId> copies;

    bool operator==(const Holding&) const = default;
};

// The versions of one record a device knows. Learning is a union: in any
// order and grouping, the same versions learned give the same knowledge,
// and learning a version twice changes nothing.
class KnownVersions {
public:
    // Learns one version; a second arrival of an id adds what it names
    // beside what was known (ids are never reused, so the two agree).
    void learn(const Version& version);
    // Learns every version another device knows.
    void learn(const KnownVersions& other);

    const std::map<VersionId, Version>& versions() const { return m_versions; }
    bool knows(const VersionId& id) const { return m_versions.count(id) != 0; }

    // The versions no known version was made from, directly or through
    // others, tombstones among them, in id order.
    std::vector<VersionId> live() const;

    // A new version made from `from` (versions this device knows): its
    // clock follows theirs, its history is theirs and them.
    Version madeFrom(const std::set<VersionId>& from, std::uint64_t nonce, bool tombstone) const;

    bool operator==(const KnownVersions&) const = default;

private:
    std::map<VersionId, Version> m_versions;
};

// What a device holds, given the versions it knows; the same function on
// every device, so devices that know the same versions hold the same:
// - every live version that is not a tombstone is held exactly once, and
//   no other (a tombstone removes only what it was made from: an edit made
//   after it or beside it survives, and the record comes back with it);
// - of those, the one with the highest id is the record (the latest save,
//   by clock, then by nonce), each other is its conflict copy;
// - a record whose live versions are all tombstones is gone.
Holding merge(const KnownVersions& known);

// How a device's rows of one record move from what it held to what it holds
// after learning more: one change per row, each serving one clause of the
// rule above.
enum class RowChange {
    // The row's version is still held where it was.
    Keep,
    // The record row takes another version: the one it held is no longer
    // live, or is now a copy, and the record is the highest live version.
    TakeVersion,
    // The record row comes back holding a live version: an edit beside or
    // after a deletion outlives it.
    Restore,
    // The record row goes: its live versions are all tombstones.
    Remove,
    // A copy row is made for a live version that is not the record.
    AddCopy,
    // A copy row goes: its version is no longer live, or is the record now.
    RemoveCopy,
};

const char* nameOfChange(RowChange change);

// One row's change: the record row (no `copyOf`) or the copy row of a
// version, and the version it holds afterwards (none for a row that goes).
struct RowStep {
    RowChange change { RowChange::Keep };
    std::optional<VersionId> copyOf;
    std::optional<VersionId> holds;

    bool operator==(const RowStep&) const = default;
};

// The row changes that take the rows of `before` to those of `after`: the
// record row first, then the copies in id order.
std::vector<RowStep> rowSteps(const Holding& before, const Holding& after);

// The fields of an item's message that carry its version, numbers no
// record declares, so that every reader skips them and the record's own
// fields stay as they are: the id (its clock and nonce, two little-endian
// 64-bit words) and the history (each version it was made from, as such a
// pair). A deletion travels as a Delete, which carries no message.
inline constexpr std::uint64_t kVersionIdField = 4004;
inline constexpr std::uint64_t kVersionHistoryField = 4005;

// Appends the version's id and history to a message.
void appendVersion(std::string& message, const Version& version);
// The version a message carries; none when it carries no id, or its
// fields cannot be walked.
std::optional<Version> versionOfMessage(std::string_view message);

// The message without the fields of its version (the message as it is
// when its fields cannot be walked).
std::string withoutVersion(std::string_view message);

// A 64-bit fingerprint of bytes (FNV-1a): the same in every process and
// build, since item caches keep it from one sync to the next.
std::uint64_t fingerprintOf(std::string_view bytes);

// A name-based uuid made from the text: the same on every device.
std::string nameBasedUuid(std::string_view name);

// The uuid of the conflict copy of a version of the record with that uuid:
// the same on every device, always keyed by the record itself (a copy of a
// version that was a copy before is still keyed by the record).
std::string copyUuidOf(const std::string& recordUuid, const VersionId& version);

}
