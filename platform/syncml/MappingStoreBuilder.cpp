/*
 * Keeps the world's one mapping store builder in KitState, under its mutex.
 */
#include "platform/syncml/MappingStoreBuilder.h"

#include "platform/syncml/KitState.h"

namespace daymark {

void MappingStoreBuilder::install(std::unique_ptr<MappingStoreBuilder> builder)
{
    auto& state = KitState::current();
    // Declared outside the locked block so the old builder is deleted after the non-recursive
    // mutex is released.
    std::unique_ptr<MappingStoreBuilder> previous;
    {
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.mappingStoreBuilder, std::move(builder));
    }
}

MappingStoreBuilder* MappingStoreBuilder::installed()
{
    auto& state = KitState::current();
    std::lock_guard lock(state.mutex);
    return state.mappingStoreBuilder.get();
}

}
