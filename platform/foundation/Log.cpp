/*
 * Hands each log line to the live captures and then to standard error, all under one registry
 * lock, so lines from several threads keep the same order in both. A capture is registered from
 * construction to destruction and guards its lines with its own lock; where both locks are held,
 * the registry's is taken first.
 */
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstdio>

namespace daymark {

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<LogCapture*>& captures()
{
    static std::vector<LogCapture*> list;
    return list;
}

}

void logLine(std::string line)
{
    std::lock_guard lock(registryMutex());
    for (LogCapture* capture : captures())
        capture->add(line);
    // Added after the captures have copied the line, so theirs carry no newline.
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

LogCapture::LogCapture()
{
    std::lock_guard lock(registryMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture()
{
    // Waits for a logLine() in progress, which may be adding to this capture.
    std::lock_guard lock(registryMutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(std::string_view fragment) const
{
    std::lock_guard lock(m_mutex);
    return containsLocked(fragment);
}

bool LogCapture::containsLocked(std::string_view fragment) const
{
    return std::any_of(m_lines.begin(), m_lines.end(),
        [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

bool LogCapture::waitFor(std::string_view fragment, std::chrono::steady_clock::duration patience) const
{
    std::unique_lock lock(m_mutex);
    // The predicate runs with m_mutex held, so it must not call contains(), which would lock it
    // again.
    return m_added.wait_for(lock, patience, [&] { return containsLocked(fragment); });
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void LogCapture::add(const std::string& line)
{
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
    }
    m_added.notify_all();
}

}
