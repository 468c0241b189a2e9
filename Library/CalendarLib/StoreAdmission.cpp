#include "Library/CalendarLib/StoreAdmission.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/WriteAheadLog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace daymark {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The tables of the file, read through a read-only connection of its own
// (with the log beside it); none when its schema cannot be read.
std::optional<std::set<std::string>> tablesOf(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::file_size(path, error) == 0 || error)
        return std::nullopt;
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return std::nullopt;
    db.setBusyTimeout(1000);
    std::set<std::string> tables;
    auto rows = db.executeQuery("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (rows.next())
        tables.insert(lowered(rows.stringForColumn("name")));
    if (db.hadError())
        return std::nullopt;
    return tables;
}

void removeWithCompanions(const std::string& path)
{
    std::error_code ignored;
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        std::filesystem::remove(path + suffix, ignored);
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        return false;
    }
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
    return !error;
}

// Whether the log is another database's by what it makes of the store: read
// with it the store is not the program's, read without it the file is.
bool logTurnsStoreForeign(const std::string& path, const std::vector<const char*>& ownTables)
{
    if (schemaOfStore(path, ownTables).verdict != StoreSchema::Verdict::NotOwn)
        return false;
    const std::string alone = path + ".log-check";
    removeWithCompanions(alone);
    const bool foreign = copyFile(path, alone) && schemaOfStore(alone, ownTables).verdict == StoreSchema::Verdict::Own;
    removeWithCompanions(alone);
    return foreign;
}

// The file with the transactions of the log's sound frames brought in, made
// at `scratch`; whether it was.
bool withSoundFrames(const std::string& path, std::uint32_t pageSize, const std::string& scratch)
{
    removeWithCompanions(scratch);
    if (!copyFile(path, scratch) || !writeSoundFramesOfLog(path + "-wal", pageSize, scratch + "-wal")) {
        removeWithCompanions(scratch);
        return false;
    }
    bool made = false;
    {
        SqliteDatabase db(scratch);
        made = db.open(SqliteDatabase::OpenMode::ReadWrite) && db.executeStatements("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::error_code ignored;
    std::filesystem::remove(scratch + "-wal", ignored);
    std::filesystem::remove(scratch + "-shm", ignored);
    if (!made)
        removeWithCompanions(scratch);
    return made;
}

}

StoreSchema schemaOfStore(const std::string& path, const std::vector<const char*>& ownTables)
{
    StoreSchema schema;
    const std::optional<std::set<std::string>> tables = tablesOf(path);
    if (!tables)
        return schema;
    const bool holdsOne = std::any_of(
        ownTables.begin(), ownTables.end(), [&](const char* table) { return tables->count(lowered(table)) > 0; });
    schema.verdict = holdsOne || ownTables.empty() ? StoreSchema::Verdict::Own : StoreSchema::Verdict::NotOwn;
    if (!holdsOne)
        schema.missing.assign(ownTables.begin(), ownTables.end());
    return schema;
}

LogAdmission admitLogOfStore(
    const std::string& path, const char* name, const std::vector<const char*>& ownTables, double now)
{
    LogAdmission admission;
    const std::string logPath = path + "-wal";
    const WriteAheadLogReading log = readWriteAheadLog(logPath);
    const std::optional<std::uint32_t> pageSize = databasePageSize(path);
    // No log, or a file whose own header fails: the damage check's.
    if (!log.present || !pageSize)
        return admission;
    std::string problem;
    bool bringsFrames = false;
    if (log.headerSound && log.pageSize != *pageSize) {
        problem = "its write-ahead log is another database's (pages of " + std::to_string(log.pageSize)
            + " bytes; the file's are " + std::to_string(*pageSize) + ")";
    } else if (log.dropsCommittedWork()) {
        problem = std::string(log.headerSound ? "a frame of its write-ahead log fails its checksum"
                                              : "the header of its write-ahead log is damaged")
            + ", and " + std::to_string(log.commitsDropped) + " committed transactions follow it";
        bringsFrames = true;
    } else if (!log.headerSound) {
        problem = "the header of its write-ahead log is damaged, and no committed transaction can be read from it";
    } else if (logTurnsStoreForeign(path, ownTables)) {
        problem = "its write-ahead log is another database's (read with it, the store's own tables are gone)";
    } else {
        return admission;
    }
    DatabaseRepair repair { name, "", problem, DatabaseRepair::Outcome::LogSetAside };
    repair.foreignLog = !bringsFrames;
    const std::string scratch = path + ".log-salvage";
    if (bringsFrames) {
        repair.salvaged = withSoundFrames(path, *pageSize, scratch);
        if (!repair.salvaged)
            NSLog("Database %@: the sound frames of its log cannot be brought in; the log is kept aside", path);
    }
    // The file and its log kept together, as SQLite would read them; then the
    // store with what the log held in its place; the log goes last, so that
    // a stop before it finds the same log again and does the same (its
    // frames brought in twice leave the same pages).
    const std::string aside = damagedFileAsideName(path, now);
    if (!copyFile(path, aside) || !copyFile(logPath, aside + "-wal")) {
        removeWithCompanions(aside);
        removeWithCompanions(scratch);
        admission.refusal = path + ": " + problem + ", and there is no room to keep it aside";
        NSLog("Database %@ not opened: %@", path, *admission.refusal);
        return admission;
    }
    std::error_code error;
    if (repair.salvaged) {
        std::filesystem::rename(scratch, path, error);
        if (error) {
            repair.salvaged = false;
            removeWithCompanions(scratch);
        }
    }
    std::filesystem::remove(logPath, error);
    std::filesystem::remove(path + "-shm", error);
    repair.keptAs = aside;
    NSLog("Database %@: %@; kept as %@ with its log%@", path, problem, aside,
        repair.salvaged ? std::string(", and the transactions of its sound frames are in the store") : std::string());
    admission.repair = std::move(repair);
    return admission;
}

std::optional<std::string> writeCannotBegin(SqliteDatabase& db)
{
    if (!db.executeUpdate("BEGIN IMMEDIATE TRANSACTION"))
        return db.lastErrorMessage();
    db.executeUpdate("ROLLBACK TRANSACTION");
    return std::nullopt;
}

}
