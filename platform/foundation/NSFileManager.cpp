/*
 * Carries out file operations on paths and reports failure by return value, using the error code
 * forms of the filesystem calls. Copy and move share one rule: the source must be there and the
 * target must not, where even a dangling link counts as there. A move falls back on copy and
 * remove when a rename cannot do it, and folders and copies are given private modes.
 */
#include "platform/foundation/NSFileManager.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace daymark {

namespace fs = std::filesystem;

namespace {

bool present(const std::string& path)
{
    std::error_code error;
    // A dangling symbolic link is still something in the way.
    return fs::exists(fs::symlink_status(path, error));
}

}

NSFileManager& NSFileManager::defaultManager()
{
    return World::current().service<NSFileManager>();
}

bool NSFileManager::fileExistsAtPath(const std::string& path) const
{
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

bool NSFileManager::fileExistsAtPath(const std::string& path, bool& isDirectory) const
{
    std::error_code error;
    // Follows links, so a link to a folder counts as a directory. The flag is written in either
    // case, and is false for a missing path.
    auto status = fs::status(path, error);
    isDirectory = fs::is_directory(status);
    return !path.empty() && fs::exists(status);
}

bool NSFileManager::copyItemAtPath(const std::string& path, const std::string& toPath) const
{
    if (path.empty() || toPath.empty() || !present(path) || present(toPath))
        return false;
    std::error_code error;
    // Links inside the tree are copied as links, not as what they point to.
    fs::copy(path, toPath, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        // Leave no half copy behind.
        std::error_code ignored;
        fs::remove_all(toPath, ignored);
        return false;
    }
    // A copy keeps its source's modes; the package's files are readable by
    // all, the user's copies are not.
    narrowToPrivateModes(toPath);
    return true;
}

bool NSFileManager::moveItemAtPath(const std::string& path, const std::string& toPath) const
{
    // The target is checked first because a rename would replace an existing file without a word.
    if (path.empty() || toPath.empty() || !present(path) || present(toPath))
        return false;
    std::error_code error;
    fs::rename(path, toPath, error);
    if (!error)
        return true;
    // A rename cannot cross file systems; only that error leads to copying. The source is removed
    // after the copy has succeeded, so a failed copy leaves it in place. If the removal fails the
    // result is false although the copy exists.
    if (error != std::errc::cross_device_link)
        return false;
    if (!copyItemAtPath(path, toPath))
        return false;
    return removeItemAtPath(path);
}

bool NSFileManager::removeItemAtPath(const std::string& path) const
{
    // remove_all does not treat a missing path as an error, so absence is made a failure here.
    if (path.empty() || !present(path))
        return false;
    std::error_code error;
    // A link is removed itself; what it points to stays.
    fs::remove_all(path, error);
    return !error;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories) const
{
    if (path.empty())
        return false;
    if (withIntermediateDirectories)
        return createPrivateFolder(path);
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)))
        return false;
    // The umask can take bits away from mkdir's mode, so chmod sets it exactly. A missing parent
    // makes mkdir fail.
    return ::mkdir(path.c_str(), kPrivateFolderMode) == 0 && ::chmod(path.c_str(), kPrivateFolderMode) == 0;
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const std::string& path) const
{
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    // The directory is listed in no particular order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool NSFileManager::createFileAtPath(const std::string& path, const Bytes& contents) const
{
    // Written atomically, so an existing file is replaced as a whole.
    return writeToFile(contents, path, true);
}

}
