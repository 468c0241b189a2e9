#include "tests/support/TestWorld.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDocuments.h"

#include <cstdlib>
#include <filesystem>

namespace daymark::test {

namespace {

std::string makeTemporaryHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "daymark-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary home");
    return pattern;
}

std::string bundleFolder()
{
    const char* bundle = std::getenv("DAYMARK_BUNDLE");
    return bundle ? bundle : World::settingsFromEnvironment().bundle;
}

}

TestWorld::TestWorld(TestWorldOptions options)
    : m_home(makeTemporaryHome())
    , m_clock(std::make_shared<VirtualClock>(options.start))
{
    World::Settings settings;
    settings.home = m_home;
    settings.bundle = options.bundle.empty() ? bundleFolder() : options.bundle;
    settings.timeZone = options.timeZone;
    settings.locale = options.locale;
    settings.clock = m_clock;
    m_scoped = std::make_unique<ScopedWorld>(std::move(settings));
    // Files made for the user (exports) stay in the test's home, never in
    // the documents folder of whoever runs the tests.
    m_scoped->world().setService(std::make_shared<UserDocumentsFolder>(m_home + "/UserDocuments"));
    // The thread that builds the world is its main thread. The run loop is
    // otherwise made by whichever thread asks first: a queue's worker that
    // hands a block to the main thread before the test thread has looked
    // would leave the loop without one, and the hand-over would never run.
    RunLoop::main().becomeMainThread();
}

TestWorld::~TestWorld()
{
    m_scoped.reset();
    std::error_code error;
    std::filesystem::remove_all(m_home, error);
}

}
