#pragma once

#include "platform/foundation/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace daymark::test {

// A fresh world per test: a temporary home, the package that the build
// made, the Asia/Shanghai zone, the zh_CN locale and a virtual clock that
// starts at 2012-12-21 10:00 Beijing time.
struct TestWorldOptions {
    std::string timeZone { "Asia/Shanghai" };
    std::string locale { "zh_CN" };
    double start { 1356055200.0 };
    // The application package; empty for the one that the build made.
    std::string bundle {};
};

class TestWorld {
public:
    explicit TestWorld(TestWorldOptions options = {});
    ~TestWorld();

    World& world() { return m_scoped->world(); }
    VirtualClock& clock() { return *m_clock; }
    const std::string& home() const { return m_home; }

private:
    std::string m_home;
    std::shared_ptr<VirtualClock> m_clock;
    std::unique_ptr<ScopedWorld> m_scoped;
};

// Fixture form for tests that need nothing else.
class WorldTest : public ::testing::Test {
protected:
    TestWorld& testWorld() { return m_world; }
    World& world() { return m_world.world(); }
    VirtualClock& clock() { return m_world.clock(); }

private:
    TestWorld m_world;
};

}
