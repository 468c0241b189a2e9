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
    EXPECT_EQ(base64Decode(""), std::optional<std::string>(""));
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

TEST(Encoding, PercentEncodingRoundTripsAndRejectsBadInput)
{
    EXPECT_EQ(percentEncode("a b&c=d/春"), "a%20b%26c%3Dd%2F%E6%98%A5");
    EXPECT_EQ(percentDecode("a%20b%26c%3Dd%2F%E6%98%A5"), std::optional<std::string>("a b&c=d/春"));
    EXPECT_EQ(percentDecode("a+b"), std::optional<std::string>("a+b"));
    EXPECT_EQ(percentDecode("%E6%98"), std::nullopt);
    EXPECT_EQ(percentDecode("%4"), std::nullopt);
    EXPECT_EQ(percentDecode("%zz"), std::nullopt);
}

}
}
