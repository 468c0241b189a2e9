#pragma once

#include "platform/syncml/MappingStoreBuilder.h"
#include "platform/syncml/SQLiteKeyValueStore.h"

#include <memory>
#include <string>

namespace daymark::test {

// Mapping stores in one SQLite file, one table per source, as the
// application keeps them.
class FileMappingStoreBuilder : public MappingStoreBuilder {
public:
    explicit FileMappingStoreBuilder(std::string path)
        : m_path(std::move(path))
    {
    }
    std::unique_ptr<KeyValueStore> createNewInstance(const std::string& name) override
    {
        return std::make_unique<SQLiteKeyValueStore>(name, "id", "fingerprint", m_path);
    }

private:
    std::string m_path;
};

}
