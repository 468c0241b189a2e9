#include "Library/CalendarLib/DatabaseManager.h"

#include "Library/CalendarLib/DatabaseSalvage.h"
#include "Library/CalendarLib/StoreAdmission.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace daymark {

namespace {

enum class Folder { Documents, Caches };

// Beside the main database while a repair writes what it salvages.
constexpr const char* kSalvageSuffix = ".salvage";
// Up to its first NUL; empty when it is not a regular file of this user's
// (refused with a word, never waited on).
std::string readSmallFile(const std::string& path)
{
    std::string text = stringWithContentsOfOwnFile(path).value_or(std::string());
    return text.substr(0, text.find('\0'));
}

// Beside the main database from just before the damaged file is moved
// aside until the salvaged copy is in its place: what the repair found, so
// that a start that finishes a repair cut between the two tells the user
// what an uninterrupted one would have.
constexpr const char* kFindingsSuffix = ".salvage.found";

std::string findingsText(const DatabaseRepair& repair)
{
    ValueDictionary findings { { "problem", Value(repair.problem) }, { "keptAs", Value(repair.keptAs) },
        { "salvaged", Value(repair.salvaged) }, { "schedules", Value(repair.schedules) },
        { "notes", Value(repair.notes) }, { "calendars", Value(repair.calendars) }, { "lost", Value(repair.lost) },
        { "partial", Value(repair.partial) }, { "otherLost", Value(repair.otherLost) },
        { "otherRows", Value(repair.otherRows) } };
    return Value(std::move(findings)).toJson();
}

// The repair that the findings beside path describe, finished now; none
// when there are none to read.
std::optional<DatabaseRepair> finishedRepair(const std::string& findingsPath, const char* name)
{
    const std::optional<Value> findings = Value::fromJson(readSmallFile(findingsPath));
    if (!findings || !findings->isDictionary())
        return std::nullopt;
    auto number = [&](const char* key) { return (*findings)[key].intValue(); };
    DatabaseRepair repair { name, (*findings)["keptAs"].stringValue(), (*findings)["problem"].stringValue(),
        DatabaseRepair::Outcome::Replaced };
    repair.salvaged = (*findings)["salvaged"].boolValue();
    repair.schedules = number("schedules");
    repair.notes = number("notes");
    repair.calendars = number("calendars");
    repair.lost = number("lost");
    repair.partial = number("partial");
    repair.otherLost = number("otherLost");
    repair.otherRows = number("otherRows");
    return repair;
}

// This process and a random part, so that a later process that happens to
// get the same id is another run.
std::string newRunName()
{
    return "pid " + std::to_string(::getpid()) + " run " + randomHex(8);
}

// Takes the clean-exit mark away as this run opens the main database,
// naming this run as the file's last opener when it holds the home (a run
// that does not names itself nowhere: its name there would let its own
// mark vouch for what the home's holder does after it); whether the mark
// vouches for the file: it names the run that wrote it, which must be the
// last one that opened the file. A mark that another run wrote while this
// one had the file open (two programs on one home), or one without a name,
// vouches for nothing.
bool takeCleanExitMark(const std::string& path, const std::string& runName, bool holdsHome)
{
    const std::string mark = path + DatabaseManager::kCleanExitSuffix;
    const std::string writer = readSmallFile(mark);
    std::error_code error;
    const bool marked = std::filesystem::remove(mark, error);
    const bool vouches = marked && !writer.empty() && writer == readSmallFile(path + DatabaseManager::kOpenedBySuffix);
    if (holdsHome)
        writeFileAtomically(path + DatabaseManager::kOpenedBySuffix, runName);
    return vouches;
}

// The end of a run that opened the main database: the mark is left only
// when this run may vouch for the file and no other run opened it since
// this one did; otherwise no mark stays, whoever wrote it.
void leaveCleanExitMark(const std::string& path, bool vouched, const std::string& runName)
{
    const std::string mark = path + DatabaseManager::kCleanExitSuffix;
    if (vouched && readSmallFile(path + DatabaseManager::kOpenedBySuffix) == runName) {
        writeFileAtomically(mark, runName);
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(mark, ignored);
}

// Which file a path names: its device and inode.
struct FileIdentity {
    dev_t device { 0 };
    ino_t inode { 0 };
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityAt(const std::string& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity { status.st_dev, status.st_ino };
}

enum SharedSlot { NoSlot = -1, MainSlot, PluginsSlot, LunarSlot, SlotCount };

std::string systemError(int code)
{
    return std::error_code(code, std::generic_category()).message();
}

// The file of a store of the user's at path: the path itself when nothing
// is there yet (the package's copy goes there) or a regular file of this
// user's is; or, where the user keeps the store elsewhere (another disk)
// through a link of their own at the path, the regular file of theirs that
// it names, so that the store, its log and its repairs all live beside
// that file. None, with the reason in `problem`, for anything else: a link
// to nothing (the other disk not mounted) or to another user's file, a
// folder, a pipe, a device; the store is then not opened at all, rather
// than made anew or read as empty.
std::optional<std::string> userStoreFile(const std::string& path, std::string& problem)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return path;
        problem = "cannot look at " + path + " (" + systemError(errno) + ")";
        return std::nullopt;
    }
    std::string file = path;
    if (S_ISLNK(status.st_mode)) {
        if (status.st_uid != ::geteuid()) {
            problem = path + " is a link that another user made (uid " + std::to_string(status.st_uid) + ")";
            return std::nullopt;
        }
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(path, error).string();
            problem = path + " is a link to " + target + ", which cannot be reached (" + systemError(errno) + ")";
            return std::nullopt;
        }
        file = resolved.get();
        if (::stat(file.c_str(), &status) != 0) {
            problem = path + " is a link to " + file + ", which cannot be reached (" + systemError(errno) + ")";
            return std::nullopt;
        }
    }
    const std::string named = file == path ? path : path + " is a link to " + file + ", which";
    if (!S_ISREG(status.st_mode)) {
        problem = named + " is not a regular file";
        return std::nullopt;
    }
    if (status.st_uid != ::geteuid()) {
        problem = named + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
        return std::nullopt;
    }
    return file;
}

