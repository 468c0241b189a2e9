#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace daymark::test {

// A package folder of the test's own, made in the temporary folder: it starts
// with the main and plug-ins databases that the build made (the package
// DAYMARK_BUNDLE names) and a link to its reader of outside files, and a
// test adds, removes or makes the other files.
inline std::string packageWithDatabases()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "daymark-package-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a package folder");
    const char* built = std::getenv("DAYMARK_BUNDLE");
    for (const char* name : { "calDaymark.sqlite", "plugins.sqlite" })
        std::filesystem::copy_file(std::string(built ? built : "") + "/" + name, pattern + "/" + name);
    const std::filesystem::path reader = std::filesystem::path(built ? built : "") / "daymark-reader";
    if (std::filesystem::exists(reader))
        std::filesystem::create_symlink(std::filesystem::absolute(reader), pattern + "/daymark-reader");
    return pattern;
}

} // namespace daymark::test
