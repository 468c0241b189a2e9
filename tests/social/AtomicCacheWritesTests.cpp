/*
 * Checks that the program's whole-file writers replace their file in one step. For each writer and
 * each step of the atomic write, the test puts version 1 on disk, lets a forked child start
 * writing version 2 and kills it at that step. The parent then reads the file, which must hold one
 * complete version, and checks its mode. Last it runs the writer's load, after which no temporary
 * file may remain beside the target.
 */
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "social/FriendsManager.h"
#include "social/InitContactPinyinData.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TestWorld.h"

#include <csignal>
#include <filesystem>
#include <functional>

namespace daymark {
namespace {

namespace fs = std::filesystem;

// One whole-file writer of the program: where it writes, how it writes
// version n, and how the program reads the file back.
struct Writer {
    const char* name;
    std::function<std::string()> path;
    // Versions 1 and 2 must give different bytes, since comparing contents is how the test tells
    // which of them survived.
    std::function<void(int version)> write;
    // Runs in the parent after the kill, and has to leave the folder without temporaries of this
    // file.
    std::function<void()> load;
};

std::shared_ptr<UIImage> plainImage(int version)
{
    UIGraphicsBeginImageContextWithOptions(CGSize { 16, 8 }, true, 1);
    // Version 1 is filled red and any other version blue, so the two PNG files differ.
    UIGraphicsGetCurrentContext()->setRGBFillColor(version == 1 ? 1 : 0, 0, version == 1 ? 0 : 1, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 16, 8));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Lists the names in the file's folder that start with the file name plus ".tmp-", so for
// screen.png those starting with "screen.png.tmp-". The folder must exist, as directory_iterator
// throws otherwise.
std::vector<std::string> temporariesBeside(const std::string& path)
{
    std::vector<std::string> found;
    const std::string prefix = fs::path(path).filename().string() + ".tmp-";
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path().filename().string());
    return found;
}

// Runs fn in a forked child that the hook kills at `step` of its write of
// path; whether it died that way.
bool killedDuring(AtomicWriteStep step, const std::string& path, const std::function<void()>& fn)
{
    return test::killedInChild([&] {
        // The hook is set inside the child, so the parent's own writes run to their end.
        setAtomicWriteHook([step, path](AtomicWriteStep now, const std::string& target) {
            // Comparing the target keeps a write to some other file within fn from triggering the
            // kill. SIGKILL cannot be caught, so no destructor or cleanup code runs in the child.
            if (now == step && target == path)
                ::raise(SIGKILL);
        });
        fn();
    });
}

class AtomicCacheWrites : public test::WorldTest { };

TEST_F(AtomicCacheWrites, AKillDuringAWriteLeavesTheOldOrTheNewFileNeverAnEmptyOne)
{
    InitContactPinyinData contacts(world());
    auto contactList = [](int version) {
        auto contact = std::make_shared<ContactInfo>();
        contact->fullname = "张三" + std::to_string(version);
        contact->phoneNumber = "13800138000";
        return ContactList { contact };
    };
    const std::string screenshot = world().temporaryPath() + "/screen.png";
    // The paths are functions, asked for when the loop reaches the writer. The screenshot has no
    // reader here, so its load is simply another write of version 1, and that write must clear the
    // leftovers.
    const Writer writers[] = {
        { "the user defaults (with the password digest)",
            [&] { return world().preferencesPath() + "/" + NSUserDefaults::fileName; },
            [](int version) {
                auto& defaults = NSUserDefaults::standardUserDefaults();
                defaults.setObject(Value("digest-" + std::to_string(version)), "password");
                defaults.synchronize();
            },
            [&] { NSUserDefaults reread(world()); } },
        { "the contacts' pinyin cache", [&] { return contacts.getCachFileName(InitContactPinyinData::pinyinFileName); },
            [&](int version) { contacts.saveContactsPinyinToCacheFile({ { "张三", "zhangsan" + std::to_string(version) } }); },
            [&] { contacts.loadContactsPinyinFromCacheFile(); } },
        { "the contacts cache", [&] { return contacts.getCachFileName(InitContactPinyinData::contactsFileName); },
            [&](int version) { contacts.saveContactsToCacheFile(contactList(version)); },
            [&] { contacts.loadContactsFromCacheFile(); } },
        { "the friends' pinyin cache",
            [] { return FriendsManager::getCachFileName(FriendsManager::kFriendsPinyinFile); },
            [](int version) { FriendsManager::saveFriendsPinyinToCacheFile({ { "李四", Value("lisi" + std::to_string(version)) } }); },
            [] { FriendsManager::loadFriendsPinyinFromCacheFile(); } },
        { "the address book's pinyin cache",
            [] { return FriendsManager::getCachFileName(FriendsManager::kContactsPinyinFile); },
            [](int version) { FriendsManager::saveContactsPinyinToCacheFile({ { "王五", Value("wangwu" + std::to_string(version)) } }); },
            [] { FriendsManager::loadContactsPinyinFromCacheFile(); } },
        { "a screenshot", [&] { return screenshot; }, [&](int version) { writePNGToFile(*plainImage(version), screenshot); },
            [&] { writePNGToFile(*plainImage(1), screenshot); } },
    };
    const AtomicWriteStep steps[] = { AtomicWriteStep::TemporaryMade, AtomicWriteStep::TemporaryFilled,
        AtomicWriteStep::TemporarySynced, AtomicWriteStep::Renamed };
    for (const auto& writer : writers) {
        const std::string path = writer.path();
        // Version 2 is written undisturbed once to learn its exact bytes, the reference for a
        // write that got through.
        writer.write(2);
        const std::string newer = stringWithContentsOfFile(path).value_or("");
        for (AtomicWriteStep step : steps) {
            SCOPED_TRACE(std::string(writer.name) + ", killed at step " + std::to_string(static_cast<int>(step)));
            // Version 1 goes back before each kill, because the Renamed round leaves version 2 in
            // place.
            writer.write(1);
            const std::string older = stringWithContentsOfFile(path).value_or("");
            // A missing file also reads as "" here, so this stops the test before it compares
            // nothing with nothing.
            ASSERT_FALSE(older.empty());
            ASSERT_NE(older, newer);
            // False would mean that the child never reached this step for this path, and the
            // checks below would then prove nothing.
            ASSERT_TRUE(killedDuring(step, path, [&] { writer.write(2); }));
            const std::string left = stringWithContentsOfFile(path).value_or("");
            // Once the rename is done the new contents count; at the three earlier steps the
            // target must still hold version 1 byte for byte.
            EXPECT_EQ(left, step == AtomicWriteStep::Renamed ? newer : older);
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            // The mask keeps the permission bits together with setuid, setgid and sticky, so the
            // file must be readable and writable by its owner and nothing more.
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            writer.load();
            EXPECT_TRUE(temporariesBeside(path).empty()) << "what the killed writer left is gone after a load";
        }
    }
}

}
}