// The process-wide part of the files: the three shared queues and the
// lock that keeps two threads from copying or making the same file's queue
// at once.
struct SharedDatabaseFiles {
    std::mutex mutex;
    std::shared_ptr<SqliteDatabaseQueue> slots[SlotCount];
    // Files already checked for damage in this world.
    bool checked[SlotCount] {};
    std::vector<DatabaseRepair> repairs;
    // The main database that this world checked (empty before), and what
    // its clean-exit mark needs: a whole-file check of this run that found
    // the file sound or repaired it, SQLite's count of damage answers when
    // that check began, and this run's name.
    std::string checkedPath;
    bool wholeFileChecked { false };
    // Whether this run holds the home's lock: only then may it repair or
    // vouch.
    bool holdsHome { true };
    // The main database this run opened: the mark vouches for that file
    // only, and not for one put at its path meanwhile.
    std::optional<FileIdentity> openedFile;
    std::uint64_t damageReportsAtCheck { 0 };
    const std::string runName { newRunName() };
    // Why a store of the user's could not be opened, the first time one
    // could not; none while every one opened.
    std::optional<StoreRefusal> openProblem;
    // A store refused for what it is (not writable, not the program's, a
    // log that cannot be kept aside): refused again at every connect of
    // this world, so that nothing is ever written into it.
    std::optional<StoreRefusal> refused[SlotCount];
    // Stores whose log and schema this world has judged, and those whose log
    // it set aside (their whole file is then read at once).
    bool admitted[SlotCount] {};
    bool logSetAside[SlotCount] {};
    // The whole-file check run after the start (checkWholeFileInBackground).
    std::thread backgroundCheck;
    std::atomic<bool> stopBackgroundCheck { false };

    // The end of an orderly run: a check still running is given up, the
    // queues close, and the mark then spares the next start the whole-file
    // check only when this run's own check vouches for the file.
    ~SharedDatabaseFiles()
    {
        stopBackgroundCheck = true;
        if (backgroundCheck.joinable())
            backgroundCheck.join();
        for (auto& slot : slots)
            slot.reset();
        if (!checkedPath.empty())
            leaveCleanExitMark(checkedPath,
                holdsHome && wholeFileChecked && SqliteDatabase::damageReports() == damageReportsAtCheck && openedFile
                    && identityAt(checkedPath) == openedFile,
                runName);
    }
};

std::mutex repairHookMutex;
std::function<void(DatabaseManager::RepairStep)> repairHook;

void repairStepDone(DatabaseManager::RepairStep step)
{
    std::function<void(DatabaseManager::RepairStep)> hook;
    {
        std::lock_guard lock(repairHookMutex);
        hook = repairHook;
    }
    if (hook)
        hook(step);
}

SharedDatabaseFiles& sharedFiles()
{
    return World::current().service<SharedDatabaseFiles>();
}

// Run on every contacts connect: the phrase table of older releases goes,
// the contacts table is made when it is missing. Results are not looked at.
void prepareContactsDatabase(SqliteDatabase& db)
{
    db.executeUpdate("DROP TABLE IF EXISTS chinese_phrase_to_pinyin");
    db.executeUpdate("CREATE TABLE IF NOT EXISTS contacts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                     "phrase varchar(24) NOT NULL, pinyin varchar(48) NOT NULL, phone varchar(24) NULL, "
                     "uploaded tinyint(1) NOT NULL)");
}

bool isNewerThan(const std::string& a, const std::string& b)
{
    std::error_code error;
    auto timeOfA = std::filesystem::last_write_time(a, error);
    if (error)
        return false;
    auto timeOfB = std::filesystem::last_write_time(b, error);
    return !error && timeOfA > timeOfB;
}

