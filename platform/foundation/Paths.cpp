/*
 * Maps the platform's directory constants to folders of the current world and does path arithmetic
 * on plain text. The folder lookups ask World::current() on each call, while the component and
 * extension helpers work on the characters alone. Those helpers drop the path's trailing slashes
 * first, so "a/b/" and "a/b" give the same answer.
 */
#include "platform/foundation/Paths.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/World.h"

namespace daymark {

namespace {

std::string expandTildeIn(std::string path)
{
    // Only "~" and "~/..." are expanded; "~name" comes back unchanged.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/'))
        return path;
    return Environment::value("HOME").value_or(std::string()) + path.substr(1);
}

std::string_view withoutTrailingSlashes(std::string_view path)
{
    // Stops at one character, so "///" becomes the root "/" and not an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

}

std::vector<std::string> NSSearchPathForDirectoriesInDomains(
    NSSearchPathDirectory directory, NSSearchPathDomainMask, bool expandTilde)
{
    World& world = World::current();
    std::string path;
    switch (directory) {
    case NSDocumentDirectory:
        path = world.documentsPath();
        break;
    case NSCachesDirectory:
        path = world.cachesPath();
        break;
    case NSLibraryDirectory:
        path = world.home() + "/Library";
        break;
    }
    return { expandTilde ? expandTildeIn(path) : path };
}

std::string NSTemporaryDirectory()
{
    return World::current().temporaryPath() + "/";
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component)
{
    while (!component.empty() && component.front() == '/')
        component.remove_prefix(1);
    std::string result(withoutTrailingSlashes(path));
    if (result.empty())
        return std::string(component);
    // The root already ends in its separator: "/" + "b" is "/b".
    if (result != "/")
        result += '/';
    return result + std::string(component);
}

std::string lastPathComponent(std::string_view path)
{
    path = withoutTrailingSlashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/")
        return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string stringByDeletingLastPathComponent(std::string_view path)
{
    path = withoutTrailingSlashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // The slash is the root itself, so both "/a" and "/" give "/".
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string pathExtension(std::string_view path)
{
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" has none.
    if (dot == std::string::npos || dot == 0)
        return {};
    return last.substr(dot + 1);
}

std::string stringByDeletingPathExtension(std::string_view path)
{
    std::string extension = pathExtension(path);
    std::string_view trimmed = withoutTrailingSlashes(path);
    if (extension.empty())
        return std::string(trimmed);
    // The extra 1 is the dot: "a/b.txt/" is trimmed to 7 characters, and 7 - 3 - 1 leaves "a/b".
    return std::string(trimmed.substr(0, trimmed.size() - extension.size() - 1));
}

}
