#pragma once

#include <filesystem>
#include <string_view>

namespace daymark {
class HeadlessHost;
}

namespace daymark::test {

// The folder "screenshots" beside the build's package (DAYMARK_BUNDLE, else
// the current package: build-test/screenshots), made when missing: every
// screen test keeps its pictures there.
std::filesystem::path screenshotFolder();

// Writes the host's screen as `file` into that folder and names it on the
// standard output; the path, or an empty one when nothing was written.
std::filesystem::path writeScreenshot(HeadlessHost& host, std::string_view file);

}