// Copies the package's file of that name to path when nothing is there and
// logs the copy line whatever the outcome. Answers whether the file is
// there now. Runs under the files' lock, so it is handed the world's file
// manager and package instead of asking the world for them (which takes the
// world's own lock).
bool copyFromPackageIfMissing(NSFileManager& files, const std::string& package, const char* name, const char* copyLine,
    const std::string& path, bool refreshWhenPackageNewer = false)
{
    std::string source = stringByAppendingPathComponent(package, name);
    if (files.fileExistsAtPath(path)) {
        if (!refreshWhenPackageNewer || !isNewerThan(source, path))
            return true;
        // A copy of shipped data that a newer package replaces (a corrected
        // table, a new column): it holds nothing of the user's.
        NSLog("Replace %@ with the package's newer copy", path);
        files.removeItemAtPath(path);
    }
    // A write-ahead log left beside a file that is gone belongs to that
    // file; replayed onto the fresh copy it would corrupt it.
    for (const char* suffix : { "-wal", "-shm" })
        files.removeItemAtPath(path + suffix);
    bool copied = files.copyItemAtPath(source, path);
    // The user's copy is theirs to write, whatever mode the package's file
    // was installed with.
    if (copied)
        ::chmod(path.c_str(), kPrivateFileMode);
    NSLog(copyLine, source, path);
    return copied;
}

// Takes back a refresh request for a file that stays where it is.
void restoreRefreshRequest(NSUserDefaults& defaults, const Value& before)
{
    if (before.isNil())
        defaults.removeObjectForKey(DatabaseManager::kRefreshFromServerKey);
    else
        defaults.setObject(before, DatabaseManager::kRefreshFromServerKey);
}

// Asks the next sync to take the main database's kinds of data from the
// server; once that request is on disk, what the defaults held before it
// (to take it back with), none when it cannot be stored. A request that
// cannot be stored is taken back at once, so that no later write of the
// defaults stores it for a file that stayed in place.
std::optional<Value> askForRefreshFromServer(NSUserDefaults& defaults, const std::vector<const char*>& syncedKinds)
{
    const Value before = defaults.objectForKey(DatabaseManager::kRefreshFromServerKey);
    ValueArray kinds = defaults.arrayForKey(DatabaseManager::kRefreshFromServerKey).value_or(ValueArray {});
    for (const char* kind : syncedKinds) {
        if (std::find(kinds.begin(), kinds.end(), Value(kind)) == kinds.end())
            kinds.emplace_back(kind);
    }
    if (defaults.setObject(Value(std::move(kinds)), DatabaseManager::kRefreshFromServerKey) && defaults.synchronize())
        return before;
    restoreRefreshRequest(defaults, before);
    return std::nullopt;
}

void removeWithCompanions(const std::string& path)
{
    std::error_code ignored;
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        std::filesystem::remove(path + suffix, ignored);
}

// A salvage of the damaged file at path into a copy of the package's file
// beside it.
struct Salvage {
    // The copy; none when the package has no such file.
    std::optional<std::string> fresh;
    SalvagedRows rows;
};

Salvage salvageBeside(NSFileManager& files, const std::string& package, const char* name, const std::string& path)
{
    Salvage salvage;
    const std::string source = stringByAppendingPathComponent(package, name);
    if (!files.fileExistsAtPath(source))
        return salvage;
    salvage.fresh = path + kSalvageSuffix;
    if (files.copyItemAtPath(source, *salvage.fresh))
        salvage.rows = salvageRows(path, *salvage.fresh);
    else
        NSLog("Database %@: the package's copy cannot be made beside it", path);
    return salvage;
}

// What the check of a start found: a problem, or none; and whether it
// read the whole file (a check that could not run judges nothing).
struct StartCheck {
    std::optional<std::string> problem;
    bool readWholeFile { false };
};

StartCheck checkAtStart(const std::string& path, std::uintmax_t size, bool afterCleanExit)
{
    // SQLite would take an empty file for a new database and give it only
    // the schema that the next statements make: every save would then fail.
    if (size == 0)
        return { "the file is empty", true };
    if (afterCleanExit)
        return { SqliteDatabase::damageOf(path, SqliteDatabase::DamageCheck::FirstReads), false };
    SqliteDatabase::WholeFileVerdict verdict = SqliteDatabase::checkWholeFile(path);
    if (!verdict.judged)
        NSLog("Database %@: the whole file cannot be read to check it; it is tried again after the start", path);
    return { std::move(verdict.damage), verdict.judged };
}

