/*
 * Names the successive states of one record's row by version ids and turns that knowledge into
 * text and back. An outgoing row goes through versionOfRow, which keeps the held id or makes a new
 * one; take adopts a version that came in, and learnBeside only adds to what is known. Deletions
 * become tombstones made from earlier versions. Whenever current is set it must be in known,
 * because the methods look it up with at(); so a version is learned before it becomes current, and
 * the parser refuses text that breaks this.
 */
#include "sync/RowVersions.h"

#include <charconv>

namespace daymark {

namespace {

std::string hex(std::uint64_t value)
{
    char text[17] = {};
    // A 64-bit value needs at most 16 hex digits, so the conversion cannot run out of room and its
    // error can be ignored. There are no leading zeros: 255 gives "ff".
    auto [end, error] = std::to_chars(text, text + 16, value, 16);
    (void)error;
    return std::string(text, end);
}

std::string textOfId(const VersionId& id)
{
    return hex(id.clock) + '.' + hex(id.nonce);
}

std::optional<std::uint64_t> hexOf(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must be used up: "1g" stops at the g and is refused, as is a number beyond 64
    // bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<VersionId> idOfText(std::string_view text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    // The split is at the first dot, so "3.ff" gives clock 3 and nonce 255, while a second dot
    // lands in the nonce part and makes hexOf refuse it.
    std::optional<std::uint64_t> clock = hexOf(text.substr(0, dot));
    std::optional<std::uint64_t> nonce = hexOf(text.substr(dot + 1));
    if (!clock || !nonce)
        return std::nullopt;
    return VersionId { *clock, *nonce };
}

// The words of a line, split at single spaces.
std::vector<std::string_view> wordsOfLine(std::string_view line)
{
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        words.push_back(line.substr(0, space));
        if (space == std::string_view::npos)
            break;
        line.remove_prefix(space + 1);
    }
    return words;
}

}

// Forgets the known versions too, since otherwise a version of the earlier record could become a
// parent of the new one's.
void RowVersions::forRecord(const std::string& rowUuid)
{
    if (uuid == rowUuid)
        return;
    *this = RowVersions();
    uuid = rowUuid;
}

// The returned reference points into known and dies when forRecord starts over, so copy it to keep
// it.
const Version& RowVersions::versionOfRow(const std::string& rowUuid, std::uint64_t rowFingerprint,
    std::int64_t rowModified, bool savedHere, std::uint64_t salt)
{
    forRecord(rowUuid);
    // The row is as it was when it came to hold its version; a row in step
    // whose time alone moved (the sync wrote it again) still holds it.
    if (current && !known.versions().at(*current).tombstone && rowFingerprint == fingerprint
        && (rowModified == modified || !savedHere)) {
        // With an equal fingerprint, a kept time of 100 and a row time of 200, a row not saved
        // here keeps its version and only the time becomes 200; a row saved here falls through to
        // a new version.
        modified = rowModified;
        return known.versions().at(*current);
    }
    std::set<VersionId> from;
    std::string made = uuid + '|' + hex(rowFingerprint);
    // A held tombstone also ends up here, so a row that exists again gets a version made from its
    // deletion.
    if (current) {
        from.insert(*current);
        made += '|' + textOfId(*current);
    }
    // A save's id is its own, typing a text the record held before
    // included; the content's id is the same wherever the content is met.
    const std::uint64_t nonce
        = fingerprintOf(savedHere ? "save|" + hex(salt) + '|' + std::to_string(rowModified) + '|' + made
                                  : "content|" + made);
    const Version version = known.madeFrom(from, nonce, false);
    known.learn(version);
    current = version.id;
    fingerprint = rowFingerprint;
    modified = rowModified;
    return known.versions().at(*current);
}

std::optional<Version> RowVersions::deletedHere(std::uint64_t salt)
{
    // With the salt in the nonce, this deletion gets an id of its own; deletedUnder leaves the
    // salt out so that devices agree.
    return deleted("deleted here|" + hex(salt) + '|');
}

std::optional<Version> RowVersions::deletedUnder(bool savedHere)
{
    if (!current)
        return std::nullopt;
    const Version& held = known.versions().at(*current);
    if (held.tombstone || !savedHere)
        return deleted("deleted|");
    // The versions the save was made from directly: those of its history
    // that no other of them was made from (none for a row's first save,
    // which no item held before it: the deletion saw none of it).
    std::set<VersionId> parents = held.history;
    // If C was made from B and B from A, a history of A, B and C loses A and B and leaves C; two
    // branches that were merged both stay. The erasing is done on the copy, so the loop over the
    // history stays valid.
    for (const VersionId& id : held.history) {
        if (auto before = known.versions().find(id); before != known.versions().end()) {
            for (const VersionId& older : before->second.history)
                parents.erase(older);
        }
    }
    // Named as every device that held those versions names it.
    std::string by = "deleted|" + uuid;
    // With one parent this is the very text that deleted("deleted|") builds on a device whose row
    // still holds that parent, so both get the same nonce.
    for (const VersionId& parent : parents)
        by += '|' + textOfId(parent);
    const Version tombstone = known.madeFrom(parents, fingerprintOf(by), true);
    known.learn(tombstone);
    return tombstone;
}

