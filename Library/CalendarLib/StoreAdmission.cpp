#include "Library/CalendarLib/StoreAdmission.h"

#include "Library/CalendarLib/DatabaseSalvage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogMark.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/RollbackJournal.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/WriteAheadLog.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>
#include <unistd.h>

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
    for (const char* suffix : { "", "-wal", "-shm", "-journal", "-logmark" })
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
bool logTurnsStoreForeign(const std::string& path, const OwnSchema& own)
{
    if (schemaOfStore(path, own).verdict != StoreSchema::Verdict::NotOwn)
        return false;
    const std::string alone = path + ".log-check";
    removeWithCompanions(alone);
    const bool foreign = copyFile(path, alone) && schemaOfStore(alone, own).verdict == StoreSchema::Verdict::Own;
    removeWithCompanions(alone);
    return foreign;
}

// The mark and number that a database's header bears (its application id
// and user version), read from the file's own bytes (none when too short),
// or as SQLite reads them with the log beside it.
struct Stamp {
    std::int32_t mark { 0 };
    std::int32_t number { 0 };
    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stampInFile(const std::string& path)
{
    const int fd = openOwnRegularFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    unsigned char header[72] {};
    const bool read = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    if (!read)
        return std::nullopt;
    auto word = [&](int at) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | header[at + i];
        return static_cast<std::int32_t>(value);
    };
    return Stamp { word(68), word(60) };
}

std::optional<Stamp> stampWithLog(SqliteDatabase& db)
{
    auto read = [&](const char* pragma) -> std::optional<std::int32_t> {
        auto rows = db.executeQuery(pragma);
        if (!rows.next())
            return std::nullopt;
        const std::optional<std::int64_t> value = rows.integerForColumnIndex(0);
        if (!value)
            return std::nullopt;
        return static_cast<std::int32_t>(*value);
    };
    const auto mark = read("PRAGMA application_id");
    const auto number = read("PRAGMA user_version");
    if (!mark || !number)
        return std::nullopt;
    return Stamp { *mark, *number };
}

// Whether the log is another database's by the mark and number its first
// page bears: a stamped file read with its own log bears its own.
bool logBearsAnotherStamp(const std::string& path)
{
    const std::optional<Stamp> own = stampInFile(path);
    if (!own || own->mark != kStoreApplicationId)
        return false;
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return false;
    db.setBusyTimeout(1000);
    const std::optional<Stamp> read = stampWithLog(db);
    return read && !(*read == *own);
}

// Whether the log is another database's by the size it states: its last
// commit states another size than the store's first page does, read with
// the log (SQLite keeps the two equal at every commit of the store's own),
// or it holds a page past that size, which is no page of the store's.
bool logStatesAnotherSize(const std::string& path, const WriteAheadLogReading& log)
{
    if (log.framesReplayed == 0)
        return false;
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return false;
    db.setBusyTimeout(1000);
    auto rows = db.executeQuery("PRAGMA page_count");
    if (!rows.next())
        return false;
    const std::optional<std::int64_t> pages = rows.integerForColumnIndex(0);
    return pages && (*pages != log.committedPages || log.highestPage > *pages);
}

// Whether the log is another database's by what it does to the file's
// structure: read with it, a page is out of place (in no b-tree, in two, or
// of another kind than its b-tree's), while the file alone is sound. The
// frames of a log that passes its checksums are whole pages as a commit left
// them, so a log of the store's own never does this; pages of another
// database's do, wherever they fall.
bool logBreaksStructure(const std::string& path)
{
    if (!SqliteDatabase::damageOf(path, SqliteDatabase::DamageCheck::WholeFile))
        return false;
    const std::string alone = path + ".log-check";
    removeWithCompanions(alone);
    const bool breaks
        = copyFile(path, alone) && !SqliteDatabase::damageOf(alone, SqliteDatabase::DamageCheck::WholeFile);
    removeWithCompanions(alone);
    return breaks;
}

// Whether the log is another database's by its salts: the file bears the
// program's mark and the number that the log mark beside it was written
// for, and the log replays frames under salts that the mark does not name
// (every log the program begins is named there before it holds a frame).
// A store without a log mark (of a release before them, or whose mark was
// lost), not yet stamped when its log began, or with a mark of another
// file (a copy put in its place) is judged by the other checks alone.
bool logNotNamedByMark(const std::string& path, const WriteAheadLogReading& log)
{
    if (!log.headerSound || log.framesReplayed == 0)
        return false;
    const std::optional<Stamp> stamp = stampInFile(path);
    if (!stamp || stamp->mark != kStoreApplicationId || stamp->number == 0)
        return false;
    const std::optional<LogMark> mark = readLogMark(path);
    return mark && mark->number == stamp->number && !mark->names(log.salt1, log.salt2);
}

