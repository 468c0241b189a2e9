/*
 * Looks up the pinyin of words and phrases and stores phrases with their pinyin. Words come from a
 * table that is only read here, while phrases are both read from and inserted into contacts, so a
 * phrase saved here can be found by a later look-up. Each access runs in a contactDB connection
 * and passes an empty or false result of its own type ahead of the callback. New contacts rows
 * start with uploaded at 0.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/SqliteDatabase.h"

namespace daymark {

namespace {

// The text of the first column of the first row, or none.
std::optional<std::string> firstText(SqliteDatabase& db, const char* sql, const SqlArguments& arguments)
{
    auto rows = db.executeQuery(sql, arguments);
    // next() has to come first, since it moves to the row whose column is then tested. No row and
    // a NULL column both end as no text.
    if (!rows.next() || rows.columnIsNull(rows.columnName(0)))
        return std::nullopt;
    return rows.stringForColumn(rows.columnName(0));
}

}

std::optional<std::string> CalendarManager::translateEncodeWordToPinyin(const std::string& encodeWord) const
{
    return contactDB.inConnection(std::optional<std::string> {}, [&](SqliteDatabase& db) {
        return firstText(
            db, "SELECT pinyin from chinese_character_to_pinyin2 where word=? limit 1", { Value(encodeWord) });
    });
}

PinyinDictionary CalendarManager::getPinyinDict() const
{
    return contactDB.inConnection(PinyinDictionary {}, [](SqliteDatabase& db) {
        PinyinDictionary dictionary;
        // Rows with a count of 2 or less are left out, so a word can be missing here and still be
        // found by translateEncodeWordToPinyin, which sets no such limit.
        auto rows = db.executeQuery("SELECT pinyin,word from chinese_character_to_pinyin2 where count > 2");
        while (rows.next())
            dictionary[rows.stringForColumn("word")] = rows.stringForColumn("pinyin");
        return dictionary;
    });
}

std::optional<std::string> CalendarManager::translatePhraseToPinyin(const std::string& phrase) const
{
    return contactDB.inConnection(std::optional<std::string> {}, [&](SqliteDatabase& db) {
        return firstText(db, "SELECT pinyin from contacts where phrase=? limit 1", { Value(phrase) });
    });
}

bool CalendarManager::savePhrase(const std::string& phrase, const std::string& pinyin) const
{
    return contactDB.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate(
            "insert into contacts(phrase,pinyin,uploaded) VALUES(?,?,0)", { Value(phrase), Value(pinyin) });
    });
}

bool CalendarManager::saveContactInfo(
    const std::string& phrase, const std::string& pinyin, const OptionalText& phone) const
{
    return contactDB.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("insert into contacts(phrase,pinyin,phone,uploaded) VALUES(?,?,?,0)",
            { Value(phrase), Value(pinyin), phone ? Value(*phone) : Value::null() });
    });
}

}
