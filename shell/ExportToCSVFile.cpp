/*
 * Turns stored calendars, schedules, notes and birthdays into sections of one CSV file. For each
 * requested source the export loop builds a header, a list of ids and a row function, then looks
 * the records up one at a time and writes each as it is found. startExport runs that loop on its
 * own thread, while exportSources can also be called directly. The delegate is the state shared
 * between threads, so it is kept behind a mutex and fetched anew for each call.
 */
#include "shell/ExportToCSVFile.h"

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "notes/NoteManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDocuments.h"
#include "platform/kits/CSVWriter.h"
#include "plugins/data/PluginDataManager.h"

#include <functional>
#include <optional>

namespace daymark {

namespace {

using Row = std::optional<std::vector<std::string>>;

// Each section opens with its comment framed by two comments of 19 spaces.
constexpr const char* kFrameComment = "                   ";

// A missing text becomes an empty field, so the row keeps its number of columns.
std::string text(const OptionalText& value)
{
    return value.value_or("");
}

std::string minuteText(const OptionalDate& date)
{
    if (!date)
        return {};
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    return formatter.stringFromDate(*date);
}

// A note keeps "no finish time" / "no deadline" as the zero instant.
bool isUnset(const OptionalDate& date)
{
    return !date || date->timeIntervalSince1970() == 0;
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

std::string decimal(std::uint64_t value)
{
    return std::to_string(value);
}

// A missing date gives an empty field rather than "0", which would read as the epoch itself.
std::string milliseconds(const OptionalDate& date)
{
    return date ? std::to_string(toMilliSecond(*date)) : std::string();
}

// The 18 fields stand in the order of the header that exportSources gives the calendar section; a
// column added or moved here must change there too. An id that is no longer found gives no row.
Row calendarRow(CalendarManager& store, std::uint64_t id)
{
    auto calendar = store.findCalendar(id);
    if (!calendar)
        return std::nullopt;
    const Calendar& c = *calendar;
    return std::vector<std::string> { decimal(c.ID), text(c.title), text(c.color), text(c.location),
        text(c.description), text(c.timezone), std::to_string(c.calendarType), flag(c.isPrimary()),
        flag(c.isPublic()), flag(c.isPubStatusOnly()), flag(c.isSearchable()), flag(c.display),
        std::to_string(c.accessType), decimal(c.ownerId), text(c.dataDomain), text(c.uuid), milliseconds(c.created),
        milliseconds(c.modified) };
}

Row scheduleRow(CalendarManager& store, std::uint64_t id)
{
    auto schedule = store.findSchedule(id);
    if (!schedule)
        return std::nullopt;
    return std::vector<std::string> { schedule->repeatInfoString(), text(schedule->title), text(schedule->location),
        text(schedule->description), minuteText(schedule->created), minuteText(schedule->modified) };
}

// Priority is reduced to two words: 0 gives "普通", any other value "重要". An unset finish time is
// spelled out as "未完成", while an unset deadline leaves its field empty.
Row noteRow(NoteManager& store, std::uint64_t id)
{
    auto note = store.findNote(id);
    if (!note)
        return std::nullopt;
    return std::vector<std::string> { text(note->title), note->priority != 0 ? "重要" : "普通",
        isUnset(note->finishTime) ? "未完成" : minuteText(note->finishTime),
        isUnset(note->deadline) ? std::string() : minuteText(note->deadline), minuteText(note->created),
        minuteText(note->modified) };
}

Row birthdayRow(PluginDataManager& store, std::uint64_t id)
{
    auto birthday = store.findBirthdayById(id);
    if (!birthday)
        return std::nullopt;
    std::string date = birthday->getBirthdayDisplay();
    // A birthday of calendar type "L" gets "农历" in front of its display text, which marks it as a
    // lunar date.
    if (birthday->calendarType == "L")
        date = "农历" + date;
    return std::vector<std::string> { text(birthday->name), date, text(birthday->note) };
}

// What the export loop needs to write one source, whatever store it comes from. The ids are listed
// up front, which fixes the total for progress; the row function loads a record only when its turn
// comes.
struct Section {
    std::string comment;
    std::vector<std::string> header;
    std::vector<std::uint64_t> ids;
    std::function<Row(std::uint64_t)> row;
};

}

std::shared_ptr<ExportToCSVFileProcessDelegate> ExportToCSVFile::exportProcessDelegate() const
{
    // The lock covers just the copy of the pointer. The caller then holds a strong reference, so
    // the delegate lives through the call, and it may set another delegate from inside that call
    // without blocking on this mutex.
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void ExportToCSVFile::setExportProcessDelegate(std::weak_ptr<ExportToCSVFileProcessDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::string ExportToCSVFile::exportFilePath(NSDate now)
{
    // The user's documents folder, where a desktop user finds the file,
    // not the program's own temporary folder.
    std::string folder = userDocumentsDirectory();
    // Trailing slashes go because the format below adds its own: "/home/me/" becomes "/home/me". A
    // lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyyMMdd-HHmm");
    return formatString("%@/Daymark数据%@.csv", folder, formatter.stringFromDate(now));
}

void ExportToCSVFile::startExport(std::vector<std::string> sources)
{
    // Told before the thread exists, so this notice comes ahead of the progress calls. A direct
    // call of exportSources does not send it.
    if (auto delegate = exportProcessDelegate())
        delegate->exportProcessWillStart();
    // The thread keeps the exporter until the file is written.
    auto self = shared_from_this();
    // shared_from_this needs the exporter to be owned by a shared_ptr already; one on the stack
    // would throw here.
    startTrackedThread("csv-export", [self, sources = std::move(sources)] { self->exportSources(sources); });
}

std::string ExportToCSVFile::exportSources(const std::vector<std::string>& sources)
{
    const std::string path = exportFilePath(NSDate::date());
    // A documents folder that is not there yet is made (private, as the
    // file itself is).
    createPrivateFolder(stringByDeletingLastPathComponent(path));
    NSFileManager files;
    if (files.fileExistsAtPath(path))
        files.removeItemAtPath(path);

    CSVWriter writer;
    // A failed open does not end the export: the loop still runs and reports progress, and the
    // result is settled after closing.
    bool written = writer.open(path, true);
    // A note store of the export's own, released with it.
    std::unique_ptr<NoteManager> notes;
    for (const auto& source : sources) {
        // Built per section, so that a section's records go with it.
        std::optional<Section> section;
        if (source == calendarSource) {
            CalendarManager& store = CalendarManager::defaultManager();
            section = Section { "Below is calendars.",
                { "id", "title", "color", "location", "description", "timezone", "calendarType", "isPrimary",
                    "isPublic", "isPubStatusOnly", "isSearchable", "display", "accessType", "ownerId", "dataDomain",
                    "uuid", "created", "modified" },
                store.listAllCalendarIds(), [&store](std::uint64_t id) { return calendarRow(store, id); } };
        } else if (source == scheduleSource) {
            CalendarManager& store = CalendarManager::defaultManager();
            section = Section { "Below is schedules.", { "时间", "内容", "地点", "备注", "创建时间", "修改时间" },
                store.listAllUnRemoveScheduleIds(), [&store](std::uint64_t id) { return scheduleRow(store, id); } };
        } else if (source == noteSource) {
            // Made at the first "note" source and reused if that source is asked for again.
            if (!notes)
                notes = std::make_unique<NoteManager>();
            NoteManager& store = *notes;
            section = Section { "Below is notes.", { "标题", "重要", "完成时间", "截止时间", "创建时间", "修改时间" },
                store.listAllUnRemoveNoteID(), [&store](std::uint64_t id) { return noteRow(store, id); } };
        } else if (source == birthdaySource) {
            PluginDataManager& store = PluginDataManager::defaultManager();
            section = Section { "Below is birthdays.", { "姓名", "生日", "备注" }, store.listAllUnRemoveBirthdayIds(),
                [&store](std::uint64_t id) { return birthdayRow(store, id); } };
        }
        if (!section)
            continue;
        writer.writeComment(kFrameComment);
        writer.writeComment(section->comment);
        writer.writeComment(kFrameComment);
        writer.writeLineOfFields(section->header);
        const int total = static_cast<int>(section->ids.size());
        int count = 0;
        for (std::uint64_t id : section->ids) {
            // Fetched for each record, so a delegate that goes midway is simply no longer called.
            // The count rises with or without one, and also for ids that yield no row: of three
            // ids with the second gone, it runs 1, 2, 3 while two rows are written.
            if (auto delegate = exportProcessDelegate())
                delegate->exportSource(source, ++count, total);
            else
                ++count;
            if (Row row = section->row(id))
                writer.writeLineOfFields(*row);
        }
    }
    // closeStream stands first so that it runs even when opening failed; the other way round, &&
    // would skip it.
    written = writer.closeStream() && written;
    if (!written)
        NSLog("export: %@ could not be written", path);

    // The end is told after a failure too, so a progress display can close. Only
    // exportDidGenerateFile and a non-empty return value mean that there is a file.
    if (auto delegate = exportProcessDelegate())
        delegate->exportProcessDidEnd();
    // A file that could not be written is not offered to the user.
    if (!written)
        return {};
    if (auto delegate = exportProcessDelegate())
        delegate->exportDidGenerateFile(path);
    return path;
}

}