// Checks the main database (see the class comment) and repairs it when it
// is damaged; the repair, or none when the file is missing or sound.
// `readWholeFile`: whether the check read the whole file. Runs under the
// files' lock, before the file's queue is made.
std::optional<DatabaseRepair> repairIfDamaged(NSFileManager& files, NSUserDefaults& defaults,
    const std::string& package, const char* name, const std::string& path, double now, bool afterCleanExit,
    bool& readWholeFile, const std::vector<const char*>& syncedKinds)
{
    std::error_code error;
    // A repair stopped between moving the damaged file aside and putting
    // the salvaged copy in its place: the copy was complete before the
    // move. Anything else a stopped repair left is begun again.
    const std::string complete = path + kSalvageSuffix;
    const std::string findings = path + kFindingsSuffix;
    std::optional<DatabaseRepair> finished;
    if (!std::filesystem::exists(path, error) && std::filesystem::exists(complete, error)) {
        std::optional<DatabaseRepair> found = finishedRepair(findings, name);
        // A stop between the damaged file's move and its log's leaves the
        // log beside the path: replayed onto the salvaged copy it would
        // corrupt it. It goes to the file it belongs to (or, when that is
        // not known, away: the salvage read it already).
        for (const char* suffix : { "-wal", "-shm", "-journal" }) {
            const std::string companion = path + suffix;
            std::error_code moved;
            if (!std::filesystem::exists(std::filesystem::symlink_status(companion, moved)))
                continue;
            const std::string keptAs = found ? found->keptAs : std::string();
            if (!keptAs.empty() && std::filesystem::exists(keptAs, moved)
                && !std::filesystem::exists(std::filesystem::symlink_status(keptAs + suffix, moved)))
                std::filesystem::rename(companion, keptAs + suffix, moved);
            else
                std::filesystem::remove(companion, moved);
        }
        std::filesystem::rename(complete, path, error);
        NSLog("Database %@: the salvaged copy of a repair cut short takes its place", path);
        if (!error)
            finished = std::move(found);
    }
    for (const char* leftover : { kSalvageSuffix, ".salvage.reading", kFindingsSuffix })
        removeWithCompanions(path + leftover);
    auto size = std::filesystem::file_size(path, error);
    if (error) {
        // Nothing to check: the package's copy takes its place.
        readWholeFile = !afterCleanExit;
        return std::nullopt;
    }
    StartCheck check = checkAtStart(path, size, afterCleanExit);
    readWholeFile = check.readWholeFile;
    const std::optional<std::string>& problem = check.problem;
    if (!problem)
        return finished;
    DatabaseRepair repair { name, "", *problem, DatabaseRepair::Outcome::LeftInPlace };
    // Asked before the file moves: a start that finds the package's copy in
    // its place always finds the request too.
    const std::optional<Value> requestedOver = askForRefreshFromServer(defaults, syncedKinds);
    if (!requestedOver) {
        NSLog("Database %@ is damaged (%@); the refresh from the server cannot be stored, so it stays as it is", path,
            *problem);
        return repair;
    }
    repairStepDone(DatabaseManager::RepairStep::RefreshRequested);
    // Salvaged while the damaged file is still in its place: a stop before
    // the two renames below leaves everything to do again at the next start.
    Salvage salvage = salvageBeside(files, package, name, path);
    repairStepDone(DatabaseManager::RepairStep::Salvaged);
    // A salvage without room to run: the file keeps all it holds where it
    // is, for a start with room, instead of giving way to an empty copy.
    if (salvage.fresh && !salvage.rows.written) {
        removeWithCompanions(*salvage.fresh);
        restoreRefreshRequest(defaults, *requestedOver);
        NSLog("Database %@ is damaged (%@); there is no room to salvage it, so it stays as it is", path, *problem);
        return repair;
    }
    const std::optional<std::string>& fresh = salvage.fresh;
    // What the user is to be told once the copy is in place, kept beside it
    // first: a stop between the two renames leaves it to the next start.
    DatabaseRepair found = repair;
    found.keptAs = damagedFileAsideName(path, now);
    found.outcome = DatabaseRepair::Outcome::Replaced;
    if (fresh) {
        found.salvaged = true;
        found.schedules = salvage.rows.schedules;
        found.notes = salvage.rows.notes;
        found.calendars = salvage.rows.calendars;
        found.lost = salvage.rows.lost;
        found.partial = salvage.rows.partial;
        found.otherLost = salvage.rows.otherLost;
        found.otherRows = salvage.rows.otherRows;
        if (!writeFileAtomically(findings, findingsText(found)))
            NSLog("Database %@: what the repair found cannot be kept beside it", path);
    }
    auto aside = moveDamagedFileAside(path, now, { "-wal", "-shm", "-journal" });
    if (!aside) {
        NSLog("Database %@ is damaged (%@) and cannot be moved aside", path, *problem);
        if (fresh)
            removeWithCompanions(*fresh);
        removeWithCompanions(findings);
        restoreRefreshRequest(defaults, *requestedOver);
        return repair;
    }
    repairStepDone(DatabaseManager::RepairStep::SetAside);
    repair.keptAs = *aside;
    repair.outcome = DatabaseRepair::Outcome::Replaced;
    std::error_code renamed;
    if (fresh)
        std::filesystem::rename(*fresh, path, renamed);
    removeWithCompanions(findings);
    if (fresh && !renamed) {
        repairStepDone(DatabaseManager::RepairStep::InPlace);
        found.keptAs = *aside;
        repair = found;
        NSLog(
            "Database %@ is damaged (%@): kept as %@; the package's copy with what could be read of it takes its place",
            path, *problem, *aside);
    } else {
        if (fresh)
            removeWithCompanions(*fresh);
        NSLog("Database %@ is damaged (%@): kept as %@; starting from the package's copy", path, *problem, *aside);
    }
    return repair;
}

}

