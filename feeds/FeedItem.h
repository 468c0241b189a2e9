#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

// The records the subscription service makes of the server's replies. The
// archived ones write themselves as a dictionary of plain values (texts,
// integers; dates as milliseconds since 1970) and read themselves back
// from one; a key that is missing or of another kind reads as empty.

// One content: an event or activity of a city (feed type 1), or the
// almanac entry of a day dressed as one (feed type 0).
class FeedItem {
public:
    std::int32_t feedId { 0 };
    std::int32_t feedType { 0 };
    std::int32_t likeCount { 0 };
    std::string title;
    std::string content;
    std::string location;
    std::string imgUrl;
    std::string typeStr;
    std::optional<NSDate> startDate;
    std::optional<NSDate> endDate;
    // Ids of the contents that duplicate this one, joined by ","; none
    // when the server named none. Not archived.
    std::optional<std::string> dupStr;
    std::string tag;
    std::int32_t sortValue { 0 };

    void setFeedType(std::int32_t type) { feedType = type; }

    // Ascending by sort value.
    bool compare(const FeedItem& other) const { return sortValue < other.sortValue; }
    // Sorting with it puts the latest start first; an item without a start
    // goes after those with one.
    bool compareWithStartDate(const FeedItem& other) const;

    Value archive() const;
    static FeedItem fromArchive(const Value& archive);

    bool operator==(const FeedItem&) const = default;
};

// One subscription category; categories form a tree.
class CategoryItem {
public:
    std::int64_t categoryId { 0 };
    std::int64_t parentId { 0 };
    std::string name;
    std::string icon;
    std::int32_t webviewId { 0 };
    bool isSubscribed { false };
    bool isLeaf { false };
    std::string categoryDesc;

    bool operator==(const CategoryItem&) const = default;
};

// One tag group of the feeds home; contents belong to the group whose
// tagName equals their tag.
class TagItem {
public:
    std::int32_t tagId { 0 };
    std::string tagName;
    std::string tagImage;
    bool isOpen { false };
    std::int32_t sortValue { 0 };

    // Ascending by sort value.
    bool compare(const TagItem& other) const { return sortValue < other.sortValue; }

    bool operator==(const TagItem&) const = default;
};

class CityItem {
public:
    std::int32_t cityId { 0 };
    std::string name;
    std::string pinyin;
    std::string location;
    std::int32_t provinceId { 0 };

    Value archive() const;
    static CityItem fromArchive(const Value& archive);

    bool operator==(const CityItem&) const = default;
};

class ProvinceItem {
public:
    std::int32_t provinceId { 0 };
    std::string name;
    std::vector<CityItem> citiesAry;

    // "city_count" and one "city_object_<index>" per city.
    Value archive() const;
    static ProvinceItem fromArchive(const Value& archive);

    bool operator==(const ProvinceItem&) const = default;
};

}
