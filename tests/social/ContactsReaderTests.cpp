/*
 * Drives the contact reader over generated vCard files and a small SQLite character table, then
 * checks the list it builds, its pinyin, its two cache files and the calls its delegate gets. A
 * case writes a book with setBook, runs the reader with read, which pumps the main run loop until
 * the end is reported, and compares the list as flat strings from summary. The book has to be on
 * disk before the run starts. File paths and defaults are looked up at the time of use, so a case
 * that opens a TestWorld of its own works on that world's files and flags.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/AddressBook.h"
#include "social/InitContactPinyinData.h"
#include "social/NamePinyin.h"
#include "tests/CalendarLib/StoreFiles.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace daymark {
namespace {

namespace fs = std::filesystem;

// One card of the book. A field left at its default is left out of the vCard, which is how a case
// describes a person without a name, a number or a picture.
struct Person {
    std::string last {};
    std::string first {};
    std::string nickname {};
    std::string organization {};
    std::vector<std::string> phones {};
    bool photo { false };
};

// The reader gets a plain pointer to this object, so it has to outlive the run that reports to it.
// The counters serve the waiting loops, while the list of calls also proves their order.
struct Recorder final : InitContactPinyinDataDelegate {
    int done { 0 };
    int finished { 0 };
    std::vector<std::string> calls;
    void delegateReadContactsDone() override
    {
        ++done;
        calls.push_back("done");
    }
    void delegateReadContactsFinished() override
    {
        ++finished;
        calls.push_back("finished");
    }
};

// A picture the build made, as a card's photo.
std::string photoBase64()
{
    // getenv gives null for an unset variable, and a std::string must not be built from null,
    // hence the fallback to an empty prefix.
    const char* bundle = std::getenv("DAYMARK_BUNDLE");
    auto data = dataWithContentsOfFile(std::string(bundle ? bundle : "") + "/hints_next.png");
    return data ? base64Encode(*data) : std::string();
}

// Reads the file and asks for an image at each call, so two calls give two separately made
// pictures to compare.
std::shared_ptr<UIImage> picture()
{
    const char* bundle = std::getenv("DAYMARK_BUNDLE");
    auto data = dataWithContentsOfFile(std::string(bundle ? bundle : "") + "/hints_next.png");
    return data ? UIImage::imageWithData(*data) : nullptr;
}

// Lines end in CRLF, as the vCard format asks. A person with last 张, first 三 and phone 3 gives
// "N:张;三;;;" and "TEL;TYPE=CELL:3". Values go in unescaped, so test data must stay free of
// semicolons, commas and backslashes.
std::string vCard(const Person& p)
{
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // One of the two names is enough: a person with only the first name 中 becomes "N:;中;;;". With
    // neither, the card has no N line at all.
    if (!p.last.empty() || !p.first.empty())
        text += "N:" + p.last + ";" + p.first + ";;;\r\n";
    if (!p.nickname.empty())
        text += "NICKNAME:" + p.nickname + "\r\n";
    if (!p.organization.empty())
        text += "ORG:" + p.organization + "\r\n";
    for (const auto& phone : p.phones)
        text += "TEL;TYPE=CELL:" + phone + "\r\n";
    // The whole base64 text goes on one unfolded line.
    if (p.photo)
        text += "PHOTO;ENCODING=b;TYPE=PNG:" + photoBase64() + "\r\n";
    return text + "END:VCARD\r\n";
}

// A home with a vCard folder and a package whose character table holds
// 张 zhang, 三 san, 一 yi (preloaded) and 中 zhong, 〇 ling (store only).
class ContactsReaderTest : public test::StoreFilesTest {
protected:
    // The word column holds the code point in upper-case hex, so 张, U+5F20, is stored as '5F20'.
    // The rows with count 0 are the ones the preloaded dictionary lacks, so finding them takes a
    // lookup in the store.
    ContactsReaderTest()
    {
        makeDatabase(packageFile("contacts.sqlite"),
            {
                "CREATE TABLE chinese_character_to_pinyin2 (word text, pinyin text, count integer)",
                "INSERT INTO chinese_character_to_pinyin2 VALUES ('5F20', 'zhang', 9), ('4E09', 'san', 9), "
                "('4E00', 'yi', 9), ('4E2D', 'zhong', 0), ('3007', 'ling', 0)",
            });
    }

    InitContactPinyinData& reader() { return InitContactPinyinData::defaultInitor(); }
    // In the current world: a case may run in a world of its own.
    static std::string currentCachesFile(const std::string& name) { return World::current().cachesPath() + "/" + name; }
    static std::string contactsFile() { return currentCachesFile(InitContactPinyinData::contactsFileName); }
    static std::string pinyinFile() { return currentCachesFile(InitContactPinyinData::pinyinFileName); }

    // The book: one file per person, in book order.
    void setBook(const std::vector<Person>& people)
    {
        fs::path folder = fs::path(World::current().home()) / ContactsSource::folderName;
        // Without this, cards of an earlier, longer book would stay behind and be read along with
        // the new ones.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (std::size_t i = 0; i < people.size(); ++i) {
            char name[32];
            // Padding to three digits makes name order equal book order, 002 before 010, for up to
            // 1000 people. The buffer has room to spare: a 64-bit index takes at most 20 digits,
            // and the suffix and terminator add 5.
            std::snprintf(name, sizeof name, "%03zu.vcf", i);
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the card is complete before a run can start.
            std::ofstream(folder / name) << vCard(people[i]);
        }
    }

    // One run to its end on the main thread.
    void read(Recorder& recorder)
    {
        // The delegate is set before the start so that no report of this run can be missed.
        reader().setDelegate(&recorder);
        // Counting from the current value lets one recorder serve several runs: after the first
        // run it holds 1, and the second wait ends at 2. A failed assertion here leaves only this
        // helper, not the calling test.
        int before = recorder.finished;
        reader().readPhonebookContacts();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder.finished > before; }, test::kHangGuard));
    }

    static std::vector<std::string> summary(const std::shared_ptr<const ContactList>& list)
    {
        std::vector<std::string> lines;
        if (!list)
            return lines;
        for (const auto& c : *list)
            lines.push_back(c->fullname + "|" + c->phoneNumber + "|" + c->nameInPinyin.value_or("<none>") + "|"
                + (c->photo ? "photo" : "-"));
        return lines;
    }

    // Read straight from the defaults, so it also tells that a run got through when no delegate is
    // attached to hear of it.
    static bool initPinyin() { return NSUserDefaults::standardUserDefaults().boolForKey("init_pinyin"); }
};

// Seven cards give 1+1+1+1+1+0+3 = 8 entries, since a person without a number yields none. The
// names show the precedence: a nickname beats the composed name, a last name beats the
// organization, the organization stands in for a missing name, and a card with none of them gets
// the "Unnamed" text.
TEST_F(ContactsReaderTest, EachNumberOfAPersonIsOneEntryUnderTheComposedName)
{
    setBook({
        { .last = "张", .first = "三", .phones = { "3" } },
        { .last = "张", .first = "三", .nickname = "小张", .phones = { "4" } },
        { .organization = "中一", .phones = { "5" } },
        { .last = "张", .organization = "中一", .phones = { "6" } },
        { .phones = { "7" } },
        { .last = "中", .first = "中", .phones = {} },
        { .last = "〇", .phones = { "1", "+86 2", "0" }, .photo = true },
    });
    Recorder recorder;
    read(recorder);
    std::string unnamed = NSLocalizedString("Unnamed", "");
    PinyinDictionary dictionary;
    // Computed rather than written out, because the text depends on the language in use. In the
    // expected list 小 has no row in the table and adds nothing, so 小张 and 张 both read "zhang" and
    // stay in book order.
    std::string unnamedPinyin = pinyinOfName(unnamed, dictionary, &CalendarManager::defaultManager());
    // Sorted by pinyin; the three numbers of one person in book order.
    EXPECT_EQ(summary(reader().contacts()),
        (std::vector<std::string> {
            unnamed + "|7|" + unnamedPinyin + "|-",
            "〇|1|ling|photo",
            "〇|+86 2|ling|photo",
            "〇|0|ling|photo",
            "小张|4|zhang|-",
            "张|6|zhang|-",
            "张三|3|zhangsan|-",
            "中一|5|zhong|-",
        }));
    auto list = reader().contacts();
    // Stops the test here on a wrong size, as the next check indexes into the list.
    ASSERT_EQ(list->size(), 8u);
    // Comparing shared pointers compares addresses. Entries 1 and 3 are the first and last number
    // of 〇.
    EXPECT_EQ((*list)[1]->photo, (*list)[3]->photo) << "one picture shared by the person's entries";
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "done", "finished" }));
    EXPECT_TRUE(initPinyin());
}

// The run-together form drops what it cannot convert, while the spaced form puts a blank before
// each piece and a * for such a character: the space in "Li 张三" comes out as " *". The section is
// the first character of the run-together pinyin in upper case, or "-" when that is empty.
TEST_F(ContactsReaderTest, PinyinRunsTogetherOrSpacedAndFilesNamesBySection)
{
    CalendarManager& store = CalendarManager::defaultManager();
    struct Case {
        const char* name;
        const char* pinyin;
        const char* section;
        const char* spaced;
    };
    const Case cases[] = {
        { "Li 张三", "Lizhangsan", "L", " L i * zhang san" },
        { "一〇", "ling", "L", " yi ling" }, // U+4E00 is not converted in the run-together form
        { "★", "", "-", " *" },
        { "张a★", "zhanga", "Z", " zhang a *" },
        { "9中", "9zhong", "9", " 9 zhong" },
        { "", "", "-", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own copy, so a character that one case looked up in the store
        // is not already known to the next.
        PinyinDictionary dictionary = store.getPinyinDict();
        std::string pinyin = pinyinOfName(c.name, dictionary, &store);
        EXPECT_EQ(pinyin, c.pinyin);
        EXPECT_EQ(pinyinSectionKey(pinyin), c.section);
        EXPECT_EQ(spacedPinyinOfName(c.name, store.getPinyinDict(), &store), c.spaced);
    }

    // A character found in the store joins the run's dictionary.
    PinyinDictionary dictionary = store.getPinyinDict();
    // The loop above converted 〇 twice, yet the store's own dictionary still lacks it: additions
    // went into the copies.
    EXPECT_EQ(dictionary.count("3007"), 0u);
    pinyinOfName("〇", dictionary, &store);
    EXPECT_EQ(dictionary.at("3007"), "ling");

    // The expected order is that of the character codes: "-" comes before digits, and digits
    // before letters.
    std::vector<std::string> keys { "Z", "L", "-", "3", "A" };
    sortPinyinSectionKeys(keys);
    EXPECT_EQ(keys, (std::vector<std::string> { "-", "3", "A", "L", "Z" }));
}

// The name cache is keyed by the full name, so a changed character table affects names that are
// new to it and leaves known ones as they are.
TEST_F(ContactsReaderTest, ANameSeenBeforeKeepsItsCachedPinyin)
{
    setBook({ { .last = "张", .first = "三", .phones = { "1" } } });
    Recorder recorder;
    read(recorder);
    ASSERT_TRUE(exists(pinyinFile()));
    // Nothing new to compute: the name cache is not written again.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Moving the time back a whole day makes a rewrite visible however coarse the file system's
    // clock is.
    fs::last_write_time(pinyinFile(), old);
    read(recorder);
    EXPECT_EQ(fs::last_write_time(pinyinFile()), old);

    // The character table changes its reading of 张; the cached name keeps
    // the old one, a new name takes the new one.
    makeDatabase(
        cachesFile("contacts.sqlite"), { "UPDATE chinese_character_to_pinyin2 SET pinyin='chang' WHERE word='5F20'" });
    // 张三 is in the cache from the earlier runs, 张 alone is not. The second person therefore has to
    // be computed and picks up "chang", which also sorts it ahead of "zhangsan".
    setBook({ { .last = "张", .first = "三", .phones = { "1" } }, { .first = "张", .phones = { "2" } } });
    read(recorder);
    EXPECT_EQ(summary(reader().contacts()), (std::vector<std::string> { "张|2|chang|-", "张三|1|zhangsan|-" }));
    // The new name had to be added, so this time the cache file was written.
    EXPECT_NE(fs::last_write_time(pinyinFile()), old);
}

// The flag of isSameContact decides whether the photo counts; name and number count either way.
// Each pair is compared in one direction, so the prefix cases list both orders.
TEST(ContactInfoTest, SameContactByNameNumberAndPhoto)
{
    auto photo = picture();
    ASSERT_TRUE(photo);
    struct Case {
        const char* name;
        ContactInfo a;
        ContactInfo b;
        bool withPhoto;
        bool withoutPhoto;
    };
    auto contact = [](const char* name, const char* number, std::shared_ptr<UIImage> image = nullptr) {
        ContactInfo c;
        c.fullname = name;
        c.phoneNumber = number;
        c.photo = std::move(image);
        return c;
    };
    // A leading +86 is ignored on either side, so +8613800000000 equals 13800000000, but the 0086
    // spelling is taken as a different number. In the last case the photos come from separate
    // calls of picture().
    const Case cases[] = {
        { "equal", contact("张三", "138"), contact("张三", "138"), true, true },
        { "+86 in front", contact("张三", "+8613800000000"), contact("张三", "13800000000"), true, true },
        { "+86 on the other side", contact("张三", "13800000000"), contact("张三", "+8613800000000"), true, true },
        { "0086 in front", contact("张三", "008613800000000"), contact("张三", "13800000000"), false, false },
        { "two names", contact("张三", "138"), contact("李四", "138"), false, false },
        { "other number", contact("张三", "138"), contact("张三", "139"), false, false },
        { "photo on one side", contact("张三", "138", photo), contact("张三", "138"), false, true },
        { "photos on both sides", contact("张三", "138", photo), contact("张三", "138", picture()), true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.isSameContact(c.b, true), c.withPhoto);
        EXPECT_EQ(c.a.isSameContact(c.b, false), c.withoutPhoto);
    }
}

// Entries are compared regardless of order but with their number of occurrences. Going from {a, b}
// to {a, a} keeps the size, and each new entry is found in the old list, so a check in that one
// direction would miss that b is gone.
TEST_F(ContactsReaderTest, ARunReplacesTheListOnlyWhenItsEntriesDiffer)
{
    const Person a { .last = "张", .first = "三", .phones = { "1" } };
    const Person b { .first = "中", .phones = { "2" } };
    const Person c { .first = "三", .phones = { "3" } };
    const Person d { .first = "一", .phones = { "4" } };
    struct Case {
        const char* name;
        std::vector<Person> before;
        std::vector<Person> after;
        bool replaced;
    };
    const Case cases[] = {
        { "the same persons in another order", { a, b, c }, { c, a, b }, false },
        { "one entry more", { a, b }, { a, b, c }, true },
        { "one entry less", { a, b, c }, { a, c }, true },
        { "a duplicate in place of a removed entry", { a, b }, { a, a }, true },
        { "another person", { a, b }, { a, d }, true },
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        // A world per case means the first run starts with no list, so its single "done" is
        // certain.
        test::TestWorld fresh(test::TestWorldOptions { .bundle = package() });
        setBook(cs.before);
        Recorder first;
        read(first);
        ASSERT_EQ(first.done, 1);
        // Holding the old list keeps its memory in use, so a new list cannot get the same address
        // and the pointer comparison below is reliable.
        auto listBefore = reader().contacts();
        // Whatever the second run writes shows as a new file.
        fs::remove(contactsFile());

        setBook(cs.after);
        Recorder second;
        read(second);
        // "done" stands for a replaced list and "finished" for the end of the run, so an unchanged
        // book reports the second alone.
        EXPECT_EQ(second.done, cs.replaced ? 1 : 0);
        EXPECT_EQ(second.finished, 1);
        EXPECT_EQ(exists(contactsFile()), cs.replaced);
        EXPECT_EQ(reader().contacts() != listBefore, cs.replaced);
        EXPECT_EQ(reader().contacts()->size(), cs.after.size());
        EXPECT_TRUE(initPinyin());
        // The list that a screen still holds is left as it was.
        EXPECT_EQ(listBefore->size(), cs.before.size());
    }
}

TEST_F(ContactsReaderTest, TheListCacheLoadsBackWithPinyinAndPhotoAndIsTheUsersAlone)
{
    setBook({ { .last = "张", .first = "三", .phones = { "1", "2" }, .photo = true },
        { .first = "中", .phones = { "3" } } });
    Recorder recorder;
    // No cache is on disk yet, so there is nothing to load. The same question gives true further
    // down, once files exist and the asking reader has no list.
    EXPECT_FALSE(reader().IsNeedInitCacheData()) << "nothing cached before the first run";
    read(recorder);
    for (const auto& path : { contactsFile(), pinyinFile() }) {
        SCOPED_TRACE(path);
        struct stat info { };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask keeps the nine permission bits; 0600 lets the owner read and write and gives
        // group and others nothing.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // A second reader on the same world plays the part of a later launch: it shares the files but
    // starts without a list in memory, until initReadCacheData fills it.
    InitContactPinyinData later(world());
    EXPECT_TRUE(later.IsNeedInitCacheData());
    EXPECT_EQ(later.contacts(), nullptr);
    later.initReadCacheData();
    EXPECT_FALSE(later.IsNeedInitCacheData());
    EXPECT_EQ(summary(later.contacts()), summary(reader().contacts()));
    // The front entry is 张三 with number 1, as "zhangsan" sorts before "zhong". A width above 0
    // shows that the cached picture was decoded, not just that an object exists.
    ASSERT_TRUE(later.contacts()->front()->photo);
    EXPECT_GT(later.contacts()->front()->photo->size().width, 0);
}

// Even with nothing to store, the run sets its flag and reports its end; otherwise a waiting
// screen would never be released. The list stays null rather than becoming empty.
TEST_F(ContactsReaderTest, AnEmptyOrClosedBookStoresNothingButEndsTheRun)
{
    struct Case {
        const char* name;
        std::vector<Person> book;
        bool access;
    };
    // The closed book does hold a person with a number, so its empty result can come only from the
    // access switch.
    const Case cases[] = {
        { "no person", {}, true },
        { "no access", { { .first = "中", .phones = { "3" } } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld fresh(test::TestWorldOptions { .bundle = package() });
        setBook(c.book);
        if (!c.access)
            NSUserDefaults::standardUserDefaults().setBool(false, ContactsSource::accessKey);
        EXPECT_TRUE(reader().isFirstInit());
        Recorder recorder;
        read(recorder);
        EXPECT_EQ(recorder.calls, std::vector<std::string> { "finished" });
        EXPECT_TRUE(initPinyin());
        EXPECT_FALSE(reader().isFirstInit());
        EXPECT_EQ(reader().contacts(), nullptr);
        EXPECT_FALSE(exists(contactsFile()));
        EXPECT_FALSE(exists(pinyinFile()));
    }
}

// A book that holds its reader until the test lets it go.
class HeldSource final : public ContactsSource {
public:
    // Counts the call before it waits at the gate, so a held run is already visible in the count.
    // Each call builds an equal person, which gives a later run the same entries.
    std::vector<std::shared_ptr<ABPerson>> people() const override
    {
        ++calls;
        gate.pass();
        auto person = std::make_shared<ABPerson>();
        person->firstName = "中";
        person->phones.entries.emplace_back(kABPersonPhoneMobileLabel, "1");
        return { person };
    }
    // Mutable because people() is const, and atomic because the reader may count on one thread
    // while the test looks on from another.
    mutable std::atomic<int> calls { 0 };
    mutable test::Gate gate;
};

// The order of steps matters: the first run is held inside the source, the second start and
// stopInit happen meanwhile, and the gate opens last. The stopped run still completes and stores
// its results; it merely tells nobody.
TEST_F(ContactsReaderTest, OneRunAtATimeAndAStoppedScreenHearsNothing)
{
    auto source = std::make_shared<HeldSource>();
    world().setService<ContactsSource>(source);
    Recorder closed;
    reader().setDelegate(&closed);
    reader().readPhonebookContacts();
    // Makes sure the first run is inside people() before the second start, so the two really
    // overlap.
    source->gate.waitEntered();
    reader().readPhonebookContacts();
    EXPECT_TRUE(reader().isReading());
    reader().stopInit();
    source->gate.open();
    // The delegate has been detached, so the stored flag is the sign of the end to wait for.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return initPinyin(); }, test::kHangGuard));

    EXPECT_EQ(source->calls.load(), 1);
    EXPECT_TRUE(closed.calls.empty());
    EXPECT_EQ(summary(reader().contacts()), std::vector<std::string> { "中|1|zhong|-" });
    EXPECT_TRUE(exists(contactsFile()));
    EXPECT_TRUE(exists(pinyinFile()));

    // The run has ended: the next one runs.
    Recorder next;
    read(next);
    EXPECT_EQ(source->calls.load(), 2);
    // The source returned the same person again, so the list was not replaced and no "done" came.
    EXPECT_EQ(next.calls, std::vector<std::string> { "finished" });
}

// This entry point needs no book: none is written here, and the three names carry their index from
// 0 to 2.
TEST_F(ContactsReaderTest, TheTestRunStoresThreeMadeUpEntriesAndReports)
{
    Recorder recorder;
    reader().setDelegate(&recorder);
    reader().readPhonebookContactsTest();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder.finished > 0; }, test::kHangGuard));
    auto list = reader().contacts();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    for (std::size_t i = 0; i < list->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*list)[i]->fullname, "测试个" + std::to_string(i));
        // Compared with the first entry, so the test fixes that the numbers agree but not what
        // they are.
        EXPECT_EQ((*list)[i]->phoneNumber, (*list)[0]->phoneNumber);
        EXPECT_FALSE((*list)[i]->photo);
    }
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "done", "finished" }));
    EXPECT_TRUE(exists(contactsFile()));
    EXPECT_FALSE(exists(pinyinFile())) << "the test run leaves the name cache alone";
}

}
}