// The file with the frames of its log that `which` names brought in, made
// at `scratch` (the file alone when none of them ends a transaction);
// whether it was.
bool withFramesOfLog(const std::string& path, std::uint32_t pageSize, SoundFrames which, const std::string& scratch)
{
    removeWithCompanions(scratch);
    if (!copyFile(path, scratch))
        return false;
    if (!writeSoundFramesOfLog(path + "-wal", pageSize, scratch + "-wal", which)) {
        std::error_code ignored;
        std::filesystem::remove(scratch + "-wal", ignored);
        return true;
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

// The file with what its damaged log holds brought in, made at `scratch`;
// whether it was.
//
// A frame left out leaves its page as the frames before it left it, which
// the transactions after it no longer agree with: a page that the next
// transaction moved rows of an earlier one to, and whose frame is damaged,
// leaves those rows nowhere. So every transaction that comes before the
// damage is brought in first, as SQLite replays them; then, when the
// frames after the damage, read over them, make a sound file (every page
// that a damaged frame held is held again by a later frame that passes),
// that file is the store; else the rows of the later transactions are
// salvaged from it into the first, as far as they read.
bool withSoundFrames(const std::string& path, std::uint32_t pageSize, const std::string& scratch)
{
    if (!withFramesOfLog(path, pageSize, SoundFrames::BeforeDamage, scratch))
        return false;
    const std::string later = path + ".log-salvage-later";
    if (!withFramesOfLog(path, pageSize, SoundFrames::Every, later)) {
        NSLog("Database %@: nothing of its log past the damage reads", path);
        return true;
    }
    std::error_code error;
    if (!SqliteDatabase::damageOf(later, SqliteDatabase::DamageCheck::WholeFile)) {
        std::filesystem::rename(later, scratch, error);
        if (error)
            removeWithCompanions(later);
        return true;
    }
    const SalvagedRows rows = salvageRows(later, scratch);
    removeWithCompanions(later);
    // Without room for them, nothing of the log comes in: it stays aside
    // whole, for a start with room.
    if (!rows.written) {
        NSLog("Database %@: the rows past the damage of its log cannot be written", path);
        removeWithCompanions(scratch);
        return false;
    }
    return true;
}
// The file and its log (or journal), named by `suffix`, kept together as
// SQLite would read them under the damaged-file name; then the store with
// what the log held in its place (`scratch`, when the repair salvaged);
// the log goes last, so that a stop before it finds the same log again and
// does the same (its pages brought in twice leave the same pages). The
// admission: the repair to tell, or why the store is not to be opened when
// they cannot be kept aside. `salvagedWords` end the line logged of a
// repair that salvaged.
LogAdmission keepLogAside(const std::string& path, const char* suffix, const std::string& problem,
    DatabaseRepair repair, const std::string& scratch, double now, const char* salvagedWords)
{
    LogAdmission admission;
    const std::string logPath = path + suffix;
    const std::string aside = damagedFileAsideName(path, now);
    if (!copyFile(path, aside) || !copyFile(logPath, aside + suffix)) {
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
    NSLog("Database %@: %@; kept as %@ with its %@%@", path, problem, aside, std::string(suffix + 1),
        repair.salvaged ? std::string(salvagedWords) : std::string());
    admission.repair = std::move(repair);
    return admission;
}

// The file alone, as it lies without what SQLite keeps beside it, copied
// to `copy`; whether it was.
bool copyOfFileAlone(const std::string& path, const std::string& copy)
{
    removeWithCompanions(copy);
    return copyFile(path, copy);
}

// Why the hot journal beside the store, whose records all pass, is another
// database's; empty when it is the store's own. Its pages are put back into
// a copy of the file at `scratch`, as SQLite puts them back: read so, the
// store must still be the program's, bear the mark and number the file
// bears, and be sound.
std::string journalMakesStoreForeign(
    const std::string& path, std::uint32_t pageSize, const OwnSchema& own, const std::string& scratch)
{
    if (!copyOfFileAlone(path, scratch) || !writeSoundJournalPages(path + "-journal", pageSize, scratch))
        return {};
    const std::string alone = path + ".journal-alone";
    const bool fileIsOwn
        = copyOfFileAlone(path, alone) && schemaOfStore(alone, own).verdict == StoreSchema::Verdict::Own;
    removeWithCompanions(alone);
    if (fileIsOwn && schemaOfStore(scratch, own).verdict != StoreSchema::Verdict::Own)
        return "its rollback journal is another database's (read with it, the store's own tables are gone)";
    const std::optional<Stamp> stamp = stampInFile(path);
    if (const auto first = journalPageImage(path + "-journal", pageSize, 1);
        first && stamp && stamp->mark == kStoreApplicationId && first->size() >= 72) {
        auto word = [&](std::size_t at) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>((*first)[at])) << 24
                | static_cast<std::uint32_t>(static_cast<unsigned char>((*first)[at + 1])) << 16
                | static_cast<std::uint32_t>(static_cast<unsigned char>((*first)[at + 2])) << 8
                | static_cast<std::uint32_t>(static_cast<unsigned char>((*first)[at + 3])));
        };
        // A journal of the transaction that put the mark on bears none.
        const Stamp journaled { word(68), word(60) };
        if (journaled.mark != 0 && journaled != *stamp)
            return "its rollback journal is another database's (its first page bears another database's mark)";
    }
    if (fileIsOwn && SqliteDatabase::damageOf(scratch, SqliteDatabase::DamageCheck::WholeFile))
        return "its rollback journal is another database's (read with it, pages of the file are out of place)";
    return {};
}

