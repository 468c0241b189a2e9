#pragma once

#include "Library/CalendarLib/StoreAdmission.h"

#include <optional>
#include <string>
#include <vector>

namespace daymark {

// Every store of the user's that the start admits before any window: the
// two that DatabaseManager opens, then those reached otherwise (the safe
// period's notes, the festival packs' registry with the user's choices,
// the settings the sync shares with the server), each at its path in the
// current world. The sync's signatures are a cache (a slow sync makes them
// again) and the rest of the files shipped data.
std::vector<UserStoreFile> admittedUserStores();

// The store's name as the user is told of it, by its file's name.
std::string userStoreName(const std::string& fileName);

// Opens the first two and checks the others as they are checked (see
// admitStoreAt); why one cannot be opened, none when all can.
std::optional<StoreRefusal> openEveryUserStore();

}
