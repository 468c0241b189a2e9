#pragma once

#include "platform/foundation/Text.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// The system's logging: plain console lines on standard error, without
// levels, formatted by formatString. Never pass passwords, tokens or
// authorisation headers to it: log that a request failed, not what it
// carried.
void logLine(std::string line);

template<class... Args>
void NSLog(std::string_view format, const Args&... args)
{
    logLine(formatString(format, args...));
}

// Collects every line logged, from any thread, while it exists (tests).
// Captures nest; each sees every line logged during its life.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether some line contains the fragment.
    bool contains(std::string_view fragment) const;
    // Waits until some line contains the fragment, woken by each line
    // logged; false when the patience ran out first.
    bool waitFor(std::string_view fragment, std::chrono::steady_clock::duration patience) const;
    void clear();

private:
    friend void logLine(std::string line);
    void add(const std::string& line);

    bool containsLocked(std::string_view fragment) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::vector<std::string> m_lines;
};

}
