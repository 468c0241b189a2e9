#include "tests/support/Screenshots.h"

#include "platform/foundation/NSBundle.h"
#include "platform/host/HeadlessHost.h"

#include <cstdlib>
#include <iostream>

namespace daymark::test {

std::filesystem::path screenshotFolder()
{
    // Beside the build's package, also for a test that runs over a package
    // folder of its own.
    const char* built = std::getenv("DAYMARK_BUNDLE");
    std::filesystem::path package = built ? built : NSBundle::mainBundle().bundlePath();
    auto folder = package.parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path writeScreenshot(HeadlessHost& host, std::string_view file)
{
    auto path = screenshotFolder() / file;
    if (!host.writeScreenshot(path.string()))
        return {};
    std::cout << "screenshot: " << std::filesystem::canonical(path).string() << "\n";
    return path;
}

}
