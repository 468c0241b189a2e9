#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

class World;

// The user defaults: one dictionary of property-list values (text, numbers,
// dates, bytes, arrays and dictionaries), kept in one JSON file under
// Library/Preferences and loaded when the world first asks for it.
//
// Every member may be called from any thread. A change is on disk when its
// setter returns: it is appended as one line to a file of changes beside
// the defaults' (changesFileName), which a start reads after them. The
// defaults' file is rewritten whole, and the changes' file emptied,
// writeDelay seconds after the first change of a burst (on the world's
// main run loop), when `synchronize` is called and, if any are still
// unwritten, when the world shuts down. The file is replaced atomically,
// so a crash leaves the old or the new contents. A file that cannot be
// read as defaults is renamed aside (".corrupt-<seconds>") and the
// defaults start empty, so nothing is lost. A change that no file could
// take posts kUserDefaultsWriteFailedNotification on the main loop.
class NSUserDefaults {
public:
    static constexpr const char* fileName = "daymark.defaults.json";
    static constexpr const char* changesFileName = "daymark.defaults.changes";
    static constexpr double writeDelay = 0.5;

    explicit NSUserDefaults(World& world);
    ~NSUserDefaults();
    NSUserDefaults(const NSUserDefaults&) = delete;
    NSUserDefaults& operator=(const NSUserDefaults&) = delete;

    // The current world's defaults.
    static NSUserDefaults& standardUserDefaults();

    // The stored value, or a missing Value when the key is absent.
    Value objectForKey(std::string_view key) const;
    // A text as stored, a number written out; std::nullopt for other kinds
    // and absent keys.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers and numeric texts read leniently; absent keys read 0 / NO.
    std::int64_t integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // Only when the stored value is of that kind.
    std::optional<ValueArray> arrayForKey(std::string_view key) const;
    std::optional<ValueDictionary> dictionaryForKey(std::string_view key) const;

    // A missing or null value removes the key. Values that are not property
    // lists (object pointers, also inside collections) are refused: the key
    // keeps its old value and false is returned.
    bool setObject(Value value, std::string_view key);
    void setInteger(std::int64_t value, std::string_view key);
    void setBool(bool value, std::string_view key);
    void setDouble(double value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // Writes the defaults to their file now; false when a change is held
    // by neither file.
    bool synchronize();

    // The file these defaults live in.
    std::string path() const;

private:
    struct Store;
    void scheduleWrite();

    std::shared_ptr<Store> m_store;
};

}
