/*
 * Holds the Base64, MD5, password hash and percent encoding functions to known answers. Shared
 * tables in tests/support supply the plain vectors, and the odd or malformed inputs are written
 * out in each case. The decoders return an optional, so the cases can tell an empty result from a
 * refused one.
 */
#include "platform/foundation/Encoding.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

TEST(Encoding, Base64Rfc4648Vectors)
{
    for (const auto& c : test::kBase64Vectors) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64Encode(c.plain), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), std::optional<std::string>(c.plain));
    }
    EXPECT_EQ(base64Encode(std::string_view()), "");
    // Empty text is valid Base64 for no bytes, so the optional holds "" here and is not nullopt.
    EXPECT_EQ(base64Decode(""), std::optional<std::string>(""));
    // A line break between groups is skipped: Zm9v gives foo and YmFy gives bar. A character
    // outside the alphabet, such as the asterisk below, refuses the whole text.
    EXPECT_EQ(base64Decode("Zm9v\nYmFy"), std::optional<std::string>("foobar"));
    EXPECT_EQ(base64Decode("Zm9v*"), std::nullopt);
}

TEST(Encoding, Md5IsLowerCaseHex)
{
    for (const auto& c : test::kMd5Vectors) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(md5Hex(c.text), c.digest);
    }
}

// The stored form checks against the published PBKDF2-HMAC-SHA-256 vectors
// ("password", "salt", 1 and 2 rounds) and refuses anything else.
TEST(Encoding, PasswordHashChecksKnownVectorsAndRefusesOtherTexts)
{
    struct Case {
        const char* name;
        const char* password;
        const char* stored;
        bool matches;
    };
    // c2FsdA== is "salt" in Base64. The short hash is the first 8 characters of the right one, 6
    // bytes where SHA-256 gives 32, so a matching prefix must not be enough. Stored text equal to
    // the password is refused as well.
    const Case cases[] = {
        { "one round", "password", "pbkdf2-sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=", true },
        { "two rounds", "password", "pbkdf2-sha256$2$c2FsdA==$rk0Mla9rRtMtCt/5KPBt0CowP47zwlHf1uLYWpVHTEM=", true },
        { "count not the stored one", "password", "pbkdf2-sha256$2$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=", false },
        { "other case", "Password", "pbkdf2-sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=", false },
        { "plain text stored", "password", "password", false },
        { "no count", "password", "pbkdf2-sha256$$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=", false },
        { "short hash", "password", "pbkdf2-sha256$1$c2FsdA==$Eg+2z/z4", false },
        { "other scheme", "password", "pbkdf2-sha1$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=", false },
        { "empty", "", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passwordMatches(c.password, c.stored), c.matches);
    }
    const std::string first = passwordHash("1234");
    const std::string second = passwordHash("1234");
    // Hashing the same password twice gives different texts, so a stored hash can be checked only
    // through passwordMatches, not by hashing again and comparing.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find("1234"), std::string::npos);
    EXPECT_TRUE(first.starts_with("pbkdf2-sha256$" + std::to_string(kPasswordHashIterations) + "$"));
    EXPECT_TRUE(passwordMatches("1234", first));
    EXPECT_TRUE(passwordMatches("1234", second));
    EXPECT_FALSE(passwordMatches("12345", first));
}

TEST(Encoding, PercentEncodingRoundTripsAndRejectsBadInput)
{
    // The character 春 is three bytes in UTF-8, E6 98 A5, and each is escaped by itself. The slash
    // is escaped too, so the result cannot split a path.
    EXPECT_EQ(percentEncode("a b&c=d/春"), "a%20b%26c%3Dd%2F%E6%98%A5");
    EXPECT_EQ(percentDecode("a%20b%26c%3Dd%2F%E6%98%A5"), std::optional<std::string>("a b&c=d/春"));
    // A plus sign stays a plus sign; the form encoding that reads it as a space is not applied.
    EXPECT_EQ(percentDecode("a+b"), std::optional<std::string>("a+b"));
    // Both escapes are well formed, but E6 98 is only two thirds of a character, so the decoded
    // bytes are not valid UTF-8.
    EXPECT_EQ(percentDecode("%E6%98"), std::nullopt);
    EXPECT_EQ(percentDecode("%4"), std::nullopt);
    EXPECT_EQ(percentDecode("%zz"), std::nullopt);
}

}
}
