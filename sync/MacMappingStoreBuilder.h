#pragma once

#include "platform/syncml/MappingStoreBuilder.h"

namespace daymark {

// Mapping stores of every source in one file, "mappings.sql" in the kit's
// configuration folder, one table per source with the columns "id" and
// "fingerprint".
class MacMappingStoreBuilder : public MappingStoreBuilder {
public:
    static constexpr const char* fileName = "mappings.sql";
    static constexpr const char* keyColumn = "id";
    static constexpr const char* valueColumn = "fingerprint";

    ~MacMappingStoreBuilder() override;
    std::unique_ptr<KeyValueStore> createNewInstance(const std::string& name) override;
};

}
