/*
 * Checks how CalendarManager turns characters and names into pinyin, from a character table in
 * contacts.sqlite and from names saved while it runs. The fixture writes a small table of its own
 * into the package before a test builds its manager; what the manager saves is then read back by
 * plain SQL from the file in the caches directory. Failure paths take away the names table or the
 * package file. The last test leaves the fixture out and checks the readings in the package's own
 * file.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

// A contacts.sqlite of the test's own in the package: a few characters
// with counts on both sides of the preloading threshold.
class PinyinLookupTest : public test::StoreFilesTest {
protected:
    // A fixture is constructed before the test body runs, so the file is in place by the time a
    // test makes its CalendarManager.
    PinyinLookupTest()
    {
        // Counts 2 and 3 sit on either side of the threshold: 5F20 stays out of the dictionary and
        // 738B goes in. Both rows of 4E50 are counted above it, which shows which of two readings
        // wins.
        makeDatabase(packageFile("contacts.sqlite"),
            {
                "CREATE TABLE chinese_character_to_pinyin2 (word text, pinyin text, count integer)",
                "INSERT INTO chinese_character_to_pinyin2 VALUES ('4E2D', 'zhong', 4941), ('5415', 'lv', 0), "
                "('5F20', 'zhang', 2), ('738B', 'wang', 3), ('4E50', 'le', 337), ('4E50', 'yue', 54)",
            });
    }
};

TEST_F(PinyinLookupTest, PreloadedCharactersAreThoseCountedAboveTwo)
{
    CalendarManager manager;
    // The later row of a code replaces the earlier one.
    EXPECT_EQ(
        manager.getPinyinDict(), (PinyinDictionary { { "4E2D", "zhong" }, { "738B", "wang" }, { "4E50", "yue" } }));

    struct Case {
        const char* word;
        std::optional<std::string> pinyin;
    };
    // A single look-up reaches beyond the preloaded set, so 5415 (count 0) and 5F20 (count 2) are
    // found. For 4E50 it gives le, the first row, where the dictionary holds yue. Codes match in
    // exact case: 4e2d finds nothing.
    const Case cases[] = {
        { "4E2D", "zhong" },
        { "5415", "lv" },
        { "5F20", "zhang" },
        { "4E50", "le" },
        { "4e2d", std::nullopt },
        { "9F9F", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(manager.translateEncodeWordToPinyin(c.word), c.pinyin);
    }
}

TEST_F(PinyinLookupTest, NamesAreCachedAndFoundByTheirExactText)
{
    CalendarManager manager;
    EXPECT_EQ(manager.translatePhraseToPinyin("张三"), std::nullopt);
    EXPECT_TRUE(manager.saveContactInfo("张三", "zhangsan", std::string("13800000000")));
    EXPECT_TRUE(manager.saveContactInfo("张三", "zhangsan2", std::nullopt));
    EXPECT_TRUE(manager.savePhrase("李四", "lisi"));
    // The apostrophe would end the literal if the name were pasted into the SQL text as it is.
    EXPECT_TRUE(manager.savePhrase("O'Brien", "obrien"));

    struct Case {
        const char* phrase;
        std::optional<std::string> pinyin;
    };
    // The last three would be found by a trimmed, a prefix or a LIKE comparison; under LIKE a lone
    // % matches any name.
    const Case cases[] = {
        { "张三", "zhangsan" }, // the first of two rows
        { "李四", "lisi" },
        { "O'Brien", "obrien" },
        { "张三 ", std::nullopt },
        { "张", std::nullopt },
        { "%", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        EXPECT_EQ(manager.translatePhraseToPinyin(c.phrase), c.pinyin);
    }
    // Joining NULL with || yields NULL in SQL, so coalesce keeps rows without a phone readable.
    EXPECT_EQ(column(cachesFile("contacts.sqlite"), "SELECT coalesce(phone, 'NULL') || '/' || uploaded FROM contacts"),
        (std::vector<std::string> { "13800000000/0", "NULL/0", "NULL/0", "NULL/0" }));
}

TEST_F(PinyinLookupTest, AFailedInsertAnswersFalseAndStoresNothing)
{
    CalendarManager manager;
    // Another manager's connection step dropped the table under it.
    makeDatabase(cachesFile("contacts.sqlite"), { "DROP TABLE contacts" });
    EXPECT_FALSE(manager.saveContactInfo("张三", "zhangsan", std::nullopt));
    EXPECT_FALSE(manager.savePhrase("张三", "zhangsan"));
    EXPECT_EQ(manager.translatePhraseToPinyin("张三"), std::nullopt);
}

TEST_F(PinyinLookupTest, WithoutTheFileEveryLookUpIsEmpty)
{
    // The file has to go before the manager is made, which would otherwise find it.
    removePackageFile("contacts.sqlite");
    CalendarManager manager;
    EXPECT_TRUE(manager.getPinyinDict().empty());
    EXPECT_EQ(manager.translateEncodeWordToPinyin("4E2D"), std::nullopt);
    EXPECT_EQ(manager.translatePhraseToPinyin("张三"), std::nullopt);
    EXPECT_FALSE(manager.savePhrase("张三", "zhangsan"));
}

TEST_F(PinyinLookupTest, ThreadsShareOneManagersConnection)
{
    CalendarManager manager;
    std::vector<std::thread> threads;
    // One slot for each thread, sized before they start, so the threads share no counter. The
    // lambda copies t because the loop goes on changing it.
    std::vector<int> failures(4, 0);
    for (std::size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Each comparison adds 0 or 1. The size is 3 because three codes are counted above
                // 2.
                failures[t] += manager.getPinyinDict().size() != 3;
                failures[t] += manager.translateEncodeWordToPinyin("5415") != std::optional<std::string>("lv");
                failures[t] += !manager.savePhrase("名" + std::to_string(t), "ming");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Four threads of 50 saves must leave 200 rows; a smaller number means a lost insert.
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_EQ(
        column(cachesFile("contacts.sqlite"), "SELECT count(*) FROM contacts"), std::vector<std::string> { "200" });
}

// The package's own contacts.sqlite, made from the Unihan readings.
TEST(ShippedContactsDatabase, CharactersReadInPlainPinyin)
{
    test::TestWorld world;
    CalendarManager manager;
    struct Case {
        const char* word;
        const char* pinyin;
        bool preloaded;
    };
    const Case cases[] = {
        { "4E2D", "zhong", true }, // 中
        { "7684", "de", true }, // 的, its customary reading
        { "738B", "wang", true }, // 王
        { "5415", "lv", false }, // 吕: ü as v
        { "55EF", "n", true }, // 嗯: a syllable without a vowel
        { "3007", "ling", false }, // 〇
        { "9F9F", "gui", true }, // 龟 (U+9F9F), the last code the pickers convert
    };
    // The size is held between loose bounds, so the character data can change a little without
    // breaking the test.
    PinyinDictionary preloaded = manager.getPinyinDict();
    EXPECT_GT(preloaded.size(), 3000u);
    EXPECT_LT(preloaded.size(), 10000u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(manager.translateEncodeWordToPinyin(c.word), std::optional<std::string>(c.pinyin));
        EXPECT_EQ(preloaded.count(c.word), c.preloaded ? 1u : 0u);
    }
    for (const auto& [word, pinyin] : preloaded) {
        ASSERT_EQ(pinyin.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << word << " " << pinyin;
        ASSERT_EQ(word.find_first_not_of("0123456789ABCDEF"), std::string::npos) << word;
        ASSERT_NE(word[0], '0') << word;
    }
    EXPECT_EQ(manager.translatePhraseToPinyin("张三"), std::nullopt) << "the names cache ships empty";
}

}
}
