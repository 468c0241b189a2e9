#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace daymark {

class MappingStoreBuilder;
class World;

// The kit's process-wide settings, kept per world (see PlatformAdapter,
// DMTree::setRootFolder and MappingStoreBuilder::install).
class KitState {
public:
    explicit KitState(World& world);
    ~KitState();

    static KitState& current();

    std::mutex mutex;
    bool initialized { false };
    std::string appContext;
    std::string homeFolder;
    std::string configFolder;
    std::string treeRoot;
    std::unique_ptr<MappingStoreBuilder> mappingStoreBuilder;
};

}
