/*
 * Pins down Value, which carries JSON data, dates and shared objects, and the checked integer
 * reads built on it. The tests parse text with fromJson or build a Value with set and append, then
 * read it back through the accessors. Between them they keep apart what a caller could mix up: an
 * absent key, a null, and a number the wanted type cannot hold. The lenient reads answer 0 where
 * the checked ones answer with an empty optional.
 */
#include "platform/foundation/CheckedNumbers.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

TEST(Value, MissingAndNullAreDifferentSignals)
{
    Value info = Value::fromJson(R"({"a": null, "b": 1})").value();
    EXPECT_TRUE(info["a"].isNull());
    // isNil is true of a null that is present, so it cannot stand in for isMissing when the
    // difference counts.
    EXPECT_TRUE(info["a"].isNil());
    EXPECT_TRUE(info["c"].isMissing());
    EXPECT_FALSE(info["c"].isNull());
    EXPECT_TRUE(info.contains("a"));
    EXPECT_FALSE(info.contains("c"));
    // Indexing into a number gives a missing value, so a chain of keys can be read without a check
    // at each step.
    EXPECT_TRUE(info["b"]["deeper"].isMissing());
}

TEST(Value, LenientNumericReads)
{
    struct Case {
        Value value;
        std::int64_t integer;
        double real;
        bool flag;
    };
    // Null and missing read alike here, as 0 and false. Fractions are cut toward zero, so -12.5
    // gives -12 and 3.9 gives 3, and YES is true although its number is 0.
    const Case cases[] = {
        { Value("5x"), 5, 5, true },
        { Value("x"), 0, 0, false },
        { Value(" -12.5abc"), -12, -12.5, true },
        { Value("YES"), 0, 0, true },
        { Value(3.9), 3, 3.9, true },
        { Value(true), 1, 1, true },
        { Value::null(), 0, 0, false },
        { Value(), 0, 0, false },
        { Value("1356055200000"), 1356055200000LL, 1356055200000.0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toJson());
        EXPECT_EQ(c.value.longLongValue(), c.integer);
        EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.real);
        EXPECT_EQ(c.value.boolValue(), c.flag);
    }
}

