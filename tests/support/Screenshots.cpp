#include "tests/support/Screenshots.h"

#include "platform/foundation/NSBundle.h"
#include "platform/host/HeadlessHost.h"

#include <iostream>

namespace daymark::test {

std::filesystem::path screenshotFolder()
{
    auto folder = std::filesystem::path(NSBundle::mainBundle().bundlePath()).parent_path() / "screenshots";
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
