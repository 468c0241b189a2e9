#pragma once

// The top-level fields of a protocol-buffer message as bytes: walking them,
// and appending fields of packed 64-bit words. The sync's items carry what
// no record declares (a version's id and history, an item's tag) in fields
// like these, which every reader of the message skips.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace daymark::messagefields {

inline constexpr std::uint64_t kWireVarint = 0;
inline constexpr std::uint64_t kWireFixed64 = 1;
inline constexpr std::uint64_t kWireBytes = 2;
inline constexpr std::uint64_t kWireFixed32 = 5;

inline void appendVarint(std::string& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

inline bool readVarint(std::string_view bytes, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Walks the top-level fields of a message, handing each field's number,
// wire type and payload to `visit`; false when the fields cannot be walked.
template<typename Visit>
bool walkFields(std::string_view bytes, Visit&& visit)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint64_t tag = 0;
        if (!readVarint(bytes, at, tag))
            return false;
        std::uint64_t length = 0;
        switch (tag & 7) {
        case kWireVarint:
            if (!readVarint(bytes, at, length))
                return false;
            continue;
        case kWireFixed64:
            length = 8;
            break;
        case kWireFixed32:
            length = 4;
            break;
        case kWireBytes:
            if (!readVarint(bytes, at, length))
                return false;
            break;
        default:
            return false;
        }
        if (length > bytes.size() - at)
            return false;
        visit(tag >> 3, tag & 7, bytes.substr(at, length));
        at += length;
    }
    return true;
}

inline std::uint64_t wordAt(std::string_view bytes, std::size_t at)
{
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    return word;
}

inline void appendWord(std::string& out, std::uint64_t word)
{
    for (int b = 0; b < 8; ++b)
        out += static_cast<char>(word >> (8 * b));
}

// The words of a field of packed 64-bit words; none when the message has
// no such field (or its fields cannot be walked).
inline std::vector<std::uint64_t> wordsOf(std::string_view bytes, std::uint64_t wanted)
{
    std::vector<std::uint64_t> words;
    const bool walked = walkFields(bytes, [&](std::uint64_t field, std::uint64_t wire, std::string_view payload) {
        if (field != wanted || wire != kWireBytes)
            return;
        for (std::size_t k = 0; k + 8 <= payload.size(); k += 8)
            words.push_back(wordAt(payload, k));
    });
    return walked ? words : std::vector<std::uint64_t>();
}

inline void appendWords(std::string& data, std::uint64_t field, const std::vector<std::uint64_t>& words)
{
    if (words.empty())
        return;
    appendVarint(data, (field << 3) | kWireBytes);
    appendVarint(data, words.size() * 8);
    for (std::uint64_t word : words)
        appendWord(data, word);
}

}
