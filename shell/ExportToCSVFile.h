#pragma once

#include "platform/foundation/NSDate.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

// Hears an export's progress. Every operation but the first is called on
// the export's own thread; the receiver moves its screen work to the main
// thread itself.
class ExportToCSVFileProcessDelegate {
public:
    virtual ~ExportToCSVFileProcessDelegate() = default;
    // At the start of startExport, on the caller's thread.
    virtual void exportProcessWillStart() { }
    // Before each record is written: count runs 1 … totalNumber per source.
    virtual void exportSource(const std::string& source, int count, int totalNumber)
    {
        (void)source, (void)count, (void)totalNumber;
    }
    // After the file has been closed.
    virtual void exportProcessDidEnd() { }
    // Right after exportProcessDidEnd, with the file's path.
    virtual void exportDidGenerateFile(const std::string& path) { (void)path; }
};

// Writes the user's data into one CSV file in the user's documents folder
// (UserDocuments.h; made when missing, the file 0600), a
// section per source ("calendar", "schedule", "note", "birthday"; others
// are ignored) in the order asked. Records marked deleted and waiting for
// the server are left out. Each row goes to the file as it is made; the
// file replaces the path only once it is complete.
//
// An exporter serves one export. The delegate is held weakly, so that a
// screen that goes during an export is not called after it went.
class ExportToCSVFile : public std::enable_shared_from_this<ExportToCSVFile> {
public:
    static constexpr const char* calendarSource = "calendar";
    static constexpr const char* scheduleSource = "schedule";
    static constexpr const char* noteSource = "note";
    static constexpr const char* birthdaySource = "birthday";

    std::shared_ptr<ExportToCSVFileProcessDelegate> exportProcessDelegate() const;
    void setExportProcessDelegate(std::weak_ptr<ExportToCSVFileProcessDelegate> delegate);

    // Tells the delegate, then writes the file on a tracked thread of its
    // own; returns at once.
    void startExport(std::vector<std::string> sources);
    // Writes the file on the caller's thread, telling the delegate as it
    // goes; the path written. ("export" itself is a keyword.)
    std::string exportSources(const std::vector<std::string>& sources);

    // "<documents folder>/Daymark数据<yyyyMMdd-HHmm>.csv" for that local time:
    // a second export within the same minute replaces the first file.
    static std::string exportFilePath(NSDate now);

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<ExportToCSVFileProcessDelegate> m_delegate;
};

}
