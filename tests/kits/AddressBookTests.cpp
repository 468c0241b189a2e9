/*
 * Checks how card text becomes contacts, from single values up to a folder of card files behind
 * the address book calls. Three routes are used: one text turned straight into a person, the card
 * reader's own list of properties, and files written to the contacts folder and read back through
 * the source or the book. Most tests walk a table of cases, with a trace naming the case so that a
 * failure can be placed. The folder, the user defaults, the clock and the device's zone belong to
 * the test world, so a test sets what it needs before it asks for people. Text is built byte by
 * byte where encodings matter, because the expected names depend on exact bytes.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/kits/AddressBook.h"
#include "platform/kits/ReaderProcess.h"
#include "platform/kits/VCardReader.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "tests/support/ClockMover.h"
#include "tests/support/DateZones.h"
#include "tests/support/TestWorld.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace daymark {
namespace {

using Phones = std::vector<std::pair<std::string, std::string>>;

// Only year, month and day are set, and the calendar is asked for at the moment of the call. The
// result therefore follows the device's zone at that time: a date kept from before a zone change
// is not the same instant as one made after it.
std::optional<NSDate> day(int year, int month, int day)
{
    NSDateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    return NSCalendar::currentCalendar().dateFromComponents(c);
}

class AddressBookTest : public test::WorldTest { };

TEST_F(AddressBookTest, CardsAreReadWithNamesBirthdaysAndLabelledPhones)
{
    // The fields are in another order than the card's N line, which gives the family name first:
    // "N:张;三;小" must become first 三, last 张, middle 小. Keep this in mind when adding a row, since
    // swapped strings still compile.
    struct Case {
        std::string name;
        std::string card;
        std::string first, last, middle, nick, organization, note;
        // No value means that the person must have no birthday at all, which is also what an
        // unreadable BDAY such as "soon" must lead to.
        std::optional<NSDate> birthday;
        Phones phones;
        // Holds the decoded bytes, not the base64 text: "/9j/4A==" gives FF D8 FF E0. Empty means
        // no image. The literals are built up to their first NUL, so an expected image with a zero
        // byte in it would need an explicit length.
        std::string image;
    };
    // Values that look odd here are worked out. A fold loses its line break and one space, so
    // "010-6552" and " 1234" make "010-65521234". A birthday without a year is placed in 1604, a
    // leap year, so that "--0229" has a day to fall on. An FN alone goes whole into the first
    // name, but an FN equal to the ORG leaves the names empty. In the GB 2312 row the soft break
    // parts CB from C4, the two bytes of 四, so bytes have to be joined before they are decoded;
    // the row folded inside 阳 asks the same of UTF-8.
    const std::vector<Case> cases {
        { "vCard 3.0 with a birthday and two phones",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:张;三;小;;\r\nFN:张三\r\nNICKNAME:阿三\r\nORG:晨光公司;研发部\r\n"
            "NOTE:爱吃辣\\, 不吃葱\\n周末有空\r\nBDAY:1985-04-12\r\nTEL;TYPE=CELL,VOICE:138 0013 8000\r\n"
            "TEL;TYPE=WORK:010-6552\r\n 1234\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4A==\r\nEND:VCARD\r\n",
            "三", "张", "小", "阿三", "晨光公司", "爱吃辣, 不吃葱\n周末有空", day(1985, 4, 12),
            { { kABPersonPhoneMobileLabel, "138 0013 8000" }, { kABWorkLabel, "010-65521234" } }, "\xff\xd8\xff\xe0" },
        { "vCard 4.0 with a year-less birthday and grouped labels",
            "BEGIN:VCARD\nVERSION:4.0\nN:Li;Lei;;;\nBDAY:--0229\nitem1.TEL;VALUE=uri:tel:+86-10-1234\n"
            "item1.X-ABLabel:微信\nTEL;TYPE=\"home,fax\":555\nTEL;TYPE=iphone:666\nTEL:777\n"
            "PHOTO:data:image/png;base64,iVBORw==\nEND:VCARD\n",
            "Lei", "Li", "", "", "", "", day(1604, 2, 29),
            { { "微信", "+86-10-1234" }, { kABPersonPhoneHomeFAXLabel, "555" }, { kABPersonPhoneIPhoneLabel, "666" },
                { kABOtherLabel, "777" } },
            "\x89PNG" },
        { "a company card and an unreadable birthday",
            "BEGIN:VCARD\nVERSION:3.0\nFN:晨光公司\nORG:晨光公司\nBDAY:soon\nEND:VCARD\n", "", "", "", "", "晨光公司",
            "", std::nullopt, {}, "" },
        { "a card known only by its formatted name", "BEGIN:VCARD\nVERSION:3.0\nFN:王五\nEND:VCARD\n", "王五", "", "",
            "", "", "", std::nullopt, {}, "" },
        { "vCard 2.1 quoted-printable in UTF-8, with a soft line break",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0;=E4=B8=89;;;\r\n"
            "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0=E4=B8=89\r\n"
            "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E7=88=B1=E5=90=83=\r\n=E8=BE=A3 a=3Db\r\n"
            "TEL;CELL;ENCODING=QUOTED-PRINTABLE:138=2D0013\r\nBDAY;ENCODING=QUOTED-PRINTABLE:1985=2D04=2D12\r\nEND:"
            "VCARD\r\n",
            "三", "张", "", "", "", "爱吃辣 a=b", day(1985, 4, 12), { { kABPersonPhoneMobileLabel, "138-0013" } }, "" },
        { "vCard 2.1 in GB 2312 with the bare parameter, broken inside a character",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=GB2312;QUOTED-PRINTABLE:=C0=EE;=CB=\r\n=C4;;;\r\n"
            "NICKNAME;CHARSET=GBK:\xCD\xF5\r\nTEL;HOME:010-1234\r\nEND:VCARD\r\n",
            "四", "李", "", "王", "", "", std::nullopt, { { kABHomeLabel, "010-1234" } }, "" },
        { "vCard 4.0 folded inside a character",
            "BEGIN:VCARD\r\nVERSION:4.0\r\nN:\xE6\xAC\xA7\xE9\r\n \x98\xB3;\xE5\xA8\x9C;;;\r\nEND:VCARD\r\n", "娜",
            "欧阳", "", "", "", "", std::nullopt, {}, "" },
        { "vCard 2.1 holding its agent's card, with more of its own after it",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN:赵;六;;;\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:钱;七;;;\r\n"
            "TEL;CELL:139\r\nEND:VCARD\r\nBDAY:1990-03-08\r\nTEL;HOME:010-1\r\nEND:VCARD\r\n",
            "六", "赵", "", "", "", "", day(1990, 3, 8), { { kABHomeLabel, "010-1" } }, "" },
        { "vCard 3.0 photo as a data URI beside ENCODING=b",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王五\r\nPHOTO;ENCODING=b;TYPE=JPEG:data:image/jpeg;base64\\,/9j/4A==\r\n"
            "END:VCARD\r\n",
            "王五", "", "", "", "", "", std::nullopt, {}, "\xff\xd8\xff\xe0" },
        { "a card in GBK that names no character set",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:\xCD\xF5\xCE\xE5\r\nEND:VCARD\r\n", "王五", "", "", "", "", "",
            std::nullopt, {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto person = ContactsSource::personFromVCardText(c.card);
        // Fatal, because the checks below have nothing to look at without a person; the loop then
        // stops at this case.
        ASSERT_TRUE(person);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonFirstNameProperty).stringValue(), c.first);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonLastNameProperty).stringValue(), c.last);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonMiddleNameProperty).stringValue(), c.middle);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonNicknameProperty).stringValue(), c.nick);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonOrganizationProperty).stringValue(), c.organization);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonNoteProperty).stringValue(), c.note);
        Value birthday = ABRecordCopyValue(person, kABPersonBirthdayProperty);
        // Both sides must agree on whether there is a date before the next step dereferences them.
        // A fatal check is needed: with an expected birthday and a null pointer, going on would
        // crash the run instead of reporting the case.
        ASSERT_EQ(birthday.date() != nullptr, c.birthday.has_value());
        if (c.birthday) {
            EXPECT_EQ(*birthday.date(), *c.birthday);
        }
        Value phones = ABRecordCopyValue(person, kABPersonPhoneProperty);
        // A card without numbers has a missing phone property rather than an empty list, and the
        // count of that missing value must still be 0, which the next check relies on.
        EXPECT_EQ(phones.isMissing(), c.phones.empty());
        ASSERT_EQ(ABMultiValueGetCount(phones), static_cast<long>(c.phones.size()));
        for (std::size_t i = 0; i < c.phones.size(); ++i) {
            EXPECT_EQ(ABMultiValueCopyLabelAtIndex(phones, long(i)).stringValue(), c.phones[i].first);
            EXPECT_EQ(ABMultiValueCopyValueAtIndex(phones, long(i)).stringValue(), c.phones[i].second);
        }
        // One past the last index must give a missing value, not a fault. For a card without
        // phones this asks for index 0 of a value that is itself missing.
        EXPECT_TRUE(ABMultiValueCopyValueAtIndex(phones, long(c.phones.size())).isMissing());
        EXPECT_EQ(ABPersonHasImageData(person), !c.image.empty());
        Bytes image = ABPersonCopyImageData(person);
        EXPECT_EQ(std::string(image.begin(), image.end()), c.image);
    }
}

// Two cards written with each line end that exports use, and
// quoted-printable values whose soft break ends at a blank line, at the end
// of the file or on the next line: every card is read, and no "=" of a
// soft break stays in a value.
TEST_F(AddressBookTest, CardsOfEveryLineEndAndSoftBreakAreRead)
{
    // The lines are kept apart from the line end so that one list can be joined with CR LF, LF, CR
    // CR LF or CR. The note belongs to the first card only.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string end;
        std::vector<std::string> names;
        std::string note;
    };
    const std::vector<std::string> plain { "BEGIN:VCARD", "VERSION:3.0", "N:张;三;;;", "NOTE:周末有空", "END:VCARD",
        "BEGIN:VCARD", "VERSION:3.0", "N:李;四;;;", "END:VCARD" };
    // Three soft breaks are set up. The first N ends in "=" before an empty line, the NOTE goes on
    // in the following line (周末, then 有空), and the last N ends in "=" where the text stops. That
    // last card also has no END:VCARD, and it must still be counted and named 李四.
    const std::vector<std::string> softBreaks { "BEGIN:VCARD", "VERSION:2.1",
        "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0;=E4=B8=89=", "",
        "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=E5=91=A8=E6=9C=AB=", "=E6=9C=89=E7=A9=BA", "END:VCARD",
        "BEGIN:VCARD", "VERSION:2.1", "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E6=9D=8E;=E5=9B=9B=" };
    auto withByteOrderMark = plain;
    withByteOrderMark.front().insert(0, "\xEF\xBB\xBF");
    const std::vector<Case> cases {
        { "CR LF", plain, "\r\n", { "张三", "李四" }, "周末有空" },
        { "a byte-order mark before the first card", withByteOrderMark, "\r\n", { "张三", "李四" }, "周末有空" },
        { "LF", plain, "\n", { "张三", "李四" }, "周末有空" },
        { "CR CR LF: a CR LF export copied in text mode", plain, "\r\r\n", { "张三", "李四" }, "周末有空" },
        { "CR alone: an old export", plain, "\r", { "张三", "李四" }, "周末有空" },
        { "soft breaks with CR LF", softBreaks, "\r\n", { "张三", "李四" }, "周末有空" },
        { "soft breaks with CR CR LF", softBreaks, "\r\r\n", { "张三", "李四" }, "周末有空" },
        { "soft breaks with CR alone", softBreaks, "\r", { "张三", "李四" }, "周末有空" },
        { "soft breaks with LF", softBreaks, "\n", { "张三", "李四" }, "周末有空" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The final line end matters most for the soft-break list: with it the closing "=" is
        // followed by a line end and then nothing, without it the "=" is the very last byte.
        for (const bool endsWithLineEnd : { true, false }) {
            SCOPED_TRACE(endsWithLineEnd ? "with a last line end" : "without a last line end");
            std::string text;
            for (std::size_t i = 0; i < c.lines.size(); ++i)
                text += c.lines[i] + (i + 1 < c.lines.size() || endsWithLineEnd ? c.end : "");
            const auto cards = readVCards(text);
            ASSERT_EQ(cards.size(), c.names.size());
            // A text holding several cards yields the person of its first card, so the whole text
            // serves for index 0. For index 1 the text is cut at the last BEGIN:VCARD, which works
            // only because these lists hold exactly two cards.
            for (std::size_t i = 0; i < cards.size(); ++i) {
                auto person
                    = ContactsSource::personFromVCardText(i == 0 ? text : text.substr(text.rfind("BEGIN:VCARD")));
                ASSERT_TRUE(person);
                EXPECT_EQ(ABRecordCopyValue(person, kABPersonLastNameProperty).stringValue()
                        + ABRecordCopyValue(person, kABPersonFirstNameProperty).stringValue(),
                    c.names[i]);
                if (i == 0) {
                    EXPECT_EQ(ABRecordCopyValue(person, kABPersonNoteProperty).stringValue(), c.note);
                }
            }
        }
    }
}

// The embedded card of a vCard 2.1 AGENT is the AGENT's value, and the
// cards around it are read as before.
TEST_F(AddressBookTest, AnAgentsCardIsItsValue)
{
    // This card has an agent of its own, so the whole text nests three deep. Its two closing
    // END:VCARD lines end 孙's card first and 钱's second; a reader that stopped at the first would
    // hand the rest back to 赵's card.
    const std::string agent = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:钱;七;;;\r\nAGENT:\r\nBEGIN:VCARD\r\nN:孙;八;;;\r\n"
                              "END:VCARD\r\nEND:VCARD\r\n";
    // In the second card the AGENT line is followed by N, not by a BEGIN, so the AGENT stays
    // empty. The BEGIN that comes later starts a card of its own, although 周's card was never
    // closed. That makes three: 赵, 周 and 吴.
    const std::string text = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:赵;六;;;\r\nAGENT:\r\n" + agent
        + "BDAY:1990-03-08\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nAGENT:\r\nN:周;九;;;\r\n"
          "BEGIN:VCARD\r\nN:吴;十;;;\r\nEND:VCARD\r\n";
    auto cards = readVCards(text);
    ASSERT_EQ(cards.size(), 3u) << "an AGENT with its card elsewhere holds nothing";
    // Gives the first property of that name, or a default one when the card has none, so a lost
    // property shows up as a failed comparison of values.
    auto property = [](const VCard& card, const std::string& name) {
        for (const auto& p : card) {
            if (p.name == name)
                return p;
        }
        return VCardProperty {};
    };
    EXPECT_EQ(property(cards[0], "N").components.at(0), "赵");
    EXPECT_EQ(property(cards[0], "BDAY").value, "1990-03-08");
    // The lines of the embedded card come back joined by a single LF with none at the end,
    // although the text was written with CR LF.
    EXPECT_EQ(property(cards[0], "AGENT").value,
        "BEGIN:VCARD\nVERSION:2.1\nN:钱;七;;;\nAGENT:\nBEGIN:VCARD\nN:孙;八;;;\nEND:VCARD\nEND:VCARD");
    // The value can be read again as a card file. It gives one card and not two, since 孙's card is
    // again held as the value of an AGENT.
    EXPECT_EQ(readVCards(property(cards[0], "AGENT").value).size(), 1u);
    EXPECT_EQ(property(cards[1], "N").components.at(0), "周");
    EXPECT_EQ(property(cards[2], "N").components.at(0), "吴");
}

// Shapes that once kept the contact reader and the birthday import busy
// for seconds (each component of a value re-read every parameter; a line
// folded again and again was searched again for its encoding) are read
// looking at each byte and parameter a bounded number of times, and the
// card's name is kept.
TEST_F(AddressBookTest, HostileShapesAreReadInProportionToTheirSize)
{
    // Large enough to tell linear work from quadratic. The line folded 20,000 times is about
    // 80,000 bytes, so the limit below is some 640,000 bytes looked at; searching again from the
    // line's start at each fold would come to hundreds of millions.
    constexpr int n = 20000;
    auto repeat = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const std::string head = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    const std::string name = "N:王;五;;;\r\nFN:王五\r\nEND:VCARD\r\n";
    struct Case {
        std::string name;
        std::string text;
        std::size_t parameters; // as many as the text holds
    };
    // The parameter counts follow from the texts. The first row has CHARSET, ENCODING and n times
    // P, so n + 2. In the last row each entry of the TYPE list counts by itself: n times "cell"
    // and one "home", so n + 1. The line without a colon stands before the card and must neither
    // count as a parameter nor hide the card after it.
    const std::vector<Case> cases {
        { "a property of many parameters and many components",
            head + "X-NOTE;CHARSET=GBK;ENCODING=QUOTED-PRINTABLE" + repeat(";P=v", n) + ":" + repeat("=CD=F5;", n)
                + "\r\n" + name,
            n + 2 },
        { "a name of many components in quoted-printable GBK",
            head + "N;CHARSET=GBK;ENCODING=QUOTED-PRINTABLE:=CD=F5;=CE=E5" + repeat(";=CE=E5", n)
                + "\r\nFN:王五\r\nEND:VCARD\r\n",
            2 },
        { "a first line without a colon folded many times", "X" + repeat("\r\n =", n) + "\r\n" + head + name, 0 },
        { "a quoted-printable value of many soft line breaks",
            head + "NOTE;ENCODING=QUOTED-PRINTABLE:" + repeat("=E7=88=B1=\r\n", n) + "\r\n" + name, 1 },
        { "a head folded many times before it names quoted-printable",
            head + "NOTE;X=" + repeat("\r\n =", n) + "\r\n ;ENCODING=QUOTED-PRINTABLE:=E7=88=B1=\r\n=E7=88=B1\r\n"
                + name,
            2 },
        { "a parameter of many types", head + "TEL;TYPE=" + repeat("cell,", n) + "home:123\r\n" + name, n + 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Work is counted in bytes and parameters instead of being timed, so the result does not
        // depend on how fast the machine or the build is.
        VCardReadWork work;
        auto cards = readVCards(c.text, &work);
        EXPECT_LE(work.bytes, 8 * c.text.size());
        EXPECT_LE(work.parameters, c.parameters);
        ASSERT_EQ(cards.size(), 1u);
        bool named = false;
        for (const auto& property : cards[0]) {
            // Reading is bounded by the counts above; what a property keeps is bounded separately
            // here, so that a long list cannot make the result itself large.
            EXPECT_LE(property.parameters.size(), VCardProperty::kMaximumParameters);
            EXPECT_LE(property.components.size(), VCardProperty::kMaximumComponents);
            if (property.name == "N") {
                named = true;
                EXPECT_EQ(property.components.at(0), "王");
                EXPECT_EQ(property.components.at(1), "五");
            }
            if (property.name == "FN") {
                EXPECT_EQ(property.value, "王五");
            }
            // Two rows have a NOTE. One joins 20,000 copies of 爱 and the other exactly two, so the
            // prefix of two characters fits both, while an "=" left between them would fail.
            if (property.name == "NOTE") {
                EXPECT_TRUE(hasPrefix(property.value, "爱爱")) << "soft line breaks joined";
            }
        }
        EXPECT_TRUE(named);
    }
}

// UTF-8 text of the Basic Multilingual Plane as UTF-16 with its
// byte-order mark, in either order of bytes.
std::string utf16(std::string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The length is taken from the lead byte and stops at three, so a character outside the
        // plane named above would be converted wrongly. As an example, 甲 is E7 94 B2: E7 & 0F
        // gives 7, adding the six bits of 94 gives 1D4, and adding those of B2 gives 7532.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        unsigned unit = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
        for (int k = 1; k < length; ++k)
            unit = (unit << 6) | (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0x3F);
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // The braces build a string of exactly two characters, which keeps a zero byte: "B"
        // becomes 00 42 with the high byte first and 42 00 with the low byte first.
        out += bigEndian ? std::string { high, low } : std::string { low, high };
        i += std::size_t(length);
    }
    return out;
}

// The same as UTF-32, with its byte-order mark or without one.
std::string utf32(std::string_view text, bool bigEndian, bool withMark)
{
    // Takes off the two bytes of the UTF-16 mark and then widens each unit with two zero bytes,
    // before it or after it by byte order. "B" with the low byte first becomes 42 00 00 00. This
    // holds only because the input has no surrogate pairs.
    const std::string units = utf16(text, bigEndian).substr(2);
    std::string out;
    if (withMark)
        out = bigEndian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const std::string zeros(2, '\0');
        out += bigEndian ? zeros + units.substr(i, 2) : units.substr(i, 2) + zeros;
    }
    return out;
}

// Files of cards as joined exports, Windows tools and damaged files give
// them: every whole card is a contact, and a card without a name, a
// number or a birthday is none. A text in no encoding a card file is
// written in is refused, with its word in the log.
TEST_F(AddressBookTest, DamagedAndForeignCardFilesGiveEveryWholeCard)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string first = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:甲;一;;;\r\nEND:VCARD\r\n";
    const std::string second = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:乙;二;;;\r\nTEL:13800000000\r\nEND:VCARD\r\n";
    // Each BEGIN starts another card that holds nothing, so a thousand of them must add no contact
    // to the whole card put before them.
    std::string unclosed;
    for (int i = 0; i < 1000; ++i)
        unclosed += "BEGIN:VCARD\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lastNames;
        // How many of them have a birthday; -1: not looked at.
        int birthdays { -1 };
        bool refused { false };
    };
    // Last names are expected in file order. An empty string stands for a contact that is kept for
    // its birthday alone, whereas a card with only a NOTE gives no entry. In the row cut inside a
    // soft break, the "=" would normally pull in the next line, but that line is BEGIN:VCARD;
    // joining it would lose 乙's card, so the break has to end there and the cut card still gives
    // 张.
    const std::vector<Case> cases {
        { "exports joined with their byte-order marks", bom + first + bom + second, { "甲", "乙" } },
        { "a byte-order mark inside a line", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:丁;四;;;\r\nBDAY:" + bom + "1990-05-04" + bom
                + "\r\nEND:VCARD\r\n",
            { "丁" }, 1 },
        // Invisible format characters an editor leaves in a date (zero-width
        // space and joiner, direction marks, a soft hyphen) are no part of it.
        { "a birthday holding a byte-order mark, a zero-width space and other format characters",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:戊;五;;;\r\nBDAY:" + bom + "\u200B1990-\u200D05\u200E-04\u00AD\u200F\r\nEND:VCARD\r\n"
                + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:己;六;;;\r\nBDAY:\u200B--0412\u2060\r\nEND:VCARD\r\n",
            { "戊", "己" }, 2 },
        { "a card cut inside a quoted-printable soft break, the next card whole",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0;=E4=B8=\r\n" + second,
            { "张", "乙" } },
        { "UTF-16 without a byte-order mark, low byte first", utf16(first + second, false).substr(2), { "甲", "乙" } },
        { "UTF-16 without a byte-order mark, high byte first", utf16(first + second, true).substr(2), { "甲", "乙" } },
        { "UTF-32 with its byte-order mark, low byte first", utf32(first + second, false, true), { "甲", "乙" } },
        { "UTF-32 with its byte-order mark, high byte first", utf32(first + second, true, true), { "甲", "乙" } },
        { "UTF-32 without a byte-order mark, low byte first", utf32(first + second, false, false), { "甲", "乙" } },
        { "UTF-32 without a byte-order mark, high byte first", utf32(first + second, true, false), { "甲", "乙" } },
        { "bytes of no encoding a card file is written in", std::string("\0B\0\0E\0\0\0", 8) + first, {}, -1, true },
        { "a byte-order mark before a property line",
            "BEGIN:VCARD\r\nVERSION:3.0\r\n" + bom + "N:丙;三;;;\r\n" + bom + "TEL:1\r\nEND:VCARD\r\n", { "丙" } },
        { "UTF-16 with its byte-order mark, low byte first", utf16(first + second, false), { "甲", "乙" } },
        { "UTF-16 with its byte-order mark, high byte first", utf16(first + second, true), { "甲", "乙" } },
        { "a thousand cards that begin and never end", first + unclosed, { "甲" } },
        { "cards with neither name nor number nor birthday",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:无名\r\nEND:VCARD\r\n" + first
                + "BEGIN:VCARD\r\nVERSION:3.0\r\nBDAY:1990-05-04\r\nEND:VCARD\r\n",
            { "甲", "" } },
        { "cards whose name, number and organization are blank, and a birthday that is no date",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN: ;;;;\r\nFN: \r\nTEL:tel:\r\nORG:;研发部\r\nEND:VCARD\r\n" + first
                + "BEGIN:VCARD\r\nVERSION:3.0\r\nBDAY:unknown\r\nEND:VCARD\r\n",
            { "甲" } },
    };
    std::string folder = world().service<ContactsSource>().folder();
    NSFileManager().createDirectoryAtPath(folder, true);
    NSUserDefaults::standardUserDefaults().setBool(true, ContactsSource::accessKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name is written over for each case, so the folder holds one card file at a
        // time and the people counted below come from this case alone. The text is passed with its
        // length, which the UTF-16 and UTF-32 rows need for their zero bytes.
        ASSERT_TRUE(writeToFile(std::string_view(c.text), folder + "/cards.vcf", true));
        LogCapture log;
        auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate());
        // Compared with the flag in both directions: the refusal must be logged for the bad bytes,
        // and must not appear for a file that is merely damaged. The capture is made anew for each
        // case, after the file is written.
        EXPECT_EQ(log.contains("cards.vcf is not read: its bytes are neither UTF-8 nor UTF-16 nor UTF-32"), c.refused);
        ASSERT_EQ(people.size(), c.lastNames.size());
        int birthdays = 0;
        for (std::size_t i = 0; i < people.size(); ++i) {
            EXPECT_EQ(ABRecordCopyValue(people[i], kABPersonLastNameProperty).stringValue(), c.lastNames[i]);
            birthdays += ABRecordCopyValue(people[i], kABPersonBirthdayProperty).isNil() ? 0 : 1;
        }
        if (c.birthdays >= 0)
            EXPECT_EQ(birthdays, c.birthdays);
    }
}

// Each card file is read apart, by the reader, with the people handed back
// whole: every field and phone as the card gives them. A file whose reader
// does not finish (here it never answers and is ended at its deadline on
// the world's clock) gives nobody, the other files give theirs, and it is
// not read again until it changes.
TEST_F(AddressBookTest, CardFilesAreReadApartAndOneThatDoesNotFinishIsLeftOut)
{
    std::string folder = world().service<ContactsSource>().folder();
    NSFileManager().createDirectoryAtPath(folder, true);
    writeToFile(std::string_view("BEGIN:VCARD\nVERSION:3.0\nN:甲;一;;;\nNICKNAME:小甲\nORG:某司\nNOTE:备注\n"
                                 "BDAY:1990-02-03\nTEL;TYPE=CELL:13800000000\nTEL;TYPE=HOME:010-1234\nEND:VCARD\n"),
        folder + "/a.vcf", true);
    const std::string held = "BEGIN:VCARD\nVERSION:3.0\nN:乙;二;;;\nEND:VCARD\n";
    writeToFile(std::string_view(held), folder + "/b.vcf", true);
    auto lastNames = [](const std::vector<std::shared_ptr<ABPerson>>& people) {
        std::vector<std::string> names;
        for (const auto& person : people)
            names.push_back(person->lastName);
        return names;
    };

    // Asks the source itself and not the book, so the access setting plays no part in this test.
    // People are expected in the order of the file names.
    const auto whole = world().service<ContactsSource>().people();
    ASSERT_EQ(lastNames(whole), (std::vector<std::string> { "甲", "乙" }));
    // The same text as a.vcf, turned into a person directly. Comparing the two shows that nothing
    // is lost on the way back from the reader.
    const auto expected = ContactsSource::personFromVCardText(
        "BEGIN:VCARD\nVERSION:3.0\nN:甲;一;;;\nNICKNAME:小甲\nORG:某司\nNOTE:备注\n"
        "BDAY:1990-02-03\nTEL;TYPE=CELL:13800000000\nTEL;TYPE=HOME:010-1234\nEND:VCARD\n");
    const ABPerson& read = *whole[0];
    EXPECT_EQ(read.firstName, expected->firstName);
    EXPECT_EQ(read.nickname, "小甲");
    EXPECT_EQ(read.organization, "某司");
    EXPECT_EQ(read.note, "备注");
    EXPECT_EQ(read.birthday, day(1990, 2, 3));
    EXPECT_EQ(read.phones.entries, expected->phones.entries);
    // Guards the comparison before it, which would also hold if both lists were empty.
    EXPECT_EQ(read.phones.entries.size(), 2u);

    // A birthday is the card's date in every zone the cards are read in.
    for (const char* zone : test::kDateZones) {
        SCOPED_TRACE(zone);
        setDeviceTimeZone(*NSTimeZone::timeZoneWithName(zone));
        const auto there = world().service<ContactsSource>().people();
        ASSERT_EQ(lastNames(there), (std::vector<std::string> { "甲", "乙" }));
        // The expected date is made after the zone was set, so it moves with the zone; comparing
        // with a date made before the loop would fail.
        EXPECT_EQ(there[0]->birthday, day(1990, 2, 3));
    }
    setDeviceTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));

    // b.vcf changes and its reader is held; a.vcf was read before and is
    // read again (each run reads the folder as it is).
    writeToFile(std::string_view(held + held), folder + "/b.vcf", true);
    setHeldReaders("vcard");
    // Taken after the reads above, so the later checks count only the readers started from here
    // on.
    const std::size_t started = readersStarted();
    // The first reader (a.vcf) sleeps too: both are ended at the deadline.
    EXPECT_EQ(lastNames(test::whileMovingToAwaitedMoments(
                  clock(), [] { return World::current().service<ContactsSource>().people(); })),
        std::vector<std::string> {});
    // Two readers for two files, although a.vcf has not changed: a file that was read well is read
    // again for each request.
    EXPECT_EQ(readersStarted(), started + 2);
    // The hold is lifted before asking again. An empty answer, with the count unchanged, can then
    // only come from both files being remembered as unfinished.
    setHeldReaders("");
    // Neither is read again until it changes.
    EXPECT_EQ(lastNames(world().service<ContactsSource>().people()), std::vector<std::string> {});
    EXPECT_EQ(readersStarted(), started + 2);
    // Back to one card, which differs from the doubled text the reader was held on, so the file
    // counts as changed. Only this one is read: the count goes up by one, and 甲 stays away because
    // a.vcf is still the same file.
    writeToFile(std::string_view(held), folder + "/b.vcf", true);
    EXPECT_EQ(lastNames(world().service<ContactsSource>().people()), std::vector<std::string> { "乙" });
    EXPECT_EQ(readersStarted(), started + 3);
}

TEST_F(AddressBookTest, TheBookReadsTheFolderOnlyWithAccess)
{
    std::string folder = world().service<ContactsSource>().folder();
    NSFileManager().createDirectoryAtPath(folder, true);
    writeToFile(std::string_view("BEGIN:VCARD\nVERSION:3.0\nN:甲;一;;;\nEND:VCARD\n"
                                 "BEGIN:VCARD\nVERSION:3.0\nN:乙;二;;;\nEND:VCARD\n"),
        folder + "/a.vcf", true);
    // The extension is in capitals and the file must be read all the same, while c.txt holds a
    // proper card and must be passed over for its name.
    writeToFile(std::string_view("BEGIN:VCARD\nVERSION:4.0\nN:丙;三;;;\nEND:VCARD\n"), folder + "/b.VCF", true);
    writeToFile(std::string_view("BEGIN:VCARD\nN:丁;四;;;\nEND:VCARD\n"), folder + "/c.txt", true);

    struct Case {
        std::string name;
        Value access;
        std::vector<std::string> lastNames;
    };
    const std::vector<Case> cases {
        { "not set: the user's own files are readable", Value(), { "甲", "乙", "丙" } },
        { "granted", Value(true), { "甲", "乙", "丙" } },
        { "denied: an empty book", Value(false), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSUserDefaults::standardUserDefaults().setObject(c.access, ContactsSource::accessKey);
        auto book = ABAddressBookCreate();
        bool granted = false;
        // The completion writes to a local variable that is checked on the next line, so it has to
        // run before the request returns. A request answered later would leave the flag false
        // here.
        ABAddressBookRequestAccessWithCompletion(book, [&](bool answer) { granted = answer; });
        // Whether access is expected is derived from the names: only the denied case has none. A
        // new case with access but an empty folder would need a flag of its own.
        EXPECT_EQ(granted, !c.lastNames.empty());
        ASSERT_EQ(ABAddressBookGetPersonCount(book), static_cast<long>(c.lastNames.size()));
        auto people = ABAddressBookCopyArrayOfAllPeople(book);
        for (std::size_t i = 0; i < people.size(); ++i)
            EXPECT_EQ(ABRecordCopyValue(people[i], kABPersonLastNameProperty).stringValue(), c.lastNames[i]);
    }

    auto memory = std::make_shared<MemoryContactsSource>();
    auto person = std::make_shared<ABPerson>();
    person->nickname = "小明";
    memory->add(person);
    world().setService<ContactsSource>(memory);
    // The last case above left access denied, so it has to be granted again or the book would be
    // empty whatever the source holds.
    NSUserDefaults::standardUserDefaults().setBool(true, ContactsSource::accessKey);
    auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate());
    ASSERT_EQ(people.size(), 1u);
    // Compares pointers: the book hands out the very object that was added to the source, so a
    // change made through one is seen through the other.
    EXPECT_EQ(people[0], person);
}

}
}
