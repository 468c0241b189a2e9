/*
 * Checks the Base64 helpers through tables of cases. Text goes through both encoders and back
 * through the decoder, then the decoder gets odd input, and last its overload with an encoding
 * turns the bytes into text. Refusal is std::nullopt, which stays distinct from a decoded empty
 * string.
 */
#include "shell/NSStringBase64.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

TEST(NSStringBase64Test, EncodingPadsTheTailAndGivesNothingForNoBytes)
{
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> encoded;
    };
    // Empty text is the one case without a round trip: encoding it gives std::nullopt, while
    // decoding "" gives an empty result.
    std::vector<Case> cases { { "empty text", "", std::nullopt } };
    for (const auto& v : test::kBase64Vectors)
        cases.push_back({ v.name, std::string(v.plain), v.encoded });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeBase64WithString(c.text), c.encoded);
        EXPECT_EQ(encodeBase64WithData(c.text), c.encoded);
        if (c.encoded) {
            const std::optional<Bytes> decoded = decodeBase64WithString(*c.encoded);
            ASSERT_TRUE(decoded) << "and back";
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.text);
        }
    }
}

TEST(NSStringBase64Test, DecodingIsLenientOnlyInTheDescribedWays)
{
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> decoded;
    };
    // Each character carries 6 bits. "TQ" is 010011 010000, whose first 8 bits are 0x4D, "M"; "T"
    // alone has too few bits for a byte, so it gives empty bytes and no refusal.
    const std::vector<Case> cases {
        { "padded", "TWE=", "Ma" },
        { "broken into lines with spaces and a form feed", "TW\r\nFu\t T\fWFu", "ManMan" },
        { "two characters without padding", "TQ", "M" },
        { "one character alone", "T", "" },
        { "empty text", "", "" },
        { "= in the middle is ignored", "TW=Fu", "Man" },
        { "== after the second character of a group", "TQ==", "M" },
        { "a lone = after the first character of a group", "T=WFu", std::nullopt },
        { "a lone = closing one character", "T=", std::nullopt },
        { "a pair of = after the first character", "T==WFu", std::nullopt },
        { "percent escape", "TW%3D", std::nullopt },
        { "vertical tab is not white space", "TW\vFu", std::nullopt },
        { "URL-safe alphabet", "-_8", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Bytes> bytes = decodeBase64WithString(c.text);
        ASSERT_EQ(bytes.has_value(), c.decoded.has_value());
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.decoded);
        }
        // The text overload must agree on refusals too. The decoded rows are plain ASCII, so the
        // UTF-8 check cannot turn them away.
        EXPECT_EQ(decodeBase64WithString(c.text, NSStringEncoding::UTF8), c.decoded);
    }
}

TEST(NSStringBase64Test, DecodedTextMustBeTextOfTheEncoding)
{
    EXPECT_EQ(decodeBase64WithString("5pel56iL", NSStringEncoding::UTF8), "日程");
    // The six decoded bytes are all above 0x7F, so none is ASCII.
    EXPECT_EQ(decodeBase64WithString("5pel56iL", NSStringEncoding::ASCII), std::nullopt);
    // "/w==" is the single byte 0xFF, which cannot occur in UTF-8.
    EXPECT_EQ(decodeBase64WithString("/w==", NSStringEncoding::UTF8), std::nullopt);
    EXPECT_EQ(decodeBase64WithString("TWFu", NSStringEncoding::ASCII), "Man");
}

}
}
