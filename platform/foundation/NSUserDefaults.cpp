#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/JsonTree.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaultsNotifications.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"

#include <cmath>
#include <filesystem>
#include <mutex>

namespace daymark {

namespace {

// JSON has no dates or bytes, so they travel as one-key objects. A stored
// dictionary that happens to look like such a tag is wrapped in "$dict" so
// that it reads back as the dictionary it was.
constexpr const char* dateTag = "$date";
constexpr const char* dataTag = "$data";
constexpr const char* dictionaryTag = "$dict";

bool looksLikeTag(const ValueDictionary& dictionary)
{
    if (dictionary.size() != 1)
        return false;
    const std::string& key = dictionary.begin()->first;
    return key == dateTag || key == dataTag || key == dictionaryTag;
}

const JsonTreeForm kTaggedForm {
    [](NSDate date) -> nlohmann::json { return { { dateTag, date.timeIntervalSince1970() } }; },
    [](const Bytes& bytes) -> nlohmann::json { return { { dataTag, base64Encode(bytes) } }; },
    [](const ValueDictionary& dictionary, nlohmann::json entries) -> nlohmann::json {
        if (looksLikeTag(dictionary))
            return { { dictionaryTag, std::move(entries) } };
        return entries;
    },
};

nlohmann::json encode(const Value& value)
{
    return toJsonTree(value, kTaggedForm);
}

Value decode(const nlohmann::json& json);

Value decodeObject(const nlohmann::json& json)
{
    if (json.size() == 1) {
        auto it = json.begin();
        if (it.key() == dateTag && it->is_number())
            return NSDate::dateWithTimeIntervalSince1970(it->get<double>());
        if (it.key() == dataTag && it->is_string()) {
            auto bytes = base64Decode(it->get<std::string>());
            return bytes ? Value(Bytes(bytes->begin(), bytes->end())) : Value();
        }
        if (it.key() == dictionaryTag && it->is_object()) {
            ValueDictionary dictionary;
            for (const auto& [key, item] : it->items())
                dictionary.emplace(key, decode(item));
            return dictionary;
        }
    }
    ValueDictionary dictionary;
    for (const auto& [key, item] : json.items())
        dictionary.emplace(key, decode(item));
    return dictionary;
}

Value decode(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::boolean:
        return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return json.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        auto number = json.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<double>(number);
        return static_cast<std::int64_t>(number);
    }
    case nlohmann::json::value_t::number_float:
        return json.get<double>();
    case nlohmann::json::value_t::string:
        return json.get<std::string>();
    case nlohmann::json::value_t::array: {
        ValueArray array;
        array.reserve(json.size());
        for (const auto& item : json)
            array.push_back(decode(item));
        return array;
    }
    case nlohmann::json::value_t::object:
        return decodeObject(json);
    default:
        return Value::null();
    }
}

// Property-list values only. A null inside a collection is kept (JSON
// replies carry them and round-trip them); object pointers cannot be
// written to a file, and a non-finite number has no JSON form.
bool storable(const Value& value, bool nested)
{
    switch (value.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Object:
        return false;
    case Value::Kind::Null:
        return nested;
    case Value::Kind::Double:
        return std::isfinite(value.doubleValue());
    case Value::Kind::Array:
        for (const auto& item : *value.array())
            if (!storable(item, true))
                return false;
        return true;
    case Value::Kind::Dictionary:
        for (const auto& [key, item] : *value.dictionary())
            if (!storable(item, true))
                return false;
        return true;
    default:
        return true;
    }
}

void keepAside(const std::string& path, double now)
{
    if (auto aside = moveDamagedFileAside(path, now))
        NSLog("User defaults: damaged file kept as %@; starting with empty defaults", *aside);
    else
        NSLog("User defaults: cannot keep the damaged file %@ aside", path);
}

}

struct NSUserDefaults::Store {
    std::string path;
    std::shared_ptr<Clock> clock;
    // The world's main loop, which writes changes shortly after they are
    // made; null when the world has none.
    std::weak_ptr<RunLoop> loop;
    mutable std::mutex mutex;
    ValueDictionary values;
    bool dirty { false };
    // A write is scheduled on the main loop: later changes ride along.
    bool writeScheduled { false };
    // Held across taking a snapshot and renaming it into place, so that an
    // older snapshot never lands after a newer one.
    std::mutex writeMutex;

    void load()
    {
        // A write cut short (a kill, a crash) leaves its temporary copy,
        // the password digest included, beside the file.
        removeStaleTemporaries(path);
        auto text = stringWithContentsOfOwnFile(path);
        if (!text)
            return;
        auto json = nlohmann::json::parse(*text, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            keepAside(path, clock->now());
            return;
        }
        for (const auto& [key, item] : json.items()) {
            Value value = decode(item);
            if (!value.isNil())
                values.emplace(key, std::move(value));
        }
    }

