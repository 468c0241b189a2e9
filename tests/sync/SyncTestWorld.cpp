/*
 * Builds a throwaway application environment on disk for sync tests and takes it down again. The
 * constructor writes a bundle into a fresh temporary folder, opens a scoped world over it, then
 * stores the account and points the kit at that world's caches. The order matters, because world()
 * dereferences the scoped world.
 */
#include "SyncTestWorld.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/syncml/DMTree.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SyncMLLog.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace daymark::test {

SyncTestWorld::SyncTestWorld(Package package)
{
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "daymark-sync-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_root = pattern;
    std::string bundle = m_root + "/Daymark.app";
    std::filesystem::create_directories(bundle);
    nlohmann::json info = {
        { "CFBundleVersion", package.appVersion },
        { "SyncApplicationContext", "ctx" },
        { "SyncServerPassword", "server-secret" },
        { "SyncClientName", "iphone 9.0.1(Daymark)" },
        { "SyncKitClientName", "Funambol iPhone Sync Client" },
    };
    if (!package.kitVersion.empty())
        info["FunambolSWVersion"] = package.kitVersion;
    // The stream is a temporary, so the file is flushed and closed before the world is built over
    // the bundle.
    std::ofstream(bundle + "/config.json") << info.dump(2);

    World::Settings settings;
    settings.home = m_root + "/home";
    settings.bundle = bundle;
    settings.timeZone = "Asia/Shanghai";
    settings.clock = std::make_shared<VirtualClock>(1356055200.0);
    m_scoped = std::make_unique<ScopedWorld>(std::move(settings));

    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("1001"), "userid");
    defaults.setObject(Value(md5Hex("secret")), "password");

    // treeFile() and logText() derive their paths from this same folder.
    std::string caches = world().cachesPath();
    PlatformAdapter::init("ctx", { { "HOME_FOLDER", caches }, { "CONFIG_FOLDER", caches + "/ctx" } }, true);
    DMTree::setRootFolder(caches);
    SyncMLLog::instance().setLogPath(caches);
}

SyncTestWorld::~SyncTestWorld()
{
    // The world ends before its folder is deleted.
    m_scoped.reset();
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
}

std::string SyncTestWorld::logText()
{
    // A log that cannot be opened yields an empty string.
    std::ifstream file(caches() + "/synclog.html");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}
