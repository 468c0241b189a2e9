#pragma once

#include <condition_variable>
#include <mutex>

namespace daymark::test {

// Holds a worker thread at a point until the test lets it go: the worker
// calls pass(), the test waits until it has arrived, checks what it must,
// then opens the gate. Once open, later passes go straight through.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    // A test that stops early still lets its held threads go before the
    // gate they wait on is gone.
    ~Gate()
    {
        std::unique_lock lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_inside == 0; });
    }

    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        ++m_inside;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_inside;
        m_changed.notify_all();
    }
    // Whether a worker has arrived, for a test that must keep its run loop
    // turning while it waits (the worker may need the main thread first).
    bool hasEntered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    void waitEntered()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    // Waits until someone opened the gate.
    void waitOpen()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered { false };
    bool m_open { false };
    int m_inside { 0 };
};

}
