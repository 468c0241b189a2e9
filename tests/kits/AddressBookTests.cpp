#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AddressBook.h"
#include "tests/support/TestWorld.h"

#include <string>
#include <vector>

namespace daymark {
namespace {

using Phones = std::vector<std::pair<std::string, std::string>>;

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
    struct Case {
        std::string name;
        std::string card;
        std::string first, last, middle, nick, organization, note;
        std::optional<NSDate> birthday;
        Phones phones;
        std::string image;
    };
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
        { "a card in GBK that names no character set",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:\xCD\xF5\xCE\xE5\r\nEND:VCARD\r\n", "王五", "", "", "", "", "",
            std::nullopt, {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto person = ContactsSource::personFromVCardText(c.card);
        ASSERT_TRUE(person);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonFirstNameProperty).stringValue(), c.first);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonLastNameProperty).stringValue(), c.last);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonMiddleNameProperty).stringValue(), c.middle);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonNicknameProperty).stringValue(), c.nick);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonOrganizationProperty).stringValue(), c.organization);
        EXPECT_EQ(ABRecordCopyValue(person, kABPersonNoteProperty).stringValue(), c.note);
        Value birthday = ABRecordCopyValue(person, kABPersonBirthdayProperty);
        ASSERT_EQ(birthday.date() != nullptr, c.birthday.has_value());
        if (c.birthday) {
            EXPECT_EQ(*birthday.date(), *c.birthday);
        }
        Value phones = ABRecordCopyValue(person, kABPersonPhoneProperty);
        EXPECT_EQ(phones.isMissing(), c.phones.empty());
        ASSERT_EQ(ABMultiValueGetCount(phones), static_cast<long>(c.phones.size()));
        for (std::size_t i = 0; i < c.phones.size(); ++i) {
            EXPECT_EQ(ABMultiValueCopyLabelAtIndex(phones, long(i)).stringValue(), c.phones[i].first);
            EXPECT_EQ(ABMultiValueCopyValueAtIndex(phones, long(i)).stringValue(), c.phones[i].second);
        }
        EXPECT_TRUE(ABMultiValueCopyValueAtIndex(phones, long(c.phones.size())).isMissing());
        EXPECT_EQ(ABPersonHasImageData(person), !c.image.empty());
        Bytes image = ABPersonCopyImageData(person);
        EXPECT_EQ(std::string(image.begin(), image.end()), c.image);
    }
}

TEST_F(AddressBookTest, TheBookReadsTheFolderOnlyWithAccess)
{
    std::string folder = world().service<ContactsSource>().folder();
    NSFileManager().createDirectoryAtPath(folder, true);
    writeToFile(std::string_view("BEGIN:VCARD\nVERSION:3.0\nN:甲;一;;;\nEND:VCARD\n"
                                 "BEGIN:VCARD\nVERSION:3.0\nN:乙;二;;;\nEND:VCARD\n"),
        folder + "/a.vcf", true);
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
        ABAddressBookRequestAccessWithCompletion(book, [&](bool answer) { granted = answer; });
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
    NSUserDefaults::standardUserDefaults().setBool(true, ContactsSource::accessKey);
    auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate());
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0], person);
}

}
}
