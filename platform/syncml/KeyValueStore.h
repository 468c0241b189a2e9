#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daymark {

// Text values under text keys: the kit's item caches and mapping stores.
// Changes may be staged until save(); results are 0 or an error code.
class KeyValueStore {
public:
    using KeyValuePair = std::pair<std::string, std::string>;

    virtual ~KeyValueStore() = default;

    virtual std::optional<std::string> readPropertyValue(const std::string& key) = 0;
    // Empty when the key is absent.
    std::string getPropertyValue(const std::string& key) { return readPropertyValue(key).value_or(std::string()); }
    virtual int setPropertyValue(const std::string& key, const std::string& value) = 0;
    virtual int removeProperty(const std::string& key) = 0;
    virtual int removeAllProperties() = 0;
    // Every pair, in the order the keys were first stored.
    virtual std::vector<KeyValuePair> getProperties() = 0;
    virtual int save() = 0;
    // Whether the store starts empty this time for having lost what it
    // held (a cache made again): a sync then matches every item afresh.
    virtual bool madeAfresh() const { return false; }
};

}
