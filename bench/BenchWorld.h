#pragma once

// The world every store benchmark runs in: the bench's home with a
// calendar store on it.

#include "Library/CalendarLib/CalendarManager.h"
#include "bench/BenchHome.h"

#include <memory>
#include <utility>
#include <string>

namespace daymark::bench {

class BenchWorld {
public:
    // A clock to read "now" from; the real one when none is given.
    explicit BenchWorld(std::shared_ptr<Clock> clock = nullptr)
        : m_home(std::move(clock))
        , m_manager(std::make_unique<CalendarManager>())
    {
    }
    ~BenchWorld() { m_manager.reset(); }

    CalendarManager& manager() { return *m_manager; }
    std::string mainFile() const { return m_home.mainFile(); }

private:
    BenchHome m_home;
    std::unique_ptr<CalendarManager> m_manager;
};

}