TEST(Value, ThirtyTwoBitReadsRefuseNumbersThatDoNotFit)
{
    struct Case {
        const char* name;
        const char* json;
        int value;
    };
    // A number that does not fit reads as 0. It is neither wrapped, which would make 4294967297 a
    // 1, nor held at the limit as the text helper intValue does. The lowest int is written as a
    // difference because the literal 2147483648 is already wider than an int.
    const Case cases[] = {
        { "fits", "2147483647", 2147483647 },
        { "fits, negative", "-2147483648", -2147483647 - 1 },
        { "2^32 + 1 is not 1", "4294967297", 0 },
        { "one past the top", "2147483648", 0 },
        { "one past the bottom", "-2147483649", 0 },
        { "a large double", "1e12", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value parsed = Value::fromJson(std::string(R"({"n": )") + c.json + "}").value();
        EXPECT_EQ(parsed["n"].intValue(), c.value);
    }
}

TEST(Value, CheckedIntegersRefuseWhatTheFieldCannotHold)
{
    using I32 = std::optional<std::int32_t>;
    using U32 = std::optional<std::uint32_t>;
    using I64 = std::optional<std::int64_t>;
    using U64 = std::optional<std::uint64_t>;
    struct Case {
        const char* name;
        // The value of "n" in a JSON reply.
        const char* json;
        // An empty optional is a refusal. All four fields ask about the same number, so a row
        // shows which types can hold it.
        I32 i32;
        U32 u32;
        I64 i64;
        U64 u64;
    };
    // The range is that of the type asked for: 2147483648 is one too many for int32_t but fits
    // uint32_t, and 4294967297 fits only the 64-bit types. A fraction is cut first, so -2.9 is -2
    // and no unsigned value. Text without digits still counts as 0, while null and a list give
    // nothing.
    const Case cases[] = {
        { "fits everywhere", "7", 7, 7u, 7, 7u },
        { "the 32-bit top", "2147483647", 2147483647, 2147483647u, 2147483647, 2147483647u },
        { "one past it", "2147483648", std::nullopt, 2147483648u, 2147483648, 2147483648u },
        { "2^32 + 1 is not 1", "4294967297", std::nullopt, std::nullopt, 4294967297, 4294967297u },
        { "-1 is no unsigned value", "-1", -1, std::nullopt, -1, std::nullopt },
        { "the 64-bit top", "9223372036854775807", std::nullopt, std::nullopt, INT64_MAX, std::uint64_t { INT64_MAX } },
        { "past 64 bits", "18446744073709551616", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "a huge double", "1e300", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "a fraction is cut", "-2.9", -2, std::nullopt, -2, std::nullopt },
        { "a text reads its leading number", R"("12x")", 12, 12u, 12, 12u },
        { "a text without one is 0", R"("x")", 0, 0u, 0, 0u },
        { "a text too long for 64 bits", R"("99999999999999999999")", std::nullopt, std::nullopt, std::nullopt,
            std::nullopt },
        { "a text past 32 bits", R"("4294967297")", std::nullopt, std::nullopt, 4294967297, 4294967297u },
        { "true", "true", 1, 1u, 1, 1u },
        { "null holds no number", "null", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "a list holds no number", "[1]", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number is spliced into JSON text so that it passes through the parser as a reply's
        // would; the text rows bring their own quotes.
        const Value parsed = Value::fromJson(std::string(R"({"n": )") + c.json + "}").value();
        EXPECT_EQ(checkedIntegerValue<std::int32_t>(parsed["n"]), c.i32);
        EXPECT_EQ(checkedIntegerValue<std::uint32_t>(parsed["n"]), c.u32);
        EXPECT_EQ(checkedIntegerValue<std::int64_t>(parsed["n"]), c.i64);
        EXPECT_EQ(checkedIntegerValue<std::uint64_t>(parsed["n"]), c.u64);
    }
    // A missing value gives the same answer as one that does not fit, so a caller who must tell
    // them apart has to ask isMissing first.
    EXPECT_EQ(checkedIntegerValue<int>(Value()), std::nullopt) << "missing";
}

TEST(Value, JsonRoundTripKeepsKindsAndChineseText)
{
    // A default Value is missing until the first set makes it a map; in the same way append makes
    // the one below a list.
    Value original;
    original.set("state", "ok");
    original.set("count", 3);
    original.set("ratio", 0.25);
    original.set("title", "春节 & \"除夕\"");
    original.set("none", Value::null());
    Value list;
    list.append(1);
    list.append("二");
    original.set("list", list);

    auto parsed = Value::fromJson(original.toJson());
    ASSERT_TRUE(parsed.has_value());
    // Exact equality is fair to the real number too, since 0.25 has an exact binary form.
    EXPECT_EQ(*parsed, original);
}

TEST(Value, JsonWritesDatesAsMillisecondsAndRejectsNonJson)
{
    Value row;
    // 1356055200.5 s * 1000 = 1356055200500 ms, so the half second is kept. The JSON holds a bare
    // number, with nothing to mark it as a date when it is read back.
    row.set("start", NSDate::dateWithTimeIntervalSince1970(1356055200.5));
    EXPECT_EQ(row.toJson(), R"({"start":1356055200500})");
    EXPECT_FALSE(Value::fromJson("<html>502</html>").has_value());
    EXPECT_FALSE(Value::fromJson("").has_value());
}

TEST(Value, CarriesSharedObjectsByType)
{
    // A type local to the test: a Value has to carry objects its own header knows nothing about.
    struct Record {
        int id { 4 };
    };
    auto record = std::make_shared<Record>();
    Value info;
    info.set("schedule", Value::object(record));
    // Comparing the pointers shows that the very same object comes back and not a copy; asking for
    // another type gives a null pointer.
    EXPECT_EQ(info["schedule"].object<Record>(), record);
    EXPECT_EQ(info["schedule"].object<int>(), nullptr);
}

}
}

namespace daymark {
namespace {

// A reply nesting thousands of arrays used to exhaust the stack of the
// thread reading it; nesting past 512 levels is refused, up to it read.
TEST(Value, JsonNestedPastTheLimitIsRefusedNotOverflowingTheStack)
{
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    // nested(2, "[", "]", "") gives [[]]. Objects need an inner value, as {"a":} would be refused
    // for its syntax and not for its depth.
    auto nested = [](int depth, const char* open, const char* close, const char* inner) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += inner;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    // The nested texts are balanced, so depth alone decides, with 512 and 513 on either side of
    // the limit. The last row is one array holding one string: its brackets add no depth, and the
    // escaped quote near the end must not be taken for the end of the string.
    const Case cases[] = {
        { "512 arrays", nested(512, "[", "]", ""), true },
        { "513 arrays", nested(513, "[", "]", ""), false },
        { "100000 arrays", nested(100000, "[", "]", ""), false },
        { "50000 objects", nested(50000, "{\"a\":", "}", "1"), false },
        { "brackets inside strings do not count", "[\"" + std::string(100000, '[') + "\\\"\"]", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Value::fromJson(c.text).has_value(), c.read);
    }
}

}
}
