/*
 * Decides which versions of a record survive when several devices changed it, and what that means
 * for the rows. KnownVersions gathers versions with their histories; merge picks the record and
 * its conflict copies from those that nothing else was made from, and rowSteps turns the
 * difference between two such results into row changes. The outcome depends on the set of versions
 * learned, not on their order. The remaining functions carry versions inside messages, strip them
 * out again and derive repeatable uuids for copies.
 */
#include "sync/VersionMerge.h"

#include "sync/MessageFields.h"

#include <algorithm>
#include <charconv>

namespace daymark {

void KnownVersions::learn(const Version& version)
{
    // try_emplace leaves an entry that is already there untouched, so a repeated id falls through
    // to the union below.
    auto [known, added] = m_versions.try_emplace(version.id, version);
    if (added)
        return;
    // Ids are never reused, so both arrivals name the same history; a
    // union keeps learning order-free even where one was cut short.
    known->second.history.insert(version.history.begin(), version.history.end());
    // Once one arrival says tombstone, the version stays one, whichever came first.
    known->second.tombstone = known->second.tombstone || version.tombstone;
}

void KnownVersions::learn(const KnownVersions& other)
{
    for (const auto& [id, version] : other.m_versions)
        learn(version);
}

std::vector<VersionId> KnownVersions::live() const
{
    // Each version's history is whole (every version it was made from,
    // through others too), so one pass over the histories finds every
    // version something was made from, known or not.
    std::set<VersionId> madeFrom;
    for (const auto& [id, version] : m_versions)
        madeFrom.insert(version.history.begin(), version.history.end());
    std::vector<VersionId> result;
    for (const auto& [id, version] : m_versions) {
        // With A known, and B and C each made from A, A is in their histories and drops out; B and
        // C are both live, which is a conflict.
        if (!madeFrom.count(id))
            result.push_back(id);
    }
    return result;
}

// Only builds the version: it joins the known ones when the caller passes it to learn. Parents
// with clocks 3 and 5 give clock 6, so a version sorts above its parents; the nonce tells apart
// versions made elsewhere with the same clock.
Version KnownVersions::madeFrom(const std::set<VersionId>& from, std::uint64_t nonce, bool tombstone) const
{
    Version version;
    version.tombstone = tombstone;
    std::uint64_t clock = 0;
    for (const VersionId& parent : from) {
        version.history.insert(parent);
        clock = std::max(clock, parent.clock);
        // A parent that is not known still counts with its id and clock, but its own history
        // cannot be added.
        if (auto known = m_versions.find(parent); known != m_versions.end())
            version.history.insert(known->second.history.begin(), known->second.history.end());
    }
    version.id = VersionId { clock + 1, nonce };
    return version;
}

Holding merge(const KnownVersions& known)
{
    std::vector<VersionId> held;
    for (const VersionId& id : known.live()) {
        // Tombstones are dropped only after live() has used their histories: a deletion hides what
        // it was made from, while an edit made beside it survives.
        if (!known.versions().at(id).tombstone)
            held.push_back(id);
    }
    Holding holding;
    if (held.empty())
        return holding;
    // live() lists in id order: the last is the highest.
    holding.record = held.back();
    held.pop_back();
    holding.copies = std::move(held);
    return holding;
}

const char* nameOfChange(RowChange change)
{
    switch (change) {
    case RowChange::Keep:
        return "keep";
    case RowChange::TakeVersion:
        return "take version";
    case RowChange::Restore:
        return "restore";
    case RowChange::Remove:
        return "remove";
    case RowChange::AddCopy:
        return "add copy";
    case RowChange::RemoveCopy:
        return "remove copy";
    }
    return "?";
}

// If the record was A and is now B with A as a copy, the steps are TakeVersion for B, then AddCopy
// for A.
std::vector<RowStep> rowSteps(const Holding& before, const Holding& after)
{
    std::vector<RowStep> steps;
    // The record row, by whether it was there and is to be.
    if (before.record && after.record)
        steps.push_back({ *before.record == *after.record ? RowChange::Keep : RowChange::TakeVersion, std::nullopt,
            after.record });
    else if (after.record)
        steps.push_back({ RowChange::Restore, std::nullopt, after.record });
    else if (before.record)
        steps.push_back({ RowChange::Remove, std::nullopt, std::nullopt });
    // The copy rows, by the version each stands for.
    std::set<VersionId> copies(before.copies.begin(), before.copies.end());
    // The set names a copy present on both sides once, and puts the copy steps in id order.
    copies.insert(after.copies.begin(), after.copies.end());
    for (const VersionId& id : copies) {
        const bool was = std::find(before.copies.begin(), before.copies.end(), id) != before.copies.end();
        const bool is = std::find(after.copies.begin(), after.copies.end(), id) != after.copies.end();
        if (was && is)
            steps.push_back({ RowChange::Keep, id, id });
        else if (is)
            steps.push_back({ RowChange::AddCopy, id, id });
        else
            steps.push_back({ RowChange::RemoveCopy, id, std::nullopt });
    }
    return steps;
}

// The history is flattened into pairs, {2,7} and {3,9} becoming 2, 7, 3, 9. The tombstone flag is
// not written, so versionOfMessage cannot restore it.
void appendVersion(std::string& message, const Version& version)
{
    messagefields::appendWords(message, kVersionIdField, { version.id.clock, version.id.nonce });
    std::vector<std::uint64_t> history;
    for (const VersionId& before : version.history) {
        history.push_back(before.clock);
        history.push_back(before.nonce);
    }
    messagefields::appendWords(message, kVersionHistoryField, history);
}

std::optional<Version> versionOfMessage(std::string_view message)
{
    const std::vector<std::uint64_t> id = messagefields::wordsOf(message, kVersionIdField);
    if (id.size() != 2)
        return std::nullopt;
    Version version;
    version.id = VersionId { id[0], id[1] };
    const std::vector<std::uint64_t> history = messagefields::wordsOf(message, kVersionHistoryField);
    // Stepping by whole pairs ignores an odd word left at the end.
    for (std::size_t k = 0; k + 1 < history.size(); k += 2)
        version.history.insert(VersionId { history[k], history[k + 1] });
    return version;
}

std::string withoutVersion(std::string_view message)
{
    // The fields are walked by hand, to keep each field's own bytes.
    std::string kept;
    std::size_t at = 0;
    while (at < message.size()) {
        const std::size_t begin = at;
        std::uint64_t tag = 0;
        std::uint64_t length = 0;
        // Here and below, a message that cannot be walked to its end is returned whole, never half
        // stripped.
        if (!messagefields::readVarint(message, at, tag))
            return std::string(message);
        // The low three bits of the tag give the wire type, the rest the field number: tag 18 is
        // type 2, field 2.
        switch (tag & 7) {
        case messagefields::kWireVarint:
            if (!messagefields::readVarint(message, at, length))
                return std::string(message);
            // readVarint has already moved past the value, so nothing is left to skip.
            length = 0;
            break;
        case messagefields::kWireFixed64:
            length = 8;
            break;
        case messagefields::kWireFixed32:
            length = 4;
            break;
        case messagefields::kWireBytes:
            if (!messagefields::readVarint(message, at, length))
                return std::string(message);
            break;
        default:
            return std::string(message);
        }
        // Comparing with the bytes that remain avoids adding a huge length to the position, which
        // could wrap around.
        if (length > message.size() - at)
            return std::string(message);
        at += length;
        const std::uint64_t field = tag >> 3;
        if (field != kVersionIdField && field != kVersionHistoryField)
            kept.append(message.substr(begin, at - begin));
    }
    return kept;
}

std::uint64_t fingerprintOf(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        // Without the cast, bytes above 0x7F would be sign-extended where char is signed, and
        // devices would disagree on the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string nameBasedUuid(std::string_view name)
{
    // Two independent hashes of the name make the 128 bits, shaped as a
    // name-based uuid.
    const std::uint64_t high = fingerprintOf("conflict copy|" + std::string(name));
    const std::uint64_t low = fingerprintOf("copy of|" + std::string(name));
    std::uint8_t bytes[16];
    for (int k = 0; k < 8; ++k) {
        // Shifting fixes the byte order, lowest first, whatever the machine's own order.
        bytes[k] = static_cast<std::uint8_t>(high >> (8 * k));
        bytes[8 + k] = static_cast<std::uint8_t>(low >> (8 * k));
    }
    // Sets the version digit to 5 and, in byte 8, the two variant bits: 0xAB becomes 0x5B here,
    // and 0xFF becomes 0xBF there.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10)
            text += '-';
        text += digits[bytes[k] >> 4];
        text += digits[bytes[k] & 0x0F];
    }
    return text;
}

// The same record and version give the same uuid everywhere, so devices that resolve a conflict
// alike name the same copy.
std::string copyUuidOf(const std::string& recordUuid, const VersionId& version)
{
    // A 64-bit number needs at most 16 hex digits; to_chars writes no terminator, so the zeroed
    // 17th byte ends the string.
    char clock[17] = {};
    char nonce[17] = {};
    std::to_chars(clock, clock + 16, version.clock, 16);
    std::to_chars(nonce, nonce + 16, version.nonce, 16);
    return nameBasedUuid(recordUuid + "|" + clock + "." + nonce);
}

}
