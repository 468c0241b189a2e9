#pragma once

// A world for a benchmark that works on the store's files: a home of its
// own, emptied before and removed after, and the package that the build
// made (the Daymark.app beside the bench folder unless DAYMARK_BUNDLE says
// otherwise).

#include "platform/foundation/Clock.h"
#include "platform/foundation/World.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace daymark::bench {

class BenchHome {
public:
    // A clock to read "now" from; the real one when none is given. `name`
    // tells apart homes that one benchmark holds at the same time.
    explicit BenchHome(std::shared_ptr<Clock> clock = nullptr, const std::string& name = "")
    {
        namespace fs = std::filesystem;
        m_home = fs::temp_directory_path() / ("daymark-bench-" + std::to_string(::getpid()) + name);
        fs::remove_all(m_home);
        World::Settings settings = World::settingsFromEnvironment();
        settings.home = m_home.string();
        if (clock)
            settings.clock = std::move(clock);
        if (!std::getenv("DAYMARK_BUNDLE"))
            settings.bundle = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Daymark.app").string();
        m_world = std::make_unique<ScopedWorld>(settings);
    }
    ~BenchHome()
    {
        m_world.reset();
        std::error_code error;
        std::filesystem::remove_all(m_home, error);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    // Ends the world as an orderly exit does (its files closed and marked
    // so); the home stays until the bench home goes.
    void endWorld() { m_world.reset(); }

    const std::filesystem::path& path() const { return m_home; }
    std::string mainFile() const { return (m_home / "Documents" / "calDaymark.sqlite").string(); }

private:
    std::filesystem::path m_home;
    std::unique_ptr<ScopedWorld> m_world;
};

}
