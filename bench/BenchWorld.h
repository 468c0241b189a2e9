#pragma once

// The world every store benchmark runs in.

#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/World.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace daymark::bench {

// A world with a home of its own and the package that the build made (the
// Daymark.app beside the bench folder unless DAYMARK_BUNDLE says otherwise).
class BenchWorld {
public:
    BenchWorld()
    {
        m_home = std::filesystem::temp_directory_path() / ("daymark-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_home);
        World::Settings settings = World::settingsFromEnvironment();
        settings.home = m_home.string();
        if (!std::getenv("DAYMARK_BUNDLE"))
            settings.bundle
                = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "Daymark.app")
                      .string();
        m_world = std::make_unique<ScopedWorld>(settings);
        m_manager = std::make_unique<CalendarManager>();
    }
    ~BenchWorld()
    {
        m_manager.reset();
        m_world.reset();
        std::error_code error;
        std::filesystem::remove_all(m_home, error);
    }

    CalendarManager& manager() { return *m_manager; }
    std::string mainFile() const { return (m_home / "Documents" / "calDaymark.sqlite").string(); }

private:
    std::filesystem::path m_home;
    std::unique_ptr<ScopedWorld> m_world;
    std::unique_ptr<CalendarManager> m_manager;
};

}
