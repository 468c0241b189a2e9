#pragma once

#include "platform/foundation/World.h"

#include <memory>
#include <string>

namespace daymark::test {

// A world whose package carries the sync settings a test chooses, with
// the kit set up as the application sets it up: context "ctx", home and
// tree root in Caches, configuration folder "Caches/ctx", log in Caches.
class SyncTestWorld {
public:
    struct Package {
        std::string appVersion { "1.2.3" };
        std::string kitVersion; // "FunambolSWVersion"; empty leaves it out
    };

    explicit SyncTestWorld(Package package);
    ~SyncTestWorld();

    World& world() { return m_scoped->world(); }
    std::string caches() { return world().cachesPath(); }
    std::string treeFile() { return caches() + "/ctx/config.json"; }
    std::string logText();

private:
    std::string m_root;
    std::unique_ptr<ScopedWorld> m_scoped;
};

}
