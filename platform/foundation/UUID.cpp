/*
 * Produces random UUID text from a generator kept per thread, and tests whether a text has the
 * UUID shape. createUUIDString draws 16 random bytes, stamps the fixed bits over them and writes
 * them out as digits; isUUIDString looks only at length, dashes and digits, so a text with another
 * version or variant passes too.
 */
#include "platform/foundation/UUID.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <random>

namespace daymark {

namespace {

// Seeded once per thread from the system's entropy source, so that
// threads creating records at the same moment never share a sequence.
std::mt19937_64& generator()
{
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed { device(), device(), device(), device(), device(), device(), device(), device() };
        return std::mt19937_64(seed);
    }();
    return engine;
}

}

std::string createUUIDString()
{
    std::array<std::uint8_t, 16> bytes {};
    auto& engine = generator();
    // Two 64-bit draws fill the 16 bytes, the lowest byte of each word first.
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t word = engine();
        for (std::size_t k = 0; k < 8; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A dash before these bytes falls at text positions 8, 13, 18 and 23, the ones
        // isUUIDString checks.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool isUUIDString(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // isxdigit is undefined for negative values, hence the cast.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

}