struct DatabaseManager::FileSpec {
    const char* name;
    Folder folder;
    const char* copyLine;
    int slot;
    bool direct;
    const char* openFailure;
    // pinyin and contacts: no file or no open connection answers NO.
    bool needsOpenFile;
    void (*afterOpen)(SqliteDatabase&);
    // A read-only copy of shipped data: replaced, before this process opens
    // it, when the package holds a newer one.
    bool refreshWhenPackageNewer { false };
    // The user's own data: checked for damage before this world first
    // opens it, and repaired.
    bool checkForDamage { false };
    // The kinds of data of the file that the sync keeps (as the
    // application names them): a repair asks the next sync to take them
    // afresh from the server.
    std::vector<const char*> syncedKinds {};
    // The tables that make a file at the store's path the program's store:
    // the main store's two that every release holds and its migrations read
    // (the start makes the rest of an older one's); of the plug-ins' store,
    // whose tables came with their plug-ins, one.
    OwnSchema own {};
};

DatabaseManager::DatabaseManager() = default;

DatabaseManager::~DatabaseManager() = default;

std::string DatabaseManager::documentsDirectory()
{
    return NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front();
}

std::string DatabaseManager::cachesDirectory()
{
    return NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front();
}

bool DatabaseManager::copyPackageFileIfMissing(const char* name, const char* copyLine, const std::string& path)
{
    SharedDatabaseFiles& shared = sharedFiles();
    NSFileManager& files = NSFileManager::defaultManager();
    const std::string& package = NSBundle::mainBundle().resourcePath();
    std::lock_guard lock(shared.mutex);
    return copyFromPackageIfMissing(files, package, name, copyLine, path);
}

namespace {

// The check in the background (checkWholeFileInBackground), on its thread.
void checkInBackground(SharedDatabaseFiles& shared, const std::string& path, const std::function<void()>& whenUnchecked)
{
    // Below everything the user waits for, on the processor and on the
    // disk.
    sched_param none {};
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none);
    constexpr int kIoPriorityClassIdle = 3, kIoPriorityWhoProcess = 1, kIoPriorityClassShift = 13;
    ::syscall(SYS_ioprio_set, kIoPriorityWhoProcess, 0, kIoPriorityClassIdle << kIoPriorityClassShift);
    const std::uint64_t reportsBefore = SqliteDatabase::damageReports();
    const SqliteDatabase::WholeFileVerdict verdict = SqliteDatabase::checkWholeFile(path, &shared.stopBackgroundCheck);
    if (!verdict.judged) {
        // Given up as the world ends: nothing to tell.
        if (shared.stopBackgroundCheck)
            return;
        NSLog("Database %@: the whole file cannot be read to check it; it stays unchecked", path);
        {
            std::lock_guard unchecked(shared.mutex);
            shared.repairs.push_back(
                { lastPathComponent(path), "", "the whole file cannot be read", DatabaseRepair::Outcome::Unchecked });
        }
        if (whenUnchecked)
            whenUnchecked();
        return;
    }
    if (verdict.damage) {
        NSLog("Database %@ is damaged (%@); it is repaired at the next start", path, *verdict.damage);
        return;
    }
    std::lock_guard done(shared.mutex);
    shared.wholeFileChecked = true;
    shared.damageReportsAtCheck = reportsBefore;
}

}

void DatabaseManager::checkWholeFileInBackground(std::function<void()> whenUnchecked)
{
    SharedDatabaseFiles& shared = sharedFiles();
    std::lock_guard lock(shared.mutex);
    if (shared.checkedPath.empty() || shared.wholeFileChecked || shared.backgroundCheck.joinable())
        return;
    shared.backgroundCheck
        = std::thread([&shared, path = shared.checkedPath, whenUnchecked = std::move(whenUnchecked)] {
              checkInBackground(shared, path, whenUnchecked);
          });
}

void DatabaseManager::waitForWholeFileCheck()
{
    SharedDatabaseFiles& shared = sharedFiles();
    std::thread check;
    {
        // The check takes the lock as it ends: joined outside it.
        std::lock_guard lock(shared.mutex);
        check.swap(shared.backgroundCheck);
    }
    if (check.joinable())
        check.join();
}

void DatabaseManager::setHoldsHome(bool holds)
{
    SharedDatabaseFiles& shared = sharedFiles();
    std::lock_guard lock(shared.mutex);
    shared.holdsHome = holds;
}

void DatabaseManager::setRepairStepHook(std::function<void(RepairStep)> hook)
{
    std::lock_guard lock(repairHookMutex);
    repairHook = std::move(hook);
}

