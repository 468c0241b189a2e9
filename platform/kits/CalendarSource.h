#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace daymark {

class World;

// What the file system says of a calendar's file without its text being
// read: its size, and an identity that changes whenever its text may have
// (size, modification time to the nanosecond, inode and device for a file
// of the folder). A file is read whole only when this changes, and never
// on a view's thread: a calendar of tens of megabytes is one stat away
// from being known as unchanged.
struct CalendarStamp {
    std::uint64_t size { 0 };
    std::string identity;
    bool operator==(const CalendarStamp&) const = default;
};

// name ("work.ics") is the calendar's identifier.
struct CalendarEntry {
    std::string name;
    CalendarStamp stamp;
    bool writable { true };
};

struct CalendarText {
    std::string text;
    // The stamp of what was read (the file's at the time it was read).
    CalendarStamp stamp;
};

// A calendar's file opened for the reader (ReaderProcess.h), which reads
// it through the descriptor: nothing of it is read here. Closed with this.
class OpenCalendarFile {
public:
    OpenCalendarFile(int fd, CalendarStamp stamp)
        : m_fd(fd)
        , m_stamp(std::move(stamp))
    {
    }
    OpenCalendarFile(OpenCalendarFile&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
        , m_stamp(std::move(other.m_stamp))
    {
    }
    OpenCalendarFile& operator=(OpenCalendarFile&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        std::swap(m_stamp, other.m_stamp);
        return *this;
    }
    OpenCalendarFile(const OpenCalendarFile&) = delete;
    ~OpenCalendarFile();

    int fd() const { return m_fd; }
    // The stamp of the file as it was opened.
    const CalendarStamp& stamp() const { return m_stamp; }

private:
    int m_fd { -1 };
    CalendarStamp m_stamp;
};

// Where the device calendars live: iCalendar texts, one per calendar. The
// default is the folder "Calendars" of the home, where each .ics file is a
// calendar, so that a user can drop calendars there; tests install a
// MemoryCalendarSource in the world instead.
class CalendarSource {
public:
    using Entry = CalendarEntry;
    using Text = CalendarText;

    static constexpr const char* folderName = "Calendars";

    explicit CalendarSource(World& world);
    virtual ~CalendarSource() = default;

    // The calendars in the store's order (by file name), from their stamps
    // alone: nothing of their texts is read.
    virtual std::vector<Entry> entries() const;
    // The first `bytes` of a calendar's text (fewer when it is shorter);
    // empty when it cannot be read.
    virtual std::string top(const std::string& name, std::size_t bytes) const;
    // A calendar's whole text and the stamp it was read at; none when it
    // cannot be read, or is larger than a reader may read (nothing of it
    // is read then). For saves, never a view.
    virtual std::optional<Text> read(const std::string& name) const;
    // A calendar's file, open for the reader to read; none when it cannot
    // be opened.
    virtual std::optional<OpenCalendarFile> open(const std::string& name) const;
    // Replaces a calendar's text (atomically for files); false when the
    // calendar is read-only, when `unchangedSince` is given and the
    // calendar no longer has that stamp (it changed since it was read), or
    // when the write failed, leaving the old text.
    virtual bool write(const std::string& name, const std::string& text, const CalendarStamp* unchangedSince = nullptr);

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

// Calendars held in memory (tests, fixtures). A text's identity is its
// size and hash, worked out when it is set.
class MemoryCalendarSource final : public CalendarSource {
public:
    MemoryCalendarSource() = default;
    void set(std::string name, std::string text, bool writable = true);
    std::string text(const std::string& name) const;

    std::vector<Entry> entries() const override;
    std::string top(const std::string& name, std::size_t bytes) const override;
    std::optional<Text> read(const std::string& name) const override;
    // A file of the text in memory (memfd), for the reader as a file's.
    std::optional<OpenCalendarFile> open(const std::string& name) const override;
    bool write(const std::string& name, const std::string& text, const CalendarStamp* unchangedSince = nullptr) override;

private:
    struct Held {
        std::string text;
        CalendarStamp stamp;
        bool writable { true };
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Held> m_files;
};

// The identity of a text by its content (size and hash): a memory
// calendar's, and how a file marked unreadable was named before files were
// known by their stamps.
std::string textIdentity(const std::string& text);

}
