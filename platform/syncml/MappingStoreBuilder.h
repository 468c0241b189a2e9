#pragma once

#include "platform/syncml/KeyValueStore.h"

#include <memory>
#include <string>

namespace daymark {

// Makes the store in which a sync keeps the server's item identifiers for
// one source. The application installs one builder; the kit asks it when
// it prepares a sync.
class MappingStoreBuilder {
public:
    virtual ~MappingStoreBuilder() = default;

    virtual std::unique_ptr<KeyValueStore> createNewInstance(const std::string& name) = 0;

    // Installs the builder of the current world; the one installed before is
    // deleted.
    static void install(std::unique_ptr<MappingStoreBuilder> builder);
    // nullptr when none is installed.
    static MappingStoreBuilder* installed();
};

}
