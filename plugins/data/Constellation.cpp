#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/NSFileManager.h"

#include <charconv>

namespace daymark {

namespace {

// The sign of each month: the first key before the month's limit day, the
// second from it on.
struct MonthSigns {
    int limit;
    const char* before;
    const char* from;
};

constexpr MonthSigns kMonthSigns[12] = {
    { 20, "mojie", "shuiping" },
    { 19, "shuiping", "shuangyu" },
    { 21, "shuangyu", "baiyang" },
    { 21, "baiyang", "jinniu" },
    { 21, "jinniu", "shuangzi" },
    { 22, "shuangzi", "juxie" },
    { 23, "juxie", "shizi" },
    { 23, "shizi", "chunv" },
    { 23, "chunv", "tianping" },
    { 24, "tianping", "tianxie" },
    { 22, "tianxie", "sheshou" },
    { 22, "sheshou", "mojie" },
};

// The whole number at the start of the text (after spaces and a plus
// sign), as a C reading of it would give; 0 when there is none.
int leadingNumber(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}

std::optional<std::string> Constellation::getConstellationFromDate(NSDate date)
{
    return getConstellationFromDateStr(fullStyleDateWithSep(date, "-"));
}

std::optional<std::string> Constellation::getConstellationFromDateStr(std::string_view text)
{
    // Month from characters 6-7, day from character 9 on.
    const int month = text.size() > 5 ? leadingNumber(text.substr(5, 2)) : 0;
    const int day = text.size() > 8 ? leadingNumber(text.substr(8)) : 0;
    if (month < 1 || month > 12)
        return std::nullopt;
    const MonthSigns& signs = kMonthSigns[month - 1];
    return std::string(day < signs.limit ? signs.before : signs.from);
}

bool Constellation::save()
{
    PluginDataManager manager;
    if (manager.findConstellationById(ID))
        return manager.updateConstellation(*this);
    return manager.createConstellation(*this);
}

std::shared_ptr<Constellation> Constellation::objWithSimpleODBCConverter(const Value& row)
{
    return SimpleODBCConverter::createConstellation(row);
}

Value Constellation::ownProperties() const
{
    // The server takes a person without a birth date only with an empty
    // "birthday"; the record itself is left as it is.
    Value properties = declaredProperties(*this);
    if (!birthday)
        properties.set("birthday", std::string());
    return properties;
}

std::vector<std::shared_ptr<Constellation>> PluginDataManager::listAllConstellations() const
{
    return inDatabase(std::vector<std::shared_ptr<Constellation>> {}, [](SqliteDatabase& db) {
        std::vector<std::shared_ptr<Constellation>> people;
        for (const auto& row : rowsOf(db, "SELECT * FROM constellation"))
            people.push_back(SimpleODBCConverter::createConstellation(row));
        return people;
    });
}

std::shared_ptr<Constellation> PluginDataManager::findConstellationById(std::int64_t id) const
{
    return inDatabase(std::shared_ptr<Constellation> {}, [&](SqliteDatabase& db) -> std::shared_ptr<Constellation> {
        ValueArray rows = rowsOf(db, "SELECT * FROM constellation WHERE id=?", { id });
        return rows.empty() ? nullptr : SimpleODBCConverter::createConstellation(rows.front());
    });
}

// userid is bound as the whole 64-bit id: account ids above 2^31 would
// otherwise come back as another account's.
bool PluginDataManager::createConstellation(Constellation& person) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        auto id = insertRow(db,
            "INSERT INTO constellation (created, modified, name, xingzuo, birthday, show, userid, sex, flag)"
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { dateArgument(person.created), dateArgument(person.modified), textArgument(person.name),
                textArgument(person.xingzuo), textArgument(person.birthday), person.show, person.userId, person.sex,
                textArgument(person.flag) });
        if (id)
            person.ID = *id;
        return id.has_value();
    });
}

bool PluginDataManager::updateConstellation(const Constellation& person) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE constellation SET created=?, modified=?, name=?, xingzuo=?, birthday=?, "
                                "show=?, userid=?, sex=?, flag=? WHERE id=?",
            { dateArgument(person.created), dateArgument(person.modified), textArgument(person.name),
                textArgument(person.xingzuo), textArgument(person.birthday), person.show, person.userId, person.sex,
                textArgument(person.flag), person.ID });
    });
}

bool PluginDataManager::deleteConstellation(const Constellation& person) const
{
    return inDatabase(
        false, [&](SqliteDatabase& db) { return db.executeUpdate("DELETE FROM constellation WHERE id=?", { person.ID }); });
}

bool PluginDataManager::clearAllConstellations() const
{
    inDatabase([](SqliteDatabase& db) { db.executeUpdate("DELETE FROM constellation"); });
    // The fortune cache goes with the people; its log files with it, so that
    // the next copy of the package's file starts clean.
    NSFileManager& files = NSFileManager::defaultManager();
    const std::string path = showOnCalendarDBPath();
    for (const std::string& file : { path, path + "-wal", path + "-shm" }) {
        if (files.fileExistsAtPath(file))
            files.removeItemAtPath(file);
    }
    return true;
}

}
