#pragma once

#include "sync/VersionMerge.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// What a device keeps of one row's versions, beside the row: the uuid of
// the record it was kept for, the version the row holds (with the
// fingerprint of the row's content and its modified time when it came to
// hold it), and every version of the record the device knows. A row that
// no longer matches the fingerprint and time kept was saved again since.
struct RowVersions {
    std::string uuid;
    std::optional<VersionId> current;
    std::uint64_t fingerprint { 0 };
    std::int64_t modified { 0 };
    KnownVersions known;

    bool operator==(const RowVersions&) const = default;

    // The version the row holds as it goes out, learned: the one kept while
    // the row is as it was; else, for a row saved here since (`savedHere`),
    // a new version made from the one it held, its nonce drawn from the
    // device's `salt` and the save itself (so that a session cut short
    // before its learning was kept makes the same id again); else, for a row
    // the sync wrote whose learning was lost, or one written before versions
    // were kept, a version of the content, the same on every device.
    const Version& versionOfRow(
        const std::string& rowUuid, std::uint64_t rowFingerprint, std::int64_t rowModified, bool savedHere,
        std::uint64_t salt);
    // The row was deleted here: a tombstone made from the version it held,
    // learned; none when the row never held a version this device knew of.
    std::optional<Version> deletedHere(std::uint64_t salt);
    // The row took the version (its content now has that fingerprint and
    // time).
    void take(const std::string& rowUuid, const Version& version, std::uint64_t rowFingerprint,
        std::int64_t rowModified);
    // The version is known beside the row's own.
    void learnBeside(const std::string& rowUuid, const Version& version);
    // The record's item on the server went (a Delete): a tombstone made from
    // the version the item held, the same on every device that held it:
    // the version the row holds, or, while the row holds a save of this
    // device that the item never held (`savedHere`), the versions that save
    // was made from, learned beside the row's own, which the row keeps.
    std::optional<Version> deletedUnder(bool savedHere);

    // The version of a message without one (an item of a client that keeps
    // no versions): made from the version the row held, if any, its nonce
    // the content's, so that every round and every device that meets the
    // same content from the same version names it alike.
    Version versionOfContent(const std::string& rowUuid, std::uint64_t contentFingerprint) const;

private:
    // Starts over when the row now stands for another record.
    void forRecord(const std::string& rowUuid);
    // A tombstone made from the version the row held, its nonce drawn from
    // `by` and that version.
    std::optional<Version> deleted(const std::string& by);
};

// The text the item cache keeps, and back; none for text that is not such.
std::string textOfRowVersions(const RowVersions& versions);
std::optional<RowVersions> rowVersionsOfText(std::string_view text);

}
