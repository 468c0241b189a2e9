#pragma once

#include <mutex>
#include <utility>

namespace daymark {

// The system uses its condition objects only as plain mutexes, so these
// are mutexes with the platform's names. Both are BasicLockable: hold them
// with std::lock_guard / std::unique_lock, or with NSLocking below.
class NSCondition {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

class NSConditionLock {
public:
    explicit NSConditionLock(int condition = 0)
        : m_condition(condition)
    {
    }

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    // The condition value is only carried, never waited on.
    int condition() const { return m_condition; }
    void unlockWithCondition(int condition)
    {
        m_condition = condition;
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
    int m_condition { 0 };
};

// A value that several threads read and replace whole: a read copies it
// and a write replaces it, each under the value's own lock.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value {};
};

// Holds any of the locks above for a scope.
template <class Lock> using NSLocking = std::lock_guard<Lock>;

}
