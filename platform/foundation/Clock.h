#pragma once

#include <atomic>

namespace daymark {

// The source of "now" for NSDate, timers, animations and "today". The app
// runs on the real clock; tests install a VirtualClock and advance it.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual double now() const = 0;
    virtual bool isVirtual() const { return false; }
};

class RealClock final : public Clock {
public:
    double now() const override;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double start = 0) : m_now(start) { }

    double now() const override { return m_now.load(); }
    bool isVirtual() const override { return true; }

    void set(double seconds) { m_now.store(seconds); }
    void advance(double seconds) { m_now.store(m_now.load() + seconds); }

private:
    std::atomic<double> m_now { 0 };
};

}
