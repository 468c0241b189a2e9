#pragma once

#include "shell/SkinManager.h"

namespace daymark::test {

// The white and the pink skin, each with the name its screenshots carry.
struct NamedSkin {
    const char* name;
    int skin;
};
inline constexpr NamedSkin kWhiteAndPink[] = { { "white", SkinManager::White }, { "pink", SkinManager::Pink } };
// All three skins.
inline constexpr NamedSkin kAllSkins[]
    = { { "white", SkinManager::White }, { "brown", SkinManager::Brown }, { "pink", SkinManager::Pink } };

}