std::optional<StoreRefusal> DatabaseManager::openUserStores()
{
    DatabaseManager mainStore;
    DatabaseManager plugins;
    mainStore.connectToDBCalDaymark();
    plugins.connectToDBPlugin();
    SharedDatabaseFiles& shared = sharedFiles();
    std::lock_guard lock(shared.mutex);
    return shared.openProblem;
}

std::optional<StoreRefusal> admitStoreAt(const std::string& path, const char* name, const OwnSchema& own)
{
    SharedDatabaseFiles& shared = sharedFiles();
    const double now = World::current().clock().now();
    std::lock_guard lock(shared.mutex);
    FileAdmission admission = admitStoreFile(path, name, own, shared.holdsHome, now);
    if (admission.repair)
        shared.repairs.push_back(std::move(*admission.repair));
    if (admission.refusal)
        return admission.refusal;
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return std::nullopt;
    SqliteDatabase db(path);
    std::optional<std::string> why;
    if (!db.open(SqliteDatabase::OpenMode::ReadWrite))
        why = db.lastErrorMessage();
    else
        why = writeCannotBegin(db);
    if (why) {
        const bool notWritable = db.lastErrorCode() == SQLITE_READONLY || db.isOpen();
        return StoreRefusal { notWritable ? StoreRefusal::Kind::NotWritable : StoreRefusal::Kind::CannotOpen, name,
            path + " cannot be written: " + *why };
    }
    if (shared.holdsHome)
        stampStore(db);
    return std::nullopt;
}

std::vector<DatabaseRepair> DatabaseManager::takeRepairs()
{
    SharedDatabaseFiles& shared = sharedFiles();
    std::lock_guard lock(shared.mutex);
    return std::exchange(shared.repairs, {});
}

namespace {

// Whether a write can begin on the store's new queue; the refusal when not
// (the queue could not be made for the file being read-only, or its first
// write cannot begin).
std::optional<StoreRefusal> refuseUnlessWritable(
    const std::shared_ptr<SqliteDatabaseQueue>& queue, const std::string& path, const char* name)
{
    std::optional<std::string> why;
    if (queue) {
        why = queue->inDatabase([](SqliteDatabase& db) { return writeCannotBegin(db); });
    } else {
        // Opened again only to learn why the queue's connection did not open.
        SqliteDatabase probe(path);
        if (probe.open(SqliteDatabase::OpenMode::ReadWrite) || !(probe.lastErrorCode() == SQLITE_READONLY))
            return std::nullopt;
        why = probe.lastErrorMessage();
    }
    if (!why)
        return std::nullopt;
    return StoreRefusal { StoreRefusal::Kind::NotWritable, name, path + " cannot be written: " + *why };
}

}

std::optional<StoreRefusal> DatabaseManager::admitUserStore(const FileSpec& file, const std::string& path)
{
    SharedDatabaseFiles& shared = sharedFiles();
    const double now = World::current().clock().now();
    std::lock_guard lock(shared.mutex);
    if (shared.refused[file.slot])
        return shared.refused[file.slot];
    if (shared.slots[file.slot] || std::exchange(shared.admitted[file.slot], true))
        return std::nullopt;
    // Only the holder of the home sets a log aside (as only it repairs);
    // a run beside it judges the store as SQLite reads it.
    FileAdmission admission = admitStoreFile(path, file.name, file.own, shared.holdsHome, now);
    shared.refused[file.slot] = std::move(admission.refusal);
    if (admission.repair) {
        shared.logSetAside[file.slot] = true;
        shared.repairs.push_back(std::move(*admission.repair));
    }
    return shared.refused[file.slot];
}

