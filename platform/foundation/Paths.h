#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// The application's folders under the world's home (DAYMARK_HOME), in the
// platform's terms, and the path helpers of its strings.

enum NSSearchPathDirectory { NSDocumentDirectory, NSCachesDirectory, NSLibraryDirectory };
enum NSSearchPathDomainMask { NSUserDomainMask = 1 };

// One entry, the world's folder of that kind; a leading "~" is expanded
// from HOME when asked (the world's folders are absolute already).
std::vector<std::string> NSSearchPathForDirectoriesInDomains(
    NSSearchPathDirectory directory, NSSearchPathDomainMask domain, bool expandTilde);

// The world's temporary folder, with a trailing "/" as the platform gives it.
std::string NSTemporaryDirectory();

// "a/b" + "c" is "a/b/c"; one separator between, none doubled.
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
std::string lastPathComponent(std::string_view path);
std::string stringByDeletingLastPathComponent(std::string_view path);
// The text after the last "." of the last component, without the dot.
std::string pathExtension(std::string_view path);
std::string stringByDeletingPathExtension(std::string_view path);

}
