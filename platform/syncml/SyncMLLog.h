#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace daymark {

class World;

enum class LogLevel { Error = 0, Info = 1, Debug = 2 };

// The kit's one log: lines at three levels appended to a file (by default
// "synclog.html") in a folder that the application chooses. One log per
// world; the sync threads and the configuration share it.
class SyncMLLog {
public:
    static constexpr const char* defaultFileName = "synclog.html";

    explicit SyncMLLog(World& world);
    ~SyncMLLog();
    SyncMLLog(const SyncMLLog&) = delete;
    SyncMLLog& operator=(const SyncMLLog&) = delete;

    static SyncMLLog& instance();

    // Points the log at "<folder>/<name>"; later lines are appended there.
    void setLogPath(const std::string& folder);
    void setLogName(const std::string& name);
    std::string logFilePath() const;

    // Re-opens the file empty.
    void reset();

    void setLevel(LogLevel level);
    void setLevel(int level);
    LogLevel level() const;
    bool isLoggable(LogLevel level) const;

    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void write(LogLevel level, const char* format, va_list args);
    void closeFile();
    bool openFile(const char* mode);

    World& m_world;
    mutable std::mutex m_mutex;
    std::string m_folder;
    std::string m_name { defaultFileName };
    std::FILE* m_file { nullptr };
    LogLevel m_level { LogLevel::Info };
};

}