bool DatabaseManager::connect(const FileSpec& file)
{
    std::string folder = file.folder == Folder::Documents ? documentsDirectory() : cachesDirectory();
    std::string path = stringByAppendingPathComponent(folder, file.name);
    SharedDatabaseFiles& shared = sharedFiles();
    // A store of the user's is opened only as a regular file of theirs,
    // where they keep it.
    auto cannotOpen = [&](const std::string& problem, StoreRefusal::Kind kind = StoreRefusal::Kind::CannotOpen) {
        NSLog("Database %@ cannot be opened: %@", path, problem);
        std::lock_guard lock(shared.mutex);
        if (!shared.openProblem)
            shared.openProblem = StoreRefusal { kind, file.name, problem };
        return false;
    };
    if (file.checkForDamage && file.slot != NoSlot) {
        std::optional<StoreRefusal> refused;
        {
            std::lock_guard lock(shared.mutex);
            refused = shared.refused[file.slot];
        }
        if (refused)
            return cannotOpen(refused->problem, refused->kind);
    }
    if (file.checkForDamage) {
        std::string problem;
        const std::optional<std::string> stored = userStoreFile(path, problem);
        if (!stored)
            return cannotOpen(problem);
        path = *stored;
    }
    NSFileManager& files = NSFileManager::defaultManager();
    const std::string& package = NSBundle::mainBundle().resourcePath();
    if (file.checkForDamage && file.slot != NoSlot) {
        if (auto refusal = admitUserStore(file, path))
            return cannotOpen(refusal->problem, refusal->kind);
    }

    bool present;
    std::optional<StoreRefusal> writeRefusal;
    const double now = World::current().clock().now();
    // Taken before the files' lock: the defaults take the world's lock,
    // which a service being made may hold while it connects.
    NSUserDefaults* defaults = file.checkForDamage ? &NSUserDefaults::standardUserDefaults() : nullptr;
    {
        std::lock_guard lock(shared.mutex);
        std::optional<DatabaseRepair> repair;
        if (defaults && file.slot != NoSlot && !shared.slots[file.slot]
            && !std::exchange(shared.checked[file.slot], true)) {
            // The main database is read whole after the start when a clean
            // exit vouches for it; the other stores, small, are read whole
            // at every start.
            const bool isMain = file.slot == MainSlot;
            // A log set aside leaves a file that no mark vouches for.
            const bool afterCleanExit
                = isMain && takeCleanExitMark(path, shared.runName, shared.holdsHome) && !shared.logSetAside[file.slot];
            // Only the holder of the home repairs: a run beside it that
            // moved the file would leave the holder writing into the file
            // moved aside.
            if (shared.holdsHome && !isMain) {
                bool readWholeFile = false;
                repair = repairIfDamaged(
                    files, *defaults, package, file.name, path, now, false, readWholeFile, file.syncedKinds);
                if (!readWholeFile && !repair) {
                    NSLog("Database %@: the whole file cannot be read to check it; it stays unchecked", path);
                    repair = DatabaseRepair { file.name, "", "the whole file cannot be read",
                        DatabaseRepair::Outcome::Unchecked };
                }
            } else if (shared.holdsHome) {
                bool readWholeFile = false;
                repair = repairIfDamaged(
                    files, *defaults, package, file.name, path, now, afterCleanExit, readWholeFile, file.syncedKinds);
                shared.checkedPath = path;
                shared.damageReportsAtCheck = SqliteDatabase::damageReports();
                // A start after a clean exit reads only the first pages, and
                // a check that could not run read none; the check in the
                // background reads the rest. A damaged file left in place
                // vouches for nothing.
                shared.wholeFileChecked
                    = readWholeFile && !(repair && repair->outcome == DatabaseRepair::Outcome::LeftInPlace);
            }
        }
        // Never under a queue that this process already has open.
        const bool refresh = file.refreshWhenPackageNewer && (file.slot == NoSlot || !shared.slots[file.slot]);
        // A repair cut short between moving the damaged file aside and
        // putting its salvaged copy in place is the holder's to finish: an
        // empty copy of the package's file there would take the place of
        // what it salvaged.
        std::error_code ignored;
        const bool repairPending
            = file.checkForDamage && !shared.holdsHome && std::filesystem::exists(path + kSalvageSuffix, ignored);
        present = repairPending ? files.fileExistsAtPath(path)
                                : copyFromPackageIfMissing(files, package, file.name, file.copyLine, path, refresh);
        // A damaged file left where it is takes no write of the start's.
        const bool leftDamaged = repair
            && (repair->outcome == DatabaseRepair::Outcome::LeftInPlace
                || repair->outcome == DatabaseRepair::Outcome::Unchecked);
        if (repair) {
            if (repair->outcome == DatabaseRepair::Outcome::Replaced && !present)
                repair->outcome = DatabaseRepair::Outcome::NoPackageCopy;
            shared.repairs.push_back(std::move(*repair));
        }
        if (file.slot != NoSlot) {
            auto& slot = shared.slots[file.slot];
            // A queue that cannot be made leaves the slot empty, so that the
            // next connect of the file tries again.
            if (!slot) {
                slot = SqliteDatabaseQueue::databaseQueueWithPath(path);
                // Shipped data that cannot be written (a read-only copy) is
                // still read; only the user's own stores must take writes.
                if (!slot && !file.checkForDamage)
                    slot = SqliteDatabaseQueue::databaseQueueWithPath(path, SqliteDatabase::OpenMode::ReadOnly);
                if (file.checkForDamage)
                    writeRefusal = refuseUnlessWritable(slot, path, file.name);
                if (writeRefusal) {
                    shared.refused[file.slot] = writeRefusal;
                    slot.reset();
                }
                // Marked as the program's, with a number of its own, so that
                // a log that is not its own is known by its first page.
                if (slot && file.checkForDamage && shared.holdsHome && !leftDamaged)
                    slot->inDatabase([](SqliteDatabase& db) { return stampStore(db); });
                if (slot && file.slot == MainSlot && file.checkForDamage && shared.holdsHome)
                    shared.openedFile = identityAt(path);
            }
            m_queue = slot;
        }
    }
    if (writeRefusal)
        return cannotOpen(writeRefusal->problem, writeRefusal->kind);
    if (!present && file.needsOpenFile)
        return false;
    const std::string missing = path + " is missing and the package's copy cannot be put there";

    if (file.direct) {
        // Prepared apart and then put in place, so that a look-up running
        // on another thread never sees a connection half opened.
        auto connection = std::make_shared<SqliteDatabase>(path);
        // Never created here: a missing file means the copy failed, and an
        // empty database in its place would never be copied again.
        bool opened = connection->open(SqliteDatabase::OpenMode::ReadWrite);
        if (!opened && !file.checkForDamage && connection->lastErrorCode() == SQLITE_READONLY)
            opened = connection->open(SqliteDatabase::OpenMode::ReadOnly);
        if (opened && file.afterOpen)
            file.afterOpen(*connection);
        const std::string why = opened ? std::string() : connection->lastErrorMessage();
        const bool notWritable = !opened && connection->lastErrorCode() == SQLITE_READONLY;
        setConnection(std::move(connection));
        if (!opened) {
            NSLog(file.openFailure);
            if (file.checkForDamage)
                return cannotOpen(present ? path + " cannot be opened (" + why + ")" : missing,
                    notWritable ? StoreRefusal::Kind::NotWritable : StoreRefusal::Kind::CannotOpen);
            if (file.needsOpenFile)
                return false;
        }
    }
    if (file.checkForDamage && !present)
        return cannotOpen(missing);
    if (file.checkForDamage && file.slot != NoSlot && !m_queue)
        return cannotOpen(path + " cannot be opened as a database");
    return present;
}

