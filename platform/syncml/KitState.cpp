/*
 * Starts a world's kit settings with all three folders at its caches path.
 */
#include "platform/syncml/KitState.h"

#include "platform/foundation/World.h"
#include "platform/syncml/MappingStoreBuilder.h"

namespace daymark {

KitState::KitState(World& world)
    : homeFolder(world.cachesPath())
    , configFolder(world.cachesPath())
    , treeRoot(world.cachesPath())
{
}

// Defined here because unique_ptr's deleter needs MappingStoreBuilder complete.
KitState::~KitState() = default;

KitState& KitState::current()
{
    return World::current().service<KitState>();
}

}
