#pragma once

#include <string_view>

namespace daymark::test {

// RFC 1321's test suite and the texts the application hashes (a password,
// Chinese text as UTF-8). Every MD5 of the system answers these alike.
struct Md5Vector {
    const char* name;
    std::string_view text;
    const char* digest;
};

inline constexpr Md5Vector kMd5Vectors[] = {
    { "empty", "", "d41d8cd98f00b204e9800998ecf8427e" },
    { "one letter", "a", "0cc175b9c0f1b6a831c399e269772661" },
    { "abc", "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { "message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
    { "alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
    { "letters and digits", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        "d174ab98d277d9f5a5611c2c9f419d9f" },
    { "eighty digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
        "57edf4a22be3c955ac49da2e2107b67a" },
    { "password", "123456", "e10adc3949ba59abbe56e057f20f883e" },
    { "Chinese over UTF-8", "日历", "f8c3feb48c31b7949af24b99ccae2899" },
};

// Base64 with the basic alphabet and padding: RFC 4648's vectors, both
// padding lengths, every bit of the last characters, zero and high bytes,
// UTF-8 text and the "Basic" authorisation value (user id, a colon and
// the password's digest). Empty input is left to each caller, as the
// answers for it differ (an empty text, or nothing).
struct Base64Vector {
    const char* name;
    std::string_view plain;
    const char* encoded;
};

inline constexpr Base64Vector kBase64Vectors[] = {
    { "f", "f", "Zg==" },
    { "fo", "fo", "Zm8=" },
    { "foo", "foo", "Zm9v" },
    { "foob", "foob", "Zm9vYg==" },
    { "fooba", "fooba", "Zm9vYmE=" },
    { "foobar", "foobar", "Zm9vYmFy" },
    { "one byte", "M", "TQ==" },
    { "two bytes", "Ma", "TWE=" },
    { "three bytes", "Man", "TWFu" },
    { "high and zero bytes", std::string_view("\xFF\x00\x10", 3), "/wAQ" },
    { "all six bits of the last characters", "\xFB\xFF\xBF", "+/+/" },
    { "UTF-8 text", "日程", "5pel56iL" },
    { "UTF-8 greeting", "春节快乐", "5pil6IqC5b+r5LmQ" },
    { "Basic authorisation value", "12345:e10adc3949ba59abbe56e057f20f883e",
        "MTIzNDU6ZTEwYWRjMzk0OWJhNTlhYmJlNTZlMDU3ZjIwZjg4M2U=" },
};

}
