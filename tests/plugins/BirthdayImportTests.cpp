/*
 * Checks how contact cards in an address book file become birthday records, through the checklist
 * import, which hands back unsaved records, and the direct import, which stores them and returns
 * how many it stored. A test writes vCard text to the one file that the contacts service reads,
 * runs an import, then compares the records, the database rows and the reminder ids. The clock is
 * fixed first, because the order of the stored birthdays depends on today. Cards must be written
 * before an import is called, and writing again replaces the earlier book.
 */
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/TimeZoneChanges.h"
#include "tests/plugins/BirthdayTestDates.h"
#include "tests/support/DateZones.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::solarDay;

constexpr const char* kDefaultNote = "记得送上生日祝福哦!";

// The closing line is appended directly, so each property line passed in must end with its own
// CRLF.
std::string card(const std::string& lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n";
}

class BirthdayImportTest : public test::WorldTest {
protected:
    // With today at 21 December 2012, a 25 December birthday comes up in four days and one on 12
    // April falls in the next year.
    void SetUp() override { test::setToday(clock(), solarDay(2012, 12, 21)); }

    // The address book's folder of cards, one file for all of them.
    void writeCards(const std::vector<std::string>& cards)
    {
        std::string folder = world().service<ContactsSource>().folder();
        NSFileManager().createDirectoryAtPath(folder, true);
        std::string text;
        for (const auto& one : cards)
            text += one;
        ASSERT_TRUE(writeToFile(std::string_view(text), folder + "/people.vcf", true));
    }

    // Callers read what fn collected as soon as this returns, so fn must have finished by then.
    void onQueue(const std::function<void(SqliteDatabase&)>& fn) { manager.dbManager().inDatabase(fn); }

    PluginDataManager manager;
};

// The name is taken from the first source that has one: the nickname, last plus first name, the
// organization, then a placeholder. For ORG:晨光公司;研发部 just the part before the semicolon counts.
TEST_F(BirthdayImportTest, PersonNameRule)
{
    struct Case {
        const char* name;
        std::string card;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "nickname first", card("N:张;三;;;\r\nNICKNAME:阿三\r\nORG:晨光公司\r\n"), "阿三" },
        { "last then first name, nothing between", card("N:张;三;;;\r\nORG:晨光公司\r\n"), "张三" },
        { "last name only", card("N:欧阳;;;;\r\n"), "欧阳" },
        { "first name only", card("N:;Lei;;;\r\n"), "Lei" },
        { "organization", card("ORG:晨光公司;研发部\r\n"), "晨光公司" },
        { "no name at all", card("NOTE:谁\r\n"), "未命名" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginDataManager::getContactName(ContactsSource::personFromVCardText(c.card)), c.expected);
    }
    // Ties the placeholder literal in the table to the localized string, so a changed translation
    // shows up here as well.
    EXPECT_EQ(NSLocalizedString("Unnamed", ""), "未命名");
}

TEST_F(BirthdayImportTest, ChecklistImportBuildsUnsavedSolarRecordsInBookOrder)
{
    // The middle card has a phone but no BDAY, so three cards give two records and records[1]
    // comes from the third card.
    writeCards({
        card("N:张;三;;;\r\nBDAY:1985-04-12\r\nTEL;TYPE=CELL:138 0013 8000\r\nTEL;TYPE=WORK:010-6552\r\n"
             "NOTE:爱吃辣\r\n"),
        card("N:无;生日;;;\r\nTEL:555\r\n"),
        card("ORG:晨光公司\r\nBDAY:--0229\r\n"),
    });
    BirthdayList records = manager.importBirthdayFromAddressBook2();
    ASSERT_EQ(records.size(), 2u) << "people without a birthday are skipped";

    const auto& first = *records[0];
    EXPECT_EQ(first.name, "张三");
    EXPECT_EQ(first.birthdayDateTime, solarDay(1985, 4, 12));
    EXPECT_EQ(first.mobile, "138 0013 8000") << "the first phone number";
    EXPECT_EQ(first.note, "爱吃辣");
    EXPECT_EQ(first.syncState, "N");
    EXPECT_EQ(first.calendarType, "S");
    // A zero ID and a missing uuid show that the record has not been through an insert.
    EXPECT_EQ(first.ID, 0u);
    EXPECT_FALSE(first.uuid);
    ASSERT_EQ(first.alarms.size(), 1u);
    EXPECT_EQ(first.alarms[0]->beforeMinutes, 0);

    const auto& second = *records[1];
    EXPECT_EQ(second.name, "晨光公司");
    // The card gives --0229, without a year. The record then carries 1604, a leap year, in which
    // 29 February exists.
    EXPECT_EQ(second.birthdayDateTime, solarDay(1604, 2, 29));
    EXPECT_FALSE(second.mobile) << "no phone, no mobile";
    EXPECT_EQ(second.note, kDefaultNote);
    EXPECT_EQ(manager.dataRowsOfPlugin("birthday"), 0) << "nothing is saved";
}