// The file with every page of its damaged journal that passes its checksum
// put back, made at `scratch`; when that file is not sound (a page whose
// record failed is left as the unfinished transaction wrote it), the rows
// that read of it are salvaged into a file of the same tables, which is
// the store. Whether a store was made.
bool withSoundJournalPages(const std::string& path, std::uint32_t pageSize, const std::string& scratch)
{
    if (!copyOfFileAlone(path, scratch) || !writeSoundJournalPages(path + "-journal", pageSize, scratch)) {
        removeWithCompanions(scratch);
        return false;
    }
    if (!SqliteDatabase::damageOf(scratch, SqliteDatabase::DamageCheck::WholeFile))
        return true;
    const std::string fresh = path + ".journal-fresh";
    removeWithCompanions(fresh);
    bool made = false;
    {
        SqliteDatabase from(scratch);
        SqliteDatabase into(fresh);
        if (from.open(SqliteDatabase::OpenMode::ReadOnly) && into.open()) {
            made = into.executeStatements("PRAGMA journal_mode=DELETE");
            auto rows = from.executeQuery(
                "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY type = 'table' DESC");
            while (made && rows.next())
                made = into.executeStatements(rows.stringForColumn("sql"));
            made = made && !from.hadError();
        }
    }
    const bool salvaged = made && salvageRows(scratch, fresh).written;
    removeWithCompanions(scratch);
    std::error_code error;
    if (salvaged)
        std::filesystem::rename(fresh, scratch, error);
    if (!salvaged || error) {
        removeWithCompanions(fresh);
        return false;
    }
    return true;
}
}

StoreSchema schemaOfStore(const std::string& path, const OwnSchema& own)
{
    StoreSchema schema;
    const std::optional<std::set<std::string>> tables = tablesOf(path);
    if (!tables)
        return schema;
    for (const char* table : own.every) {
        if (!tables->count(lowered(table)))
            schema.missing.push_back(table);
    }
    const bool holdsOne = own.oneOf.empty()
        || std::any_of(own.oneOf.begin(), own.oneOf.end(), [&](const char* t) { return tables->count(lowered(t)); });
    if (!holdsOne) {
        std::string names;
        for (const char* table : own.oneOf)
            names += (names.empty() ? "" : ", ") + std::string(table);
        schema.missing.push_back("one of " + names);
    }
    schema.verdict = schema.missing.empty() ? StoreSchema::Verdict::Own : StoreSchema::Verdict::NotOwn;
    return schema;
}

LogAdmission admitLogOfStore(const std::string& path, const char* name, const OwnSchema& own, double now)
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
    } else if (logTurnsStoreForeign(path, own)) {
        problem = "its write-ahead log is another database's (read with it, the store's own tables are gone)";
    } else if (logBearsAnotherStamp(path)) {
        problem = "its write-ahead log is another database's (its first page bears another database's mark)";
    } else if (logStatesAnotherSize(path, log)) {
        problem = "its write-ahead log is another database's (it states another size than the store's)";
    } else if (logBreaksStructure(path)) {
        problem = "its write-ahead log is another database's (read with it, pages of the file are out of place)";
    } else if (logNotNamedByMark(path, log)) {
        problem = "its write-ahead log is another database's (the program began no log of its salts beside it)";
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
    return keepLogAside(path, "-wal", problem, std::move(repair), scratch, now,
        ", and the transactions before the damage, with what reads of those after it, are in the store");
}

