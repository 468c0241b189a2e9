#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/StarSign.h"
#include "platform/foundation/NSFileManager.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace daymark {

namespace {

// The sign table, in the order of the sign chooser.
constexpr std::array<StarSign, 12> kStarSigns { {
    { 0, "baiyang", "白羊座", "ea282f", "aries", 3, 21 },
    { 1, "jinniu", "金牛座", "db8abd", "taurus", 4, 21 },
    { 2, "shuangzi", "双子座", "29738e", "gemini", 5, 21 },
    { 3, "juxie", "巨蟹座", "59becd", "cancer", 6, 22 },
    { 4, "shizi", "狮子座", "983c91", "leo", 7, 23 },
    { 5, "chunv", "处女座", "8a2d32", "virgo", 8, 23 },
    { 6, "tianping", "天秤座", "188298", "libra", 9, 23 },
    { 7, "tianxie", "天蝎座", "b82830", "scorpio", 10, 24 },
    { 8, "sheshou", "射手座", "faa74a", "sagittarius", 11, 22 },
    // "魔羯座" rather than "摩羯座": the name as the plug-in has always shown it.
    { 9, "mojie", "魔羯座", "eab89d", "capricorn", 12, 22 },
    { 10, "shuiping", "水瓶座", "eb592a", "aquarius", 1, 20 },
    { 11, "shuangyu", "双鱼座", "2c1e1e", "pisces", 2, 19 },
} };

// The sign that begins in the month (each month has exactly one).
const StarSign& signBeginningIn(int month)
{
    for (const StarSign& sign : kStarSigns) {
        if (sign.firstMonth == month)
            return sign;
    }
    return kStarSigns.front();
}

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

std::string StarSign::iconName() const
{
    return std::string("constellation_") + key + ".png";
}

std::string StarSign::firstDayText() const
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d-%02d", firstMonth, firstDay);
    return text;
}

const std::array<StarSign, 12>& StarSign::all()
{
    return kStarSigns;
}

const StarSign* StarSign::atIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(kStarSigns.size()))
        return nullptr;
    return &kStarSigns[static_cast<std::size_t>(index)];
}

const StarSign* StarSign::withKey(std::string_view key)
{
    for (const StarSign& sign : kStarSigns) {
        if (key == sign.key)
            return &sign;
    }
    return nullptr;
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
    // Before the first day of the sign that begins in this month, the sign
    // that began in the month before still runs.
    const StarSign& beginning = signBeginningIn(month);
    if (day >= beginning.firstDay)
        return std::string(beginning.key);
    return std::string(signBeginningIn(month == 1 ? 12 : month - 1).key);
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
