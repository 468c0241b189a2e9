#pragma once

// The world every store benchmark runs in: the bench's home with a
// calendar store on it.

#include "Library/CalendarLib/CalendarManager.h"
#include "bench/BenchHome.h"

#include <memory>
#include <string>

namespace daymark::bench {

class BenchWorld {
public:
    BenchWorld()
        : m_manager(std::make_unique<CalendarManager>())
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