LogAdmission admitJournalOfStore(const std::string& path, const char* name, const OwnSchema& own, double now)
{
    LogAdmission admission;
    const std::string journalPath = path + "-journal";
    const std::optional<std::uint32_t> pageSize = databasePageSize(path);
    std::error_code error;
    // No journal SQLite would replay, or a file whose own header fails (the
    // damage check's).
    if (!pageSize || !std::filesystem::exists(journalPath, error))
        return admission;
    const RollbackJournalReading journal = readRollbackJournal(journalPath, *pageSize);
    if (!journal.hot)
        return admission;
    std::string problem;
    bool bringsPages = false;
    const std::string scratch = path + ".journal-salvage";
    if (journal.headerSound && journal.pageSize != *pageSize) {
        problem = "its rollback journal is another database's (pages of " + std::to_string(journal.pageSize)
            + " bytes; the file's are " + std::to_string(*pageSize) + ")";
    } else if (journal.damaged()) {
        problem = journal.headerSound
            ? std::to_string(journal.recordsDamaged) + " records of its rollback journal fail their checksums"
            : std::string("the header of its rollback journal is damaged");
        bringsPages = true;
    } else {
        problem = journalMakesStoreForeign(path, *pageSize, own, scratch);
        removeWithCompanions(scratch);
        // Its own: SQLite puts the pages back as it opens the store.
        if (problem.empty())
            return admission;
    }
    DatabaseRepair repair { name, "", problem, DatabaseRepair::Outcome::LogSetAside };
    repair.foreignLog = !bringsPages;
    if (bringsPages) {
        repair.salvaged = withSoundJournalPages(path, *pageSize, scratch);
        if (!repair.salvaged)
            NSLog("Database %@: the sound pages of its journal cannot be brought back; the journal is kept aside", path);
    }
    return keepLogAside(path, "-journal", problem, std::move(repair), scratch, now,
        ", and the pages it held that pass their checksums are back in the store");
}

std::optional<std::string> writeCannotBegin(SqliteDatabase& db)
{
    if (!db.executeUpdate("BEGIN IMMEDIATE TRANSACTION"))
        return db.lastErrorMessage();
    db.executeUpdate("ROLLBACK TRANSACTION");
    return std::nullopt;
}

bool stampStore(SqliteDatabase& db)
{
    const std::optional<Stamp> stamp = stampWithLog(db);
    if (!stamp)
        return false;
    if (stamp->mark == kStoreApplicationId)
        return true;
    std::random_device device;
    std::int32_t number = 0;
    while (number == 0)
        number = static_cast<std::int32_t>(device());
    return db.executeStatements("PRAGMA application_id=" + std::to_string(kStoreApplicationId)
        + "; PRAGMA user_version=" + std::to_string(number));
}

FileAdmission admitStoreFile(
    const std::string& path, const char* name, const OwnSchema& own, bool setsLogAside, double now)
{
    FileAdmission admission;
    // The store is a regular file of the user's, and what SQLite keeps
    // beside it is the user's own too: one of another user's (or a link)
    // is neither read, taken over (SQLite run by root gives a shared memory
    // it opens to the store's owner) nor removed.
    if (auto notOwn = notOwnRegularFileAmong(path, { "", "-wal", "-shm", "-journal", "-logmark" }, false)) {
        admission.refusal = StoreRefusal { StoreRefusal::Kind::CannotOpen, name, *notOwn };
        return admission;
    }
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return admission;
    if (setsLogAside) {
        // SQLite puts back a hot journal before it reads a write-ahead log:
        // the journal is judged first.
        for (auto* admit : { &admitJournalOfStore, &admitLogOfStore }) {
            LogAdmission log = admit(path, name, own, now);
            if (log.refusal) {
                admission.refusal = StoreRefusal { StoreRefusal::Kind::CannotOpen, name, *log.refusal };
                return admission;
            }
            if (!admission.repair)
                admission.repair = std::move(log.repair);
        }
    }
    const StoreSchema schema = schemaOfStore(path, own);
    if (schema.verdict == StoreSchema::Verdict::NotOwn) {
        std::string missing;
        for (const std::string& table : schema.missing)
            missing += (missing.empty() ? "" : ", ") + table;
        admission.refusal = StoreRefusal { StoreRefusal::Kind::NotOwn, name,
            path + " is not this program's " + name + ": it lacks the tables " + missing };
    }
    return admission;
}

}
