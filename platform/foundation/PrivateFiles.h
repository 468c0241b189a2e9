#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace daymark {

// Everything the program keeps under its home (the user defaults with the
// account's credential, the databases with the user's calendars and notes,
// the sync's configuration and caches, exports) is the user's alone: files
// are made 0600 and folders 0700, whatever the process's umask. Every
// writer goes through these.
inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Creates the folder and any missing folder above it, each 0700; an
// existing folder is left as it is. Whether the folder is there afterwards.
bool createPrivateFolder(const std::string& path);

// The program's home: made like createPrivateFolder when missing; an
// existing one must be a folder of this user's, and one that others may
// write in is narrowed to 0700, so that no other user can put files (a
// lock, a socket, a token) where the program looks for its own. False,
// with the reason in problem, when the home is missing and cannot be made,
// is not a folder, or is another user's.
bool makeOwnHome(const std::string& path, std::string& problem);

// The program's own folders under its home (Documents, Library and the
// folders in it, tmp), where they already are, must be real folders of
// this user's: a symbolic link or another user's folder there (planted
// while others could write in the home) would send the store, the
// defaults or an export into other hands. False, with the reason in
// problem, when one is not; missing ones are made later, as the program's.
bool homeFoldersAreOwn(const std::string& home, std::string& problem);

// open(2) of a file the program keeps under its home, only when it is a
// regular file of this user's: a FIFO, a device, a socket or a folder put
// there (or another user's file) is refused, with a word in the log, and
// never waited on (it is opened non-blocking until it is known). -1 on
// failure, with errno set (EINVAL: not a regular file; EPERM: another
// user's). O_CREAT makes it 0600.
int openOwnRegularFile(const std::string& path, int flags);

// open(2) of path with O_CREAT added and mode 0600, through
// openOwnRegularFile; a file that was already
// there with a wider mode is narrowed. A symbolic link at path is not
// followed: the open fails (ELOOP), so that a link planted in the home
// never leads a write, or a narrowing, to another file. -1 on failure,
// with errno set.
int openPrivateFile(const std::string& path, int flags);

// fopen(3) over openPrivateFile for "w", "wb", "a", "ab" and their "+" forms.
std::FILE* fopenPrivate(const std::string& path, const char* mode);

// The first of path+suffix that is there and is not a regular file of this
// user's (a FIFO, a device, a socket or a folder would keep a library that
// opens it by name waiting, or read as garbage), said as "<file> is a
// FIFO, not a regular file of this user's" (or "<file> is a symbolic
// link"). With followLinks (files only read, such as the package's), a
// link is followed and the file's owner is not looked at.
std::optional<std::string> notOwnRegularFileAmong(
    const std::string& path, std::initializer_list<std::string_view> suffixes, bool followLinks = false);

// Makes the file, empty, when it is missing, so that a library that would
// create it with its own mode (SQLite) finds it 0600 and gives the files it
// keeps beside it (-wal, -shm, -journal) the same mode. Narrows an existing
// file. Whether the file is there afterwards.
bool ensurePrivateFile(const std::string& path);

// Narrows every file under root to at most 0600 and every folder to 0700
// (symbolic links are not followed), for homes written by an earlier build
// and for copies of the package's files; root may be a single file.
// The number of entries narrowed.
int narrowToPrivateModes(const std::string& root);

// write(2) of all of data, across short writes and interruptions.
bool writeAllBytes(int fd, std::string_view data);

// Replaces a file whole, so that a crash, a kill or a full disk leaves
// the old contents or the new ones, never an empty or partial file: the
// contents go into a temporary file beside the target (0600, named
// "<target>.tmp-XXXXXX", so that the rename stays on one file system),
// which is flushed to disk, renamed over the target, and then the folder
// is flushed so that the rename itself is kept; temporaries that earlier
// writers of the file left (killed before their rename) are removed then.
// The writer holds a lock on its temporary until the rename, so that the
// sweeps of other processes writing the same file leave it alone.
// The folder must exist. Every writer of a whole file under the home goes
// through this one.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path);
    // A writer that was not committed removes its temporary file.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Makes the temporary file; its descriptor, or -1 on failure.
    int open();
    int fd() const { return m_fd; }
    bool writeAll(std::string_view data);
    // Flushes, renames over the target and flushes the folder; whether the
    // target now holds the new contents durably. On a failure before the
    // rename the target is as it was and the temporary file is gone; when
    // only the folder's flush fails the target holds the new contents but
    // a power loss may undo the rename. The descriptor is closed either
    // way.
    bool commit();

private:
    void abandon();
    std::string m_path;
    std::string m_temporary;
    int m_fd { -1 };
};

bool writeFileAtomically(const std::string& path, std::string_view data);

// Flushes the folder that holds path, so that a rename or a removal of a
// name in it outlasts a power loss; whether it could.
bool syncFolderOf(const std::string& path);

// Removes the temporary files that a writer of path stopped in the middle
// (a kill, a crash) left beside it; those that a live writer of any
// process is still filling stay. Called by the readers of such files before they read.
void removeStaleTemporaries(const std::string& path);

// A seam for tests that stop a writer (a forked child killed) at each step
// of the replacement: called with the step and the target's path.
enum class AtomicWriteStep { TemporaryMade, TemporaryFilled, TemporarySynced, Renamed };
void setAtomicWriteHook(std::function<void(AtomicWriteStep, const std::string&)> hook);

// Renames a damaged file aside as "<path>.corrupt-<seconds>" ("-2", "-3"
// ... added when that name is taken), so that what it held is kept for the
// user and never replaces an earlier one; each companion "<path><suffix>"
// that is there (a database's "-wal" and "-shm") moves with it under the
// same new name. The new path, or none when the file could not be moved.
std::optional<std::string> moveDamagedFileAside(
    const std::string& path, double now, std::initializer_list<std::string_view> companionSuffixes = {});
// The name that moveDamagedFileAside would give the file now.
std::string damagedFileAsideName(const std::string& path, double now);

}
