/*
 * Formats log lines and appends them to one file, opened lazily and kept open between writes. The
 * error, info and debug calls pass their arguments to write, which drops lines above the current
 * level, opens the file if needed and flushes each line. Changing the folder or name closes the
 * file, so the next line opens the new path. A single non-recursive mutex guards path, level and
 * file handle; closeFile and openFile don't take it themselves, so locked callers can use them.
 */
#include "platform/syncml/SyncMLLog.h"

#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/World.h"

#include <cmath>
#include <cstdarg>
#include <ctime>
#include <vector>

namespace daymark {

namespace {

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Debug:
        return "DEBUG";
    }
    return "INFO";
}

std::string timestamp(double seconds)
{
    // Rounds down instead of toward zero, so times before 1970 stay in order: -0.5 becomes -1
    // (23:59:59), where a plain cast would give 0.
    std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts {};
    gmtime_r(&whole, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S GMT", &parts);
    return text;
}

}

SyncMLLog::SyncMLLog(World& world)
    : m_world(world)
    , m_folder(world.cachesPath())
{
}

SyncMLLog::~SyncMLLog()
{
    closeFile();
}

SyncMLLog& SyncMLLog::instance()
{
    return World::current().service<SyncMLLog>();
}

void SyncMLLog::setLogPath(const std::string& folder)
{
    std::lock_guard lock(m_mutex);
    if (folder == m_folder)
        return;
    closeFile();
    m_folder = folder;
}

void SyncMLLog::setLogName(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (name == m_name)
        return;
    closeFile();
    m_name = name;
}

std::string SyncMLLog::logFilePath() const
{
    std::lock_guard lock(m_mutex);
    return m_folder + "/" + m_name;
}

void SyncMLLog::reset()
{
    std::lock_guard lock(m_mutex);
    closeFile();
    // Mode "w" empties the file at once, without waiting for a line. If opening fails, m_file
    // stays null and the next write tries again in append mode.
    openFile("w");
}

void SyncMLLog::setLevel(LogLevel level)
{
    std::lock_guard lock(m_mutex);
    m_level = level;
}

void SyncMLLog::setLevel(int level)
{
    // Out-of-range numbers are clamped: -3 gives Error, 7 gives Debug.
    setLevel(level <= 0 ? LogLevel::Error : level == 1 ? LogLevel::Info : LogLevel::Debug);
}

LogLevel SyncMLLog::level() const
{
    std::lock_guard lock(m_mutex);
    return m_level;
}

bool SyncMLLog::isLoggable(LogLevel level) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(level) <= static_cast<int>(m_level);
}

void SyncMLLog::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write(LogLevel::Error, format, args);
    va_end(args);
}

void SyncMLLog::info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write(LogLevel::Info, format, args);
    va_end(args);
}

void SyncMLLog::debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write(LogLevel::Debug, format, args);
    va_end(args);
}

void SyncMLLog::write(LogLevel level, const char* format, va_list args)
{
    std::lock_guard lock(m_mutex);
    if (static_cast<int>(level) > static_cast<int>(m_level))
        return;
    // Measuring uses up a va_list, and the arguments are needed again for the real formatting, so
    // the first pass runs on a copy.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    // The measured length excludes the terminating null: "sent 12" measures 7 and needs 8 bytes.
    std::vector<char> message(static_cast<size_t>(length) + 1);
    std::vsnprintf(message.data(), message.size(), format, args);
    // Opened on the first line, so that pointing the log at a folder
    // creates nothing there until something is written.
    if (!m_file && !openFile("a"))
        return;
    std::fprintf(m_file, "%s [%s] - %s\n", timestamp(m_world.clock().now()).c_str(), levelName(level), message.data());
    std::fflush(m_file);
}

void SyncMLLog::closeFile()
{
    if (m_file)
        std::fclose(m_file);
    // Cleared so that write sees a closed file and reopens it.
    m_file = nullptr;
}

bool SyncMLLog::openFile(const char* mode)
{
    m_file = fopenPrivate(m_folder + "/" + m_name, mode);
    return m_file != nullptr;
}

}
