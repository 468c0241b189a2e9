/*
 * Converts bytes and text between encodings, and makes and checks password hashes. The strict
 * percentDecode and the lenient quotedPrintableDecode share hexValue, while passwordHash and
 * passwordMatches both go through pbkdf2 and the Base64 pair. The character set functions at the
 * end all call convert, which drives two ICU converters. Failure is told by std::nullopt or, from
 * randomHex and passwordHash, by an empty string.
 */
#include "platform/foundation/Encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <vector>

namespace daymark {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}

// The ranges follow the order of kAlphabet, so 'b' gives 1 + 26 = 27 and '2' gives 2 + 52 = 54;
// the two must change together.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

std::string quotedPrintableDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: "=41" gives 0x41, 'A', while "=4" at the end of the text is
        // copied as it stands.
        if (text[i] == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Through unsigned char, since a negative char would spread its sign over the other bytes of
    // n.
    auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
    for (; i + 2 < bytes.size(); i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        unsigned n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero: "M" alone becomes 0x4D0000, giving 19 and 16, then two
        // padding signs: "TQ==".
        unsigned n = byte(i) << 16;
        if (rest == 2)
            n |= byte(i + 1) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Encode(const Bytes& bytes)
{
    return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> base64Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == '=')
            break;
        int index = base64Value(static_cast<unsigned char>(c));
        if (index < 0)
            return std::nullopt;
        // Between characters at most 6 bits wait here. After "TW" there are 12: the top 8 go out
        // as 'M' and 4 stay. Older bits simply shift off the top of the unsigned value, and bits
        // left at the end are dropped, so "TQ" decodes like "TQ==".
        buffer = (buffer << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::string md5Hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return lowerHex(digest.data(), length);
}

std::string lowerHex(const unsigned char* bytes, std::size_t length)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

std::string randomHex(std::size_t length)
{
    std::vector<unsigned char> bytes(length);
    std::size_t filled = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from what is filled.
    while (filled < length) {
        ssize_t got = ::getrandom(bytes.data() + filled, length - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        filled += static_cast<std::size_t>(got);
    }
    return lowerHex(bytes.data(), length);
}

namespace {

constexpr std::string_view kPasswordScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Beyond this a stored text would stall the check for minutes.
constexpr int kMaxPasswordIterations = 10'000'000;

// Callers make sure that iterations is at least 1. The result has kHashBytes bytes, which
// passwordMatches relies on when it compares.
std::optional<std::string> pbkdf2(std::string_view password, std::string_view salt, int iterations)
{
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
            reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations, EVP_sha256(),
            static_cast<int>(out.size()), reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        return std::nullopt;
    return out;
}

}

std::string passwordHash(std::string_view password, int iterations)
{
    std::string salt(kSaltBytes, '\0');
    // Without randomness there is no salt worth storing; an empty text
    // never matches, so the caller's check fails closed.
    if (iterations < 1 || RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
        return {};
    auto hash = pbkdf2(password, salt, iterations);
    if (!hash)
        return {};
    // Base64 has no '$', so the text splits back into exactly four fields.
    return std::string(kPasswordScheme) + "$" + std::to_string(iterations) + "$" + base64Encode(salt) + "$"
        + base64Encode(*hash);
}

bool passwordMatches(std::string_view password, std::string_view stored)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = stored.find('$', start);
        fields.push_back(stored.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (fields.size() != 4 || fields[0] != kPasswordScheme)
        return false;
    int iterations = 0;
    // A number too large for int is an error, and rest must reach the field's end, so "1000x" is
    // refused; a minus sign parses but fails the test for at least 1.
    const auto [rest, error] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), iterations);
    if (error != std::errc() || rest != fields[1].data() + fields[1].size() || iterations < 1
        || iterations > kMaxPasswordIterations)
        return false;
    const auto salt = base64Decode(fields[2]);
    const auto expected = base64Decode(fields[3]);
    // The size is checked first because the comparison below reads kHashBytes bytes from both
    // sides. The salt may have any length but zero, so its size is not tied to kSaltBytes.
    if (!salt || salt->empty() || !expected || expected->size() != kHashBytes)
        return false;
    const auto hash = pbkdf2(password, *salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // tell how much of the hash agreed.
    return hash && CRYPTO_memcmp(hash->data(), expected->data(), kHashBytes) == 0;
}

std::string percentEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked on the whole result, since one character may come from several sequences, as
    // "%C3%A9" does.
    if (!isValidUtf8(out))
        return std::nullopt;
    return out;
}

// Reads a lead byte, which tells how many continuation bytes follow, then gathers the code point 6
// bits at a time: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        unsigned codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The smallest code point that needs each length, indexed by extra: C0 80 gives 0, below
        // 0x80, and is refused as overlong. Surrogates are refused too, as UTF-8 does not allow
        // them. Entry 0 is not reached, since one-byte characters are handled above.
        static constexpr unsigned minimum[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < minimum[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

namespace {

// Writes U+FFFD for each sequence the source does not define (ICU's own
// substitute would be U+001A for a single byte in some sets).
void replaceBadSequence(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
    UConverterCallbackReason reason, UErrorCode* status)
{
    // ICU also calls this when a converter is reset, closed or cloned; those reasons come after
    // UCNV_IRREGULAR and have nothing to replace.
    if (reason > UCNV_IRREGULAR)
        return;
    static const UChar kReplacement = 0xfffd;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

// Converts between two ICU converters, failing on any byte sequence that
// the source does not define, unless told to substitute.
std::optional<std::string> convert(const char* to, const char* from, std::string_view bytes, bool replace = false)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> source(ucnv_open(from, &status), ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    std::unique_ptr<UConverter, void (*)(UConverter*)> target(ucnv_open(to, &status), ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU's default callbacks substitute silently, so the stop callbacks must be set for a bad
    // sequence to show as a failure. The target stays strict even when replace is set.
    ucnv_setToUCallBack(
        source.get(), replace ? replaceBadSequence : UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Room for 4 bytes out per byte in, and 16 more so that empty input has a buffer too; a longer
    // result would be reported as an overflow and give nothing.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* outStart = out.data();
    char* outCursor = outStart;
    const char* inCursor = bytes.data();
    // With no pivot buffer given, ICU uses its own and needs the whole input in one call, so reset
    // and flush are both true.
    ucnv_convertEx(target.get(), source.get(), &outCursor, outStart + out.size(), &inCursor,
        bytes.data() + bytes.size(), nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(outCursor - outStart));
    return out;
}

}

std::optional<std::string> gb18030ToUtf8(std::string_view bytes) { return convert("UTF-8", "GB18030", bytes); }

std::optional<std::string> utf8ToGb18030(std::string_view text) { return convert("GB18030", "UTF-8", text); }

std::optional<std::string> charsetToUtf8(std::string_view bytes, const std::string& charset)
{
    return convert("UTF-8", charset.c_str(), bytes);
}

std::optional<std::string> charsetToUtf8Replacing(std::string_view bytes, const std::string& charset)
{
    return convert("UTF-8", charset.c_str(), bytes, true);
}

}
