#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/kits/KitFiles.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace daymark {

class World;

// Where the device calendars live: iCalendar texts, one per calendar. The
// default is the folder "Calendars" of the home, where each .ics file is a
// calendar, so that a user can drop calendars there; tests install a
// MemoryCalendarSource in the world instead.
class CalendarSource {
public:
    // name ("work.ics") is the calendar's identifier.
    using File = FolderFile;

    static constexpr const char* folderName = "Calendars";

    explicit CalendarSource(World& world);
    virtual ~CalendarSource() = default;

    // The calendars in the store's order (by file name).
    virtual std::vector<File> files() const;
    // Replaces a calendar's text (atomically for files); false when the
    // calendar is read-only or the write failed, leaving the old text.
    virtual bool write(const std::string& name, const std::string& text);

    const std::string& folder() const { return m_folder; }

protected:
    CalendarSource() = default;

private:
    std::string m_folder;
};

// The worker on which the device calendars read a large file that a view
// does not wait for: one thread of the world's, stopped before the
// services its blocks use go.
class CalendarFileReader {
public:
    explicit CalendarFileReader(World& world);
    // False when the world is ending and nothing more is read here.
    bool async(std::function<void()> block);
    void shutdown();

private:
    std::mutex m_mutex;
    std::unique_ptr<SerialQueue> m_queue;
};

// Calendars held in memory (tests, fixtures).
class MemoryCalendarSource final : public CalendarSource {
public:
    MemoryCalendarSource() = default;
    void set(std::string name, std::string text, bool writable = true);
    std::string text(const std::string& name) const;

    std::vector<File> files() const override;
    bool write(const std::string& name, const std::string& text) override;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, File> m_files;
};

}
