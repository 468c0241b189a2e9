/*
 * Turns text into Base64 and back. Decoding collects six bits per character and gives out a byte
 * as soon as eight are held; the overload with an encoding decodes to bytes first and then checks
 * that they are text of that kind.
 */
#include "shell/NSStringBase64.h"

#include "platform/foundation/Encoding.h"

#include <algorithm>

namespace daymark {

std::optional<std::string> encodeBase64WithString(std::string_view text) { return encodeBase64WithData(text); }

std::optional<Bytes> decodeBase64WithString(std::string_view text)
{
    Bytes out;
    out.reserve(text.size());
    unsigned buffer = 0;
    int bits = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
            continue;
        if (c == '=') {
            const bool nextIsPad = i + 1 < text.size() && text[i + 1] == '=';
            if (!nextIsPad && taken % 4 == 1)
                return std::nullopt;
            continue;
        }
        const int value = base64Value(c);
        if (value < 0)
            return std::nullopt;
        ++taken;
        // At most 6 bits are waiting when a character arrives, so 12 are needed at once and the
        // mask only drops bits already used. For "QQ==" two values of 16 make 12 bits: the top
        // eight give 0x41, and the last four are never given out.
        buffer = ((buffer << 6) | static_cast<unsigned>(value)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::optional<std::string> decodeBase64WithString(std::string_view text, NSStringEncoding encoding)
{
    std::optional<Bytes> bytes = decodeBase64WithString(text);
    if (!bytes)
        return std::nullopt;
    std::string decoded(bytes->begin(), bytes->end());
    // Any encoding other than UTF8 is checked as ASCII, where each byte must be below 0x80.
    const bool readable = encoding == NSStringEncoding::UTF8
        ? isValidUtf8(decoded)
        : std::all_of(decoded.begin(), decoded.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!readable)
        return std::nullopt;
    return decoded;
}

}
