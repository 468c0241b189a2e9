/*
 * Converts feed contents, cities and provinces to and from dictionaries of plain values, so they
 * can be stored and read back. Each archive method has a fromArchive partner that relies on the
 * same key names. The small readers at the top turn missing or wrongly typed texts and dates into
 * empty ones, so a partial archive still yields a usable record. A province nests the archives of
 * its cities inside its own.
 */
#include "feeds/FeedItem.h"

#include "Library/CalendarLib/DateHelpers.h"

namespace daymark {

namespace {

std::string textOf(const Value& archive, std::string_view key)
{
    const std::string* text = archive[key].text();
    return text ? *text : std::string();
}

std::int32_t int32Of(const Value& archive, std::string_view key) { return archive[key].intValue(); }

// Dates travel as whole milliseconds, the precision the server gives.
void putDate(ValueDictionary& out, const char* key, const std::optional<NSDate>& date)
{
    if (date)
        out[key] = Value(toMilliSecond(*date));
}

std::optional<NSDate> dateOf(const Value& archive, std::string_view key)
{
    const Value& value = archive[key];
    // Without this test a missing date would go through the number conversion and come back as a
    // real date instead of none.
    if (!value.isNumber())
        return std::nullopt;
    return dateFromMilliSecond(value.longLongValue());
}

}

// Strict order for sorting: equal starts, or two items without a start, give false both ways,
// which std::stable_sort needs and uses to keep their order.
bool FeedItem::compareWithStartDate(const FeedItem& other) const
{
    if (!startDate)
        return false;
    return !other.startDate || *other.startDate < *startDate;
}

// The keys must stay in step with fromArchive. The duplicate ids are left out, so an item that had
// them comes back without them and no longer equals the original.
Value FeedItem::archive() const
{
    ValueDictionary out {
        { "feedId", Value(feedId) },
        { "feedType", Value(feedType) },
        { "likeCount", Value(likeCount) },
        { "title", Value(title) },
        { "content", Value(content) },
        { "location", Value(location) },
        { "imgUrl", Value(imgUrl) },
        { "typeStr", Value(typeStr) },
        { "tag", Value(tag) },
        { "sortValue", Value(sortValue) },
    };
    putDate(out, "startDate", startDate);
    putDate(out, "endDate", endDate);
    return Value(std::move(out));
}

FeedItem FeedItem::fromArchive(const Value& archive)
{
    FeedItem item;
    item.feedId = int32Of(archive, "feedId");
    item.feedType = int32Of(archive, "feedType");
    item.likeCount = int32Of(archive, "likeCount");
    item.title = textOf(archive, "title");
    item.content = textOf(archive, "content");
    item.location = textOf(archive, "location");
    item.imgUrl = textOf(archive, "imgUrl");
    item.typeStr = textOf(archive, "typeStr");
    item.startDate = dateOf(archive, "startDate");
    item.endDate = dateOf(archive, "endDate");
    item.tag = textOf(archive, "tag");
    item.sortValue = int32Of(archive, "sortValue");
    return item;
}

Value CityItem::archive() const
{
    return Value(ValueDictionary {
        { "name", Value(name) },
        { "pinyin", Value(pinyin) },
        { "location", Value(location) },
        { "cityId", Value(cityId) },
        { "provinceId", Value(provinceId) },
    });
}

CityItem CityItem::fromArchive(const Value& archive)
{
    CityItem city;
    city.name = textOf(archive, "name");
    city.pinyin = textOf(archive, "pinyin");
    city.location = textOf(archive, "location");
    city.cityId = int32Of(archive, "cityId");
    city.provinceId = int32Of(archive, "provinceId");
    return city;
}

Value ProvinceItem::archive() const
{
    ValueDictionary out {
        { "provinceId", Value(provinceId) },
        { "name", Value(name) },
        { "city_count", Value(static_cast<std::int32_t>(citiesAry.size())) },
    };
    for (std::size_t i = 0; i < citiesAry.size(); ++i)
        out["city_object_" + std::to_string(i)] = citiesAry[i].archive();
    return Value(std::move(out));
}

ProvinceItem ProvinceItem::fromArchive(const Value& archive)
{
    ProvinceItem province;
    province.provinceId = int32Of(archive, "provinceId");
    province.name = textOf(archive, "name");
    const std::int32_t count = int32Of(archive, "city_count");
    for (std::int32_t i = 0; i < count; ++i) {
        const Value& city = archive["city_object_" + std::to_string(i)];
        // The first gap ends the reading, whatever the count says: a count of 3 with only
        // city_object_0 and city_object_1 present gives two cities.
        if (!city.isDictionary())
            break;
        province.citiesAry.push_back(CityItem::fromArchive(city));
    }
    return province;
}

}
