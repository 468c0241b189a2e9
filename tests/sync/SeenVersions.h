#pragma once

// Readers of the versions the sync sources carry, the test's own: the item
// cache's text of a row's versions and the fields of an item's message that
// carry its version. What the code under test writes is checked against
// these, never read back through its own readers.

#include "platform/foundation/SqliteDatabase.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark::test {

// The id of a version as the sources carry it: its clock and nonce. The
// test reads them with readers of its own (the item cache's text, the
// message's fields), never the code's.
using SeenId = std::pair<std::uint64_t, std::uint64_t>;

inline std::string textOf(const SeenId& id)
{
    char text[40];
    std::snprintf(text, sizeof text, "%llx.%llx", static_cast<unsigned long long>(id.first),
        static_cast<unsigned long long>(id.second));
    return text;
}

// A version as an item cache's entry of a row lists it.
struct SeenVersion {
    bool tombstone { false };
    std::set<SeenId> history;
};

// An item cache's entry of a row's versions: the uuid of the record it was
// kept for, the version the row holds, and every version known. Its text:
// the uuid; "<id> <fingerprint> <modified>" or "-"; then a line a version,
// "<id> t|v <id of each version it was made from>...", ids being
// "<clock>.<nonce>" in hexadecimal.
struct SeenRowVersions {
    std::string uuid;
    std::optional<SeenId> current;
    std::map<SeenId, SeenVersion> known;
};

inline std::optional<SeenId> seenIdOfText(const std::string& text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long clock = std::strtoull(text.c_str(), &end, 16);
    if (end != text.c_str() + dot)
        return std::nullopt;
    const unsigned long long nonce = std::strtoull(text.c_str() + dot + 1, &end, 16);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return SeenId { clock, nonce };
}

inline std::optional<SeenRowVersions> seenRowVersionsOfText(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    SeenRowVersions result;
    if (!std::getline(lines, result.uuid) || !std::getline(lines, line))
        return std::nullopt;
    if (line != "-") {
        std::istringstream words(line);
        std::string id;
        words >> id;
        result.current = seenIdOfText(id);
        if (!result.current)
            return std::nullopt;
    }
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string id, kind, before;
        words >> id >> kind;
        std::optional<SeenId> seen = seenIdOfText(id);
        if (!seen || (kind != "t" && kind != "v"))
            return std::nullopt;
        SeenVersion& version = result.known[*seen];
        version.tombstone = kind == "t";
        while (words >> before) {
            std::optional<SeenId> from = seenIdOfText(before);
            if (!from)
                return std::nullopt;
            version.history.insert(*from);
        }
    }
    return result;
}

// The version an item's message carries: field 4004, two little-endian
// 64-bit words (clock, nonce), in a length-delimited field; and field 4005,
// the ids it was made from, pairs of such words. Read from the protobuf
// wire format itself; none when the message carries no id.
inline std::optional<std::pair<SeenId, std::set<SeenId>>> seenVersionOfMessage(const std::string& bytes)
{
    std::size_t at = 0;
    auto varint = [&](std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            value |= std::uint64_t { byte & 0x7fu } << shift;
            if (!(byte & 0x80u))
                return true;
        }
        return false;
    };
    auto words = [](std::string_view field) {
        std::vector<std::uint64_t> result;
        for (std::size_t k = 0; k + 8 <= field.size(); k += 8) {
            std::uint64_t word = 0;
            for (int b = 7; b >= 0; --b)
                word = (word << 8) | static_cast<unsigned char>(field[k + static_cast<std::size_t>(b)]);
            result.push_back(word);
        }
        return result;
    };
    std::optional<SeenId> id;
    std::set<SeenId> history;
    while (at < bytes.size()) {
        std::uint64_t tag = 0, length = 0;
        if (!varint(tag))
            return std::nullopt;
        switch (tag & 7) {
        case 0:
            if (!varint(length))
                return std::nullopt;
            length = 0;
            break;
        case 1:
            length = 8;
            break;
        case 5:
            length = 4;
            break;
        case 2:
            if (!varint(length))
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
        if (length > bytes.size() - at)
            return std::nullopt;
        const std::string_view field(bytes.data() + at, length);
        at += length;
        if ((tag & 7) != 2)
            continue;
        if (tag >> 3 == 4004) {
            const std::vector<std::uint64_t> pair = words(field);
            if (pair.size() == 2 && field.size() == 16)
                id = SeenId { pair[0], pair[1] };
        } else if (tag >> 3 == 4005) {
            const std::vector<std::uint64_t> ids = words(field);
            for (std::size_t k = 0; k + 1 < ids.size(); k += 2)
                history.insert(SeenId { ids[k], ids[k + 1] });
        }
    }
    if (!id)
        return std::nullopt;
    return std::make_pair(*id, history);
}

// The item cache's entry under that key in a source's table, read from the
// cache's file in that caches folder with plain SQL ("" when there is none).
inline std::string itemCacheEntry(const std::string& cachesPath, const std::string& table, const std::string& key)
{
    const std::string path = cachesPath + "/signatures.sql";
    if (!std::filesystem::exists(path))
        return "";
    SqliteDatabase cache(path);
    if (!cache.open(SqliteDatabase::OpenMode::ReadOnly))
        return "";
    auto rows = cache.executeQuery("SELECT modified FROM " + table + " WHERE id = ?", { key });
    return rows.next() ? rows.stringForColumn("modified") : "";
}

// A message with a version appended: field 4004 holding the id, field 4005
// the ids it was made from, each id two little-endian 64-bit words.
inline std::string withSeenVersion(std::string message, const SeenId& id, const std::set<SeenId>& history)
{
    auto varint = [&](std::uint64_t value) {
        while (value >= 0x80) {
            message += static_cast<char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        message += static_cast<char>(value);
    };
    auto words = [&](std::uint64_t field, const std::vector<std::uint64_t>& values) {
        varint(field << 3 | 2);
        varint(values.size() * 8);
        for (std::uint64_t value : values) {
            for (int b = 0; b < 8; ++b)
                message += static_cast<char>((value >> (8 * b)) & 0xff);
        }
    };
    words(4004, { id.first, id.second });
    std::vector<std::uint64_t> before;
    for (const SeenId& each : history) {
        before.push_back(each.first);
        before.push_back(each.second);
    }
    if (!before.empty())
        words(4005, before);
    return message;
}

// Another device's version, given the item cache's text of the versions of
// the row it meets: beside a save made here from the row's version (made
// from it too, `fromTheRow`), or beside the row's version itself (made from
// what that was made from). Its nonce is the lowest there is (`first`) or
// the highest, so that it orders before or after every version of its
// clock and a test knows which the versions choose. None when the text
// tells no version the row holds.
inline std::optional<std::pair<SeenId, std::set<SeenId>>> versionBeside(
    const std::string& cacheText, bool fromTheRow, bool first)
{
    std::optional<SeenRowVersions> row = seenRowVersionsOfText(cacheText);
    if (!row || !row->current)
        return std::nullopt;
    std::set<SeenId> before;
    if (auto known = row->known.find(*row->current); known != row->known.end())
        before = known->second.history;
    std::uint64_t clock = row->current->first;
    if (fromTheRow) {
        before.insert(*row->current);
        ++clock;
    }
    return std::make_pair(SeenId { clock, first ? 0 : ~std::uint64_t { 0 } }, before);
}

}
