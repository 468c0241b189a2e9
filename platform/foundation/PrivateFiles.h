#pragma once

#include <cstdio>
#include <string>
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

// open(2) of path with O_CREAT added and mode 0600; a file that was already
// there with a wider mode is narrowed. -1 on failure, with errno set.
int openPrivateFile(const std::string& path, int flags);

// fopen(3) over openPrivateFile for "w", "wb", "a", "ab" and their "+" forms.
std::FILE* fopenPrivate(const std::string& path, const char* mode);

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

}
