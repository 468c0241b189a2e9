#include "platform/foundation/Encoding.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

TEST(Encoding, Base64Rfc4648Vectors)
{
    struct Case {
        const char* plain;
        const char* encoded;
    };
    const Case cases[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
        { "12345:e10adc3949ba59abbe56e057f20f883e", "MTIzNDU6ZTEwYWRjMzk0OWJhNTlhYmJlNTZlMDU3ZjIwZjg4M2U=" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(base64Encode(std::string_view(c.plain)), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), std::optional<std::string>(c.plain));
    }
    EXPECT_EQ(base64Decode("Zm9v\nYmFy"), std::optional<std::string>("foobar"));
    EXPECT_EQ(base64Decode("Zm9v*"), std::nullopt);
}

TEST(Encoding, Md5IsLowerCaseHex)
{
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("123456"), "e10adc3949ba59abbe56e057f20f883e");
    EXPECT_EQ(md5Hex("日历"), md5Hex(std::string("\xE6\x97\xA5\xE5\x8E\x86")));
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
