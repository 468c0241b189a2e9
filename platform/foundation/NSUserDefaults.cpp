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
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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
    // Each change as it is made, one JSON line appended to this file, so
    // that a change is on disk once its setter returns; the file above is
    // rewritten from the values shortly after (a burst of changes shares
    // one rewrite) and this one is emptied then.
    std::string changesPath;
    std::shared_ptr<Clock> clock;
    // The world's main loop, which writes changes shortly after they are
    // made; null when the world has none.
    std::weak_ptr<RunLoop> loop;
    mutable std::mutex mutex;
    ValueDictionary values;
    bool dirty { false };
    // A change is in the values that neither file holds (its line could
    // not be appended): only a rewrite of the whole file keeps it.
    bool unrecorded { false };
    // A write is scheduled on the main loop: later changes ride along.
    bool writeScheduled { false };

    void load()
    {
        // A write cut short (a kill, a crash) leaves its temporary copy,
        // the password digest included, beside the file.
        removeStaleTemporaries(path);
        if (auto text = stringWithContentsOfOwnFile(path)) {
            auto json = nlohmann::json::parse(*text, nullptr, false);
            if (json.is_discarded() || !json.is_object()) {
                keepAside(path, clock->now());
            } else {
                for (const auto& [key, item] : json.items()) {
                    Value value = decode(item);
                    if (!value.isNil())
                        values.emplace(key, std::move(value));
                }
            }
        }
        replayChanges();
    }

    // The changes made after the file was last rewritten, in their order.
    // A line that does not read (the last one of a write cut short) is
    // passed over.
    void replayChanges()
    {
        auto text = stringWithContentsOfOwnFile(changesPath);
        if (!text)
            return;
        std::size_t at = 0;
        while (at < text->size()) {
            std::size_t end = text->find('\n', at);
            if (end == std::string::npos)
                break;
            auto line = nlohmann::json::parse(std::string_view(*text).substr(at, end - at), nullptr, false);
            at = end + 1;
            if (!line.is_object() || !line.contains("k") || !line["k"].is_string())
                continue;
            const std::string key = line["k"].get<std::string>();
            if (!line.contains("v")) {
                values.erase(key);
                continue;
            }
            Value value = decode(line["v"]);
            if (!value.isNil())
                values[key] = std::move(value);
        }
        // Held until the values are next written whole.
        dirty = dirty || !text->empty();
    }

    // Appends the change of `key` (removed when `value` is null) to the
    // changes' file; the caller holds `mutex`, so lines land in the order
    // of the changes. A line written in part is cut off again.
    bool recordChange(const std::string& key, const Value* value)
    {
        nlohmann::json line { { "k", key } };
        if (value)
            line["v"] = encode(*value);
        const std::string text = line.dump() + "\n";
        createPrivateFolder(std::filesystem::path(changesPath).parent_path().string());
        const int fd = openPrivateFile(changesPath, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat before { };
        const bool sized = ::fstat(fd, &before) == 0;
        const bool written = writeAllBytes(fd, text);
        if (!written && sized)
            [[maybe_unused]] int cut = ::ftruncate(fd, before.st_size);
        ::close(fd);
        return written;
    }

    // Called with `mutex` held after a change to the values.
    void changed(const std::string& key, const Value* value)
    {
        dirty = true;
        if (!recordChange(key, value)) {
            NSLog("User defaults: cannot record a change in %@", changesPath);
            unrecorded = true;
            tellWriteFailed();
        }
    }

    void tellWriteFailed() const
    {
        if (auto mainLoop = loop.lock()) {
            mainLoop->post(
                [] { NSNotificationCenter::defaultCenter().postNotificationName(kUserDefaultsWriteFailedNotification); });
        }
    }

    // Rewrites the file from the values and empties the changes' file.
    // The values stay locked throughout, so that no change is recorded
    // between the snapshot and the emptying and then lost with it.
    bool write(bool onlyWhenDirty)
    {
        std::lock_guard lock(mutex);
        if (onlyWhenDirty && !dirty)
            return true;
        auto object = nlohmann::json::object();
        for (const auto& [key, value] : values)
            object[key] = encode(value);
        const std::string text = object.dump(1);
        createPrivateFolder(std::filesystem::path(path).parent_path().string());
        if (writeToFile(text, path, true)) {
            dirty = false;
            unrecorded = false;
            std::error_code ignored;
            if (std::filesystem::remove(changesPath, ignored) || !std::filesystem::exists(changesPath, ignored))
                return true;
            NSLog("User defaults: cannot empty %@", changesPath);
            return true;
        }
        NSLog("User defaults: cannot write %@", path);
        // Every change is in the changes' file when each line could be
        // appended: the next start reads them from there.
        if (unrecorded)
            tellWriteFailed();
        return !unrecorded;
    }
};

NSUserDefaults::NSUserDefaults(World& world)
    : m_store(std::make_shared<Store>())
{
    m_store->path = world.preferencesPath() + "/" + fileName;
    m_store->changesPath = world.preferencesPath() + "/" + changesFileName;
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
        const std::string name(key);
        m_store->changed(name, &(m_store->values[name] = std::move(value)));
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
        const std::string name(key);
        if (m_store->values.erase(name) == 0)
            return;
        m_store->changed(name, nullptr);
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
