#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace daymark {

// Files and folders. Each operation answers true on success and false on
// failure, as the platform's file manager does; none throws.
class NSFileManager {
public:
    // The current world's file manager.
    static NSFileManager& defaultManager();

    bool fileExistsAtPath(const std::string& path) const;
    bool fileExistsAtPath(const std::string& path, bool& isDirectory) const;

    // Copies a file or a whole folder; fails when the target exists.
    bool copyItemAtPath(const std::string& path, const std::string& toPath) const;
    // Renames, or copies and removes across file systems; fails when the
    // target exists.
    bool moveItemAtPath(const std::string& path, const std::string& toPath) const;
    // Removes a file or a folder with everything in it; fails when nothing
    // is there.
    bool removeItemAtPath(const std::string& path) const;
    // Without intermediate folders the parent must exist and the folder
    // must not; with them an existing folder is success.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories) const;
    // The names in a folder, sorted; std::nullopt when it cannot be read.
    std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path) const;
    // Writes the file atomically, replacing an existing one.
    bool createFileAtPath(const std::string& path, const Bytes& contents) const;
};

}