void DatabaseManager::setConnectionWaitingHook(std::function<void()> hook)
{
    std::lock_guard lock(m_hookMutex);
    m_connectionWaiting = std::move(hook);
}

void DatabaseManager::connectionBusy() const
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_connectionWaiting;
    }
    if (hook)
        hook();
}

namespace {

// The tables that make a file at a store's path the program's store: the
// main store's two that every release holds and its migrations read (the
// start makes the rest of an older one's); of the plug-ins' store, whose
// tables came with their plug-ins, one.
const OwnSchema& mainStoreTables()
{
    static const OwnSchema own { { "calendar", "schedule" }, {} };
    return own;
}

const OwnSchema& pluginsStoreTables()
{
    static const OwnSchema own { {},
        { "plugin_alarm", "car", "trail_number_limit_case", "limit_case_except", "birthday", "safe_period",
            "constellation" } };
    return own;
}

}

bool DatabaseManager::connectToDBCalDaymark()
{
    static const FileSpec file { kCalDaymarkFile, Folder::Documents, "Copy calDaymark.sqlite from %@ to %@", MainSlot,
        true, "Could not open db.", false, nullptr, false, true, { "calendar", "schedule", "note" },
        mainStoreTables() };
    return connect(file);
}

bool DatabaseManager::connectToDBPlugin()
{
    // Birthdays (which sync), cars and the safe period: the user's own
    // data, checked and repaired as the main database is.
    static const FileSpec file { kPluginsFile, Folder::Documents, "Copy plugins.sqlite from %@ to %@", PluginsSlot,
        false, nullptr, false, nullptr, false, true, { "birthday" }, pluginsStoreTables() };
    return connect(file);
}

std::vector<UserStoreFile> storesOfDatabaseManager()
{
    const std::string folder = DatabaseManager::documentsDirectory();
    return { { DatabaseManager::kCalDaymarkFile,
                 stringByAppendingPathComponent(folder, DatabaseManager::kCalDaymarkFile), mainStoreTables() },
        { DatabaseManager::kPluginsFile, stringByAppendingPathComponent(folder, DatabaseManager::kPluginsFile),
            pluginsStoreTables() } };
}

bool DatabaseManager::connectToCalDaymarkOldDB()
{
    static const FileSpec file { kCalDaymarkOldFile, Folder::Documents, "Copy calDaymark.old.sqlite from %@ to %@",
        NoSlot, true, "Could not open db.", false, nullptr };
    return connect(file);
}

bool DatabaseManager::connectToDBLunarSolarTable()
{
    static const FileSpec file { kLunarSolarFile, Folder::Caches, "Copy lunar_solar.sqlite from %@ to %@", LunarSlot,
        true, "Could not open db.", false, nullptr, true };
    return connect(file);
}

bool DatabaseManager::connectToDBCommon()
{
    static const FileSpec file { kCommonFile, Folder::Caches, "Copy common.sqlite from %@ to %@", NoSlot, true,
        "Could not open db.", false, nullptr };
    return connect(file);
}

bool DatabaseManager::connectToDBPinyin()
{
    static const FileSpec file { kPinyinFile, Folder::Documents, "Copy pinyin.sqlite from %@ to %@", NoSlot, true,
        "Could not open db pinyin.", true, nullptr };
    return connect(file);
}

bool DatabaseManager::connectToContactDB()
{
    static const FileSpec file { kContactsFile, Folder::Caches, "Copy contacts.sqlite from %@ to %@", NoSlot, true,
        "Could not open db contacts.", true, prepareContactsDatabase };
    return connect(file);
}

}
