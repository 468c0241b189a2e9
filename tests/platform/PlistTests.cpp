/*
 * Checks property lists as XML text and as files. Values go out through the writer and come back
 * through the reader, and the tests compare either the values or the exact text. They also fix
 * what is refused: values without a property list form, malformed markup, a root of the wrong kind
 * and nesting past a limit. A refused write must leave the earlier file as it was.
 */
#include "platform/foundation/NSData.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

class Plist : public test::WorldTest { };

// Builds a list whose entries hold the kinds a round trip could damage: markup characters and
// quotes inside non-ASCII text, a whole number beside a fraction, a boolean, raw bytes, a date and
// nested collections. The same contact is put in twice, so the list has two equal entries.
Value sampleContacts()
{
    Value contact;
    contact.set("name", "张三 <&> \"引号\"");
    contact.set("phone", "13800138000");
    contact.set("uploaded", false);
    // Too large for 32 bits, so a reader that narrows integers would change it.
    contact.set("count", static_cast<long long>(-1356055200000LL));
    contact.set("ratio", 0.1);
    // Holds a zero byte and bytes above 127, which are lost if data is handled as C text.
    contact.set("photo", Bytes { 0x89, 'P', 'N', 'G', 0, 255 });
    contact.set("birthday", NSDate::dateWithTimeIntervalSince1970(1356055200));
    // Blank text is content here: a reader that trims or skips white space between tags must still
    // keep these two spaces.
    contact.set("spaces", "  ");
    contact.set("empty", "");
    contact.set("tags", ValueArray {});
    contact.set("nested", ValueDictionary { { "ok", true } });
    return ValueArray { contact, contact };
}

TEST_F(Plist, RoundTripThroughAFileKeepsEveryKind)
{
    std::string path = world().cachesPath() + "/Daymarkcontacts.dat";
    Value contacts = sampleContacts();
    ASSERT_TRUE(writePropertyList(contacts, path, true));
    auto read = arrayWithContentsOfFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(Value(*read), contacts);
    // The file is sound but its root is an array, so the dictionary reader gives nothing rather
    // than an empty dictionary.
    EXPECT_FALSE(dictionaryWithContentsOfFile(path).has_value());

    Value dictionary = ValueDictionary { { "list", contacts } };
    // Replaces the array file at the same path, this time with the last argument false, so both
    // ways of writing are exercised.
    ASSERT_TRUE(writePropertyList(dictionary, path, false));
    EXPECT_EQ(Value(dictionaryWithContentsOfFile(path).value()), dictionary);
}

TEST_F(Plist, ValuesWithoutAPropertyListFormAreNotWritten)
{
    std::string path = world().cachesPath() + "/weather.xml";
    // Puts a good file in place first; the three refused writes below are then judged by whether
    // it survives.
    ASSERT_TRUE(writePropertyList(ValueArray { "old" }, path, true));
    // The 1 could be written, but one null inside is enough to refuse the whole list.
    EXPECT_FALSE(writePropertyList(ValueArray { 1, Value::null() }, path, true));
    EXPECT_FALSE(writePropertyList(Value(), path, true));
    EXPECT_FALSE(writePropertyList(ValueArray { Value::object(std::make_shared<int>(1)) }, path, true));
    EXPECT_EQ(Value(arrayWithContentsOfFile(path).value()), Value(ValueArray { "old" }));
}

