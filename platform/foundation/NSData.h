#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// File contents as the platform's data object reads and writes them. Bytes
// are the Value type's byte vector, so a file read can go straight into a
// dictionary or the user defaults.

// The whole file; std::nullopt when it cannot be read.
std::optional<Bytes> dataWithContentsOfFile(const std::string& path);
std::optional<std::string> stringWithContentsOfFile(const std::string& path);
// The same for a file the program keeps under its home: read only when it is
// a regular file of this user's, never through a link (see
// openOwnRegularFile); anything else is refused with a word in the log.
std::optional<std::string> stringWithContentsOfOwnFile(const std::string& path);

// Writes the whole file. Atomically: into a temporary file beside the
// target, flushed to disk, then renamed over it, so a reader (or a crash)
// sees either the old or the new contents, never a part. The folder must
// exist. Returns false on failure, leaving any old file as it was.
bool writeToFile(const Bytes& data, const std::string& path, bool atomically);
bool writeToFile(std::string_view data, const std::string& path, bool atomically);

}