    bool write(bool onlyWhenDirty)
    {
        std::lock_guard writing(writeMutex);
        std::string text;
        {
            std::lock_guard lock(mutex);
            if (onlyWhenDirty && !dirty)
                return true;
            auto object = nlohmann::json::object();
            for (const auto& [key, value] : values)
                object[key] = encode(value);
            text = object.dump(1);
            dirty = false;
        }
        createPrivateFolder(std::filesystem::path(path).parent_path().string());
        if (writeToFile(text, path, true))
            return true;
        NSLog("User defaults: cannot write %@", path);
        {
            std::lock_guard lock(mutex);
            dirty = true;
        }
        if (auto mainLoop = loop.lock()) {
            mainLoop->post(
                [] { NSNotificationCenter::defaultCenter().postNotificationName(kUserDefaultsWriteFailedNotification); });
        }
        return false;
    }
};

NSUserDefaults::NSUserDefaults(World& world)
    : m_store(std::make_shared<Store>())
{
    m_store->path = world.preferencesPath() + "/" + fileName;
    m_store->clock = world.clockPointer();
    m_store->loop = world.service<RunLoop>().weak_from_this();
    m_store->load();
    std::weak_ptr<Store> weak = m_store;
    world.addShutdownHook([weak] {
        if (auto store = weak.lock())
            store->write(true);
    });
}

NSUserDefaults::~NSUserDefaults()
{
    m_store->write(true);
}

NSUserDefaults& NSUserDefaults::standardUserDefaults()
{
    return World::current().service<NSUserDefaults>();
}

Value NSUserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(m_store->mutex);
    auto it = m_store->values.find(std::string(key));
    return it == m_store->values.end() ? Value() : it->second;
}

std::optional<std::string> NSUserDefaults::stringForKey(std::string_view key) const
{
    Value value = objectForKey(key);
    if (value.isText() || value.isNumber())
        return value.stringValue();
    return std::nullopt;
}

std::int64_t NSUserDefaults::integerForKey(std::string_view key) const
{
    return objectForKey(key).longLongValue();
}

bool NSUserDefaults::boolForKey(std::string_view key) const
{
    return objectForKey(key).boolValue();
}

double NSUserDefaults::doubleForKey(std::string_view key) const
{
    return objectForKey(key).doubleValue();
}

std::optional<ValueArray> NSUserDefaults::arrayForKey(std::string_view key) const
{
    Value value = objectForKey(key);
    if (auto array = value.array())
        return std::move(*array);
    return std::nullopt;
}

std::optional<ValueDictionary> NSUserDefaults::dictionaryForKey(std::string_view key) const
{
    Value value = objectForKey(key);
    if (auto dictionary = value.dictionary())
        return std::move(*dictionary);
    return std::nullopt;
}

bool NSUserDefaults::setObject(Value value, std::string_view key)
{
    if (value.isNil()) {
        removeObjectForKey(key);
        return true;
    }
    if (!storable(value, false)) {
        NSLog("User defaults: refusing a value that is not a property list for key %@", std::string(key));
        return false;
    }
    {
        std::lock_guard lock(m_store->mutex);
        m_store->values[std::string(key)] = std::move(value);
        m_store->dirty = true;
    }
    scheduleWrite();
    return true;
}

void NSUserDefaults::scheduleWrite()
{
    std::shared_ptr<RunLoop> loop = m_store->loop.lock();
    if (!loop)
        return;
    {
        std::lock_guard lock(m_store->mutex);
        if (m_store->writeScheduled)
            return;
        m_store->writeScheduled = true;
    }
    // Changes reach the disk shortly after they are made, not only when
    // the app ends in order: a killed app or a lost display keeps them.
    // Changes in a burst share one write.
    std::weak_ptr<Store> weak = m_store;
    loop->performAfterDelay(m_store.get(), [weak] {
        auto store = weak.lock();
        if (!store)
            return;
        {
            std::lock_guard lock(store->mutex);
            store->writeScheduled = false;
        }
        store->write(true);
    }, writeDelay);
}

void NSUserDefaults::setInteger(std::int64_t value, std::string_view key)
{
    setObject(Value(static_cast<long long>(value)), key);
}

void NSUserDefaults::setBool(bool value, std::string_view key)
{
    setObject(Value(value), key);
}

void NSUserDefaults::setDouble(double value, std::string_view key)
{
    setObject(Value(value), key);
}

void NSUserDefaults::removeObjectForKey(std::string_view key)
{
    {
        std::lock_guard lock(m_store->mutex);
        if (m_store->values.erase(std::string(key)) == 0)
            return;
        m_store->dirty = true;
    }
    scheduleWrite();
}

bool NSUserDefaults::synchronize()
{
    std::error_code error;
    bool missing = !std::filesystem::exists(m_store->path, error);
    return m_store->write(!missing);
}

std::string NSUserDefaults::path() const
{
    return m_store->path;
}

}