TEST_F(Plist, ReadsHandWrittenListsAndRejectsMalformedOnes)
{
    struct Case {
        const char* name;
        const char* xml;
        std::optional<Value> expected;
    };
    // Malformed rows expect nullopt: one bad element refuses the whole list instead of yielding
    // the part read so far. In the first row, 2013-02-04T00:13:00Z is 1359936000 seconds for
    // midnight plus 780 for the 13 minutes, 1359936780. The "bare array" row has no plist element
    // around it and is still read.
    const Case cases[] = {
        { "solar term exceptions",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>2013</key>
    <array>
        <integer>3</integer>
        <real>2.5</real>
        <date>2013-02-04T00:13:00Z</date>
    </array>
    <key>empty</key>
    <dict>
    </dict>
</dict>
</plist>)",
            Value(ValueDictionary { { "2013",
                                        ValueArray { 3, 2.5, NSDate::dateWithTimeIntervalSince1970(1359936780) } },
                { "empty", ValueDictionary {} } }) },
        { "bare array", "<array><string>a</string><true/></array>", Value(ValueArray { "a", true }) },
        { "key without value", "<plist><dict><key>a</key></dict></plist>", std::nullopt },
        { "value without key", "<plist><dict><string>a</string></dict></plist>", std::nullopt },
        { "bad integer", "<plist><integer>12x</integer></plist>", std::nullopt },
        { "bad date", "<plist><date>2013-02-04</date></plist>", std::nullopt },
        { "bad data", "<plist><data>!!</data></plist>", std::nullopt },
        { "unknown element", "<plist><set/></plist>", std::nullopt },
        { "two roots", "<plist><true/><false/></plist>", std::nullopt },
        { "not XML", "{\"a\": 1}", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(propertyListFromXml(c.xml), c.expected);
    }
}

TEST_F(Plist, WritesTheCustomaryLayoutWithEscapes)
{
    struct Case {
        const char* name;
        Value value;
        const char* body;
    };
    // Bodies are indented one tab inside the plist element, and one more for each level below. In
    // the first row quotes and the tab stay as they are, while byte 0x01 becomes &#01; and 0x1f
    // becomes its decimal form &#31;. Dictionary keys come out sorted: "b" is given first but "a"
    // is written first.
    const Case cases[] = {
        { "markup and control characters", Value("a&<>\"'\x01\t\x1f"),
            "\t<string>a&amp;&lt;&gt;\"'&#01;\t&#31;</string>\n" },
        { "a text ends at a NUL", Value(std::string("ab\0cd", 5)), "\t<string>ab</string>\n" },
        { "empty collections", Value(ValueArray { Value(ValueArray {}), Value(ValueDictionary {}), Value("") }),
            "\t<array>\n\t\t<array />\n\t\t<dict />\n\t\t<string></string>\n\t</array>\n" },
        { "keys in order, one level deeper",
            Value(ValueDictionary { { "b", Value(true) }, { "a", Value(static_cast<long long>(-5)) } }),
            "\t<dict>\n\t\t<key>a</key>\n\t\t<integer>-5</integer>\n\t\t<key>b</key>\n\t\t<true />\n\t</dict>\n" },
    };
    const std::string head
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto xml = propertyListXml(c.value);
        ASSERT_TRUE(xml);
        EXPECT_EQ(*xml, head + c.body + "</plist>\n");
        auto back = propertyListFromXml(*xml);
        ASSERT_TRUE(back);
        // Compares text with text, since the value read back need not equal the original: "ab\0cd"
        // was cut to "ab" when written. Writing the result again must give the same XML, so the
        // reader also has to accept the control character references.
        EXPECT_EQ(propertyListXml(*back), xml);
    }
}

TEST_F(Plist, MissingFileReadsAsNothing)
{
    EXPECT_FALSE(propertyListWithContentsOfFile(world().cachesPath() + "/none.plist").has_value());
}

// Reading recurses once a level: a list nesting thousands of arrays is
// refused rather than overflowing the stack.
TEST_F(Plist, NestingPastTheLimitIsRefused)
{
    auto nested = [](int depth) {
        std::string text = "<plist version=\"1.0\">";
        for (int i = 0; i < depth; ++i)
            text += "<array>";
        for (int i = 0; i < depth; ++i)
            text += "</array>";
        return text + "</plist>";
    };
    // 512 nested arrays are the deepest accepted and 513 the first refused. The markup is balanced
    // in all three calls, so depth is the one reason to refuse it.
    EXPECT_TRUE(propertyListFromXml(nested(512)).has_value());
    EXPECT_FALSE(propertyListFromXml(nested(513)).has_value());
    EXPECT_FALSE(propertyListFromXml(nested(50000)).has_value());
}

}
}