std::optional<Version> RowVersions::deleted(const std::string& by)
{
    if (!current)
        return std::nullopt;
    const Version& held = known.versions().at(*current);
    // Deleting twice gives the same tombstone again, never one made from another.
    if (held.tombstone)
        return held;
    const Version tombstone
        = known.madeFrom({ *current }, fingerprintOf(by + uuid + '|' + textOfId(*current)), true);
    known.learn(tombstone);
    current = tombstone.id;
    return tombstone;
}

void RowVersions::take(
    const std::string& rowUuid, const Version& version, std::uint64_t rowFingerprint, std::int64_t rowModified)
{
    // Must come before learn, because starting over would wipe the version just learned.
    forRecord(rowUuid);
    known.learn(version);
    current = version.id;
    fingerprint = rowFingerprint;
    modified = rowModified;
}

void RowVersions::learnBeside(const std::string& rowUuid, const Version& version)
{
    forRecord(rowUuid);
    known.learn(version);
}

Version RowVersions::versionOfContent(const std::string& rowUuid, std::uint64_t contentFingerprint) const
{
    std::set<VersionId> from;
    std::string made = rowUuid + '|' + hex(contentFingerprint);
    if (current && uuid == rowUuid) {
        from.insert(*current);
        made += '|' + textOfId(*current);
    }
    const KnownVersions none;
    // Nothing is learned or made current here. For another record an empty set stands in for
    // known, and the nonce text matches the one versionOfRow builds for a row not saved here.
    return (uuid == rowUuid ? known : none).madeFrom(from, fingerprintOf("content|" + made), false);
}

std::string textOfRowVersions(const RowVersions& versions)
{
    // Line one is the uuid, line two "-" or the held id, fingerprint and time, such as "3.ff 1a
    // 1700" for fingerprint 26 and time 1700. Each further line is a version: its id, t for a
    // tombstone or v, then its history.
    std::string text = versions.uuid + '\n';
    if (versions.current)
        text += textOfId(*versions.current) + ' ' + hex(versions.fingerprint) + ' ' + std::to_string(versions.modified);
    else
        text += '-';
    for (const auto& [id, version] : versions.known.versions()) {
        text += '\n' + textOfId(id) + (version.tombstone ? " t" : " v");
        for (const VersionId& before : version.history)
            text += ' ' + textOfId(before);
    }
    return text;
}

std::optional<RowVersions> rowVersionsOfText(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    if (lines.size() < 2)
        return std::nullopt;
    RowVersions versions;
    versions.uuid = std::string(lines[0]);
    // The versions are read before line two, whose id is checked against them. A single bad line,
    // even the empty one after a trailing newline, refuses the whole text.
    for (std::size_t at = 2; at < lines.size(); ++at) {
        const std::vector<std::string_view> words = wordsOfLine(lines[at]);
        if (words.size() < 2 || (words[1] != "t" && words[1] != "v"))
            return std::nullopt;
        Version version;
        std::optional<VersionId> id = idOfText(words[0]);
        if (!id)
            return std::nullopt;
        version.id = *id;
        version.tombstone = words[1] == "t";
        for (std::size_t w = 2; w < words.size(); ++w) {
            std::optional<VersionId> before = idOfText(words[w]);
            if (!before)
                return std::nullopt;
            version.history.insert(*before);
        }
        versions.known.learn(version);
    }
    if (lines[1] != "-") {
        const std::vector<std::string_view> words = wordsOfLine(lines[1]);
        if (words.size() != 3)
            return std::nullopt;
        std::optional<VersionId> current = idOfText(words[0]);
        std::optional<std::uint64_t> fingerprint = hexOf(words[1]);
        std::int64_t modified = 0;
        auto [end, error] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), modified);
        // An id missing from the versions read is refused here, as the at() lookups in the other
        // methods would throw on it.
        if (!current || !fingerprint || error != std::errc() || end != words[2].data() + words[2].size()
            || !versions.known.knows(*current))
            return std::nullopt;
        versions.current = current;
        versions.fingerprint = *fingerprint;
        versions.modified = modified;
    }
    return versions;
}

}