TEST_F(BirthdayImportTest, DirectImportStoresEachNewBirthdayOnce)
{
    // The second card has a NOTE with nothing in it, which must end up with the default note just
    // as a missing one does.
    writeCards({
        card("N:张;三;;;\r\nBDAY:1985-04-12\r\n"),
        card("NICKNAME:小李\r\nBDAY:1990-12-25\r\nNOTE:\r\n"),
    });
    EXPECT_EQ(PluginDataManager::importBirthdayFromAddressBook(), 2);
    auto stored = manager.listAllBirthdaysOrderByNextBirthday();
    ASSERT_EQ(stored.size(), 2u);
    // 小李 was written second but is listed first: 25 December 2012 comes before 张三's next birthday
    // on 12 April 2013.
    EXPECT_EQ(stored[0]->name, "小李");
    EXPECT_EQ(stored[0]->nextBirthdayDateTime, solarDay(2012, 12, 25));
    EXPECT_EQ(stored[0]->note, kDefaultNote);
    EXPECT_EQ(stored[0]->syncState, "N");
    EXPECT_TRUE(stored[0]->uuid);
    EXPECT_EQ(manager.listAllBirthdayAlarmIds().size(), 2u) << "one reminder each";
    EXPECT_EQ(PluginDataManager::importBirthdayFromAddressBook(), 0) << "a second import stores nothing";

    struct Case {
        const char* name;
        const char* storedName;
        const char* storedType;
        int imported;
    };
    // A contact counts as already stored when the name, the solar type and the month and day
    // agree. The year is ignored, so 张三 stored for 12 April 1970 blocks the card of 12 April 1985.
    const Case cases[] = {
        { "the same name as a lunar birthday", "张三", "L", 1 },
        { "another name on the same day", "张三丰", "S", 1 },
        { "the same name and day in another year", "张三", "S", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the rows of the case before, which would otherwise match the card and change the
        // count.
        manager.deleteAllBirthday();
        writeCards({ card("N:张;三;;;\r\nBDAY:1985-04-12\r\n") });
        auto existing = test::birthdayOn(solarDay(1970, 4, 12), c.storedType);
        existing->name = c.storedName;
        ASSERT_TRUE(manager.createBirthday(*existing));
        EXPECT_EQ(PluginDataManager::importBirthdayFromAddressBook(), c.imported);
    }
}

// A card's birthday is its date wherever it is imported (the cards read
// apart, in the device's zone): the same stored value in every zone, and
// that date again where it is read.
TEST_F(BirthdayImportTest, ACardsBirthdayIsTheSameDateInEveryZone)
{
    // Holds the column text from the first zone, against which the later zones are compared.
    std::vector<std::string> storedFirst;
    for (const char* zone : test::kDateZones) {
        SCOPED_TRACE(zone);
        setDeviceTimeZone(*NSTimeZone::timeZoneWithName(zone));
        // Without this the direct import would find the previous zone's birthdays and return 0
        // instead of 3.
        manager.deleteAllBirthday();
        // The three cards cover a dashed date, one without a year and the compact form 19901231.
        writeCards({ card("N:张;三;;;\r\nBDAY:1985-04-12\r\n"), card("ORG:晨光公司\r\nBDAY:--0229\r\n"),
            card("N:李;四;;;\r\nBDAY:19901231\r\n") });
        BirthdayList records = manager.importBirthdayFromAddressBook2();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0]->birthdayDateTime, solarDay(1985, 4, 12));
        EXPECT_EQ(records[1]->birthdayDateTime, solarDay(1604, 2, 29));
        EXPECT_EQ(records[2]->birthdayDateTime, solarDay(1990, 12, 31));
        EXPECT_EQ(PluginDataManager::importBirthdayFromAddressBook(), 3);
        std::vector<std::string> stored;
        onQueue([&](SqliteDatabase& db) {
            // Reads the raw column rather than a converted date, and sorts by name so that the
            // lists can be compared position by position.
            auto result = db.executeQuery("SELECT birthday FROM birthday ORDER BY name");
            while (result.next())
                stored.push_back(result.stringForColumn("birthday"));
        });
        if (storedFirst.empty())
            storedFirst = stored;
        EXPECT_EQ(stored, storedFirst);
        // Keyed by name, so the order of the next birthdays plays no part in the comparison.
        std::map<std::string, std::optional<NSDate>> shown;
        for (const auto& birthday : manager.listAllBirthdaysOrderByNextBirthday())
            shown.emplace(birthday->name.value_or(""), birthday->birthdayDateTime);
        EXPECT_EQ(shown, (std::map<std::string, std::optional<NSDate>> { { "张三", solarDay(1985, 4, 12) },
                             { "晨光公司", solarDay(1604, 2, 29) }, { "李四", solarDay(1990, 12, 31) } }));
    }
}

TEST_F(BirthdayImportTest, FailedInsertIsNotCounted)
{
    writeCards({
        card("N:张;三;;;\r\nBDAY:1985-04-12\r\n"),
        card("N:拒;绝;;;\r\nBDAY:1986-05-13\r\n"),
    });
    // The trigger makes SQLite reject just the row named 拒绝, the last and first name of the second
    // card joined. The other insert must still go through, and the refused one must leave neither
    // a row nor a reminder.
    onQueue([](SqliteDatabase& db) {
        ASSERT_TRUE(db.executeUpdate("CREATE TRIGGER refuse BEFORE INSERT ON birthday WHEN NEW.name = '拒绝' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    EXPECT_EQ(PluginDataManager::importBirthdayFromAddressBook(), 1);
    EXPECT_EQ(manager.dataRowsOfPlugin("birthday"), 1);
    EXPECT_EQ(manager.listAllBirthdayAlarmIds().size(), 1u);
}

TEST_F(BirthdayImportTest, EmptyOrClosedAddressBookImportsNothing)
{
    EXPECT_EQ(PluginDataManager::importBirthdayFromAddressBook(), 0);
    EXPECT_TRUE(manager.importBirthdayFromAddressBook2().empty());
    writeCards({ card("N:张;三;;;\r\nBDAY:1985-04-12\r\n") });
    // The book now holds a usable card, so the empty results below come from the access setting
    // and not from a lack of contacts.
    NSUserDefaults::standardUserDefaults().setBool(false, ContactsSource::accessKey);
    EXPECT_EQ(PluginDataManager::importBirthdayFromAddressBook(), 0);
    EXPECT_TRUE(manager.importBirthdayFromAddressBook2().empty());
}

}
}
