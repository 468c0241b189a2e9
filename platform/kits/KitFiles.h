#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace daymark {

class World;

// File chores that several kits share: reading a folder of dropped-in
// files, the Outbox where messages meant for other programs are left, and
// handing a request over to another program.

// A file of a folder, open for reading (closed with this); nothing of it
// is read yet. Its identity changes whenever its text may have (size,
// modification time to the nanosecond, inode and device).
struct FolderFile {
    std::string name;
    int fd { -1 };
    std::uint64_t size { 0 };
    std::string identity;
    bool writable { true };

    FolderFile() = default;
    FolderFile(FolderFile&& other) noexcept;
    FolderFile& operator=(FolderFile&& other) noexcept;
    FolderFile(const FolderFile&) = delete;
    FolderFile& operator=(const FolderFile&) = delete;
    ~FolderFile();
};

// What identifies a file's text without reading it: its size,
// modification time to the nanosecond, inode and device.
std::string fileIdentityOf(const struct stat& status);

// The readable regular files of a folder whose extension is `extension`
// (any case), by name, open; empty when the folder is missing.
std::vector<FolderFile> openFolderFiles(const std::string& folder, std::string_view extension);

// "Outbox" in the home.
std::string outboxFolder(World& world);

// Writes one message as a JSON file "<kind>-<milliseconds>-<n>.json" into
// the Outbox, atomically; the path, or std::nullopt when it could not be
// written.
std::optional<std::string> writeOutboxMessage(World& world, std::string_view kind, const Value& message);

// Starts a program with these arguments (no shell is involved, so no text
// is read as a command); finished programs are reaped by later launches. False when it
// could not be started.
bool launchProgram(const std::vector<std::string>& arguments);

// Starts a program as launchProgram does and, on the main run loop, calls
// `exited` once it has ended, with whether it exited with status 0; call
// on the main thread. False (and no call) when it could not be started.
inline constexpr double kWatchedProgramPollInterval = 0.2;
bool launchWatchedProgram(const std::vector<std::string>& arguments, std::function<void(bool succeeded)> exited);

// Runs a program with these arguments (no shell) and waits for it; its
// standard output when it exited with status 0, else std::nullopt. Its
// input is empty and its errors go where the program's own go.
std::optional<std::string> runProgramForOutput(const std::vector<std::string>& arguments);

}
