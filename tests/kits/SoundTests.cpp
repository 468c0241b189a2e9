#include "platform/foundation/NSData.h"
#include "platform/foundation/Paths.h"
#include "platform/kits/Sound.h"
#include "tests/support/TestWorld.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace daymark {
namespace {

// A mono 16-bit AIFF at 8000 Hz holding the given samples.
std::string aiff(const std::vector<std::int16_t>& samples)
{
    auto be32 = [](std::uint32_t v) {
        return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
    };
    auto be16 = [](std::uint16_t v) { return std::string { char(v >> 8), char(v) }; };
    std::string data;
    for (auto s : samples)
        data += be16(std::uint16_t(s));
    std::string comm = "COMM" + be32(18) + be16(1) + be32(std::uint32_t(samples.size())) + be16(16)
        + std::string("\x40\x0B\xFA\x00\x00\x00\x00\x00\x00\x00", 10);
    std::string ssnd = "SSND" + be32(std::uint32_t(8 + data.size())) + be32(0) + be32(0) + data;
    return "FORM" + be32(std::uint32_t(4 + comm.size() + ssnd.size())) + "AIFF" + comm + ssnd;
}

class SoundTest : public test::WorldTest {
protected:
    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = stringByAppendingPathComponent(world().temporaryPath(), name);
        writeToFile(std::string_view(bytes), path, true);
        return path;
    }
};

TEST_F(SoundTest, APlayerPlaysItsRingtoneAtItsVolumeUntilTheEndOrAStop)
{
    auto output = std::make_shared<ManualAudioOutput>();
    world().setService<AudioOutput>(output);
    std::optional<NSError> error;
    auto player = AVAudioPlayer::initWithContentsOfURL(write("口哨.aiff", aiff({ 16384, -16384, 8192, 0 })), &error);
    ASSERT_TRUE(player) << (error ? error->localizedDescription() : "");
    EXPECT_DOUBLE_EQ(player->duration(), 4.0 / 8000);
    EXPECT_FALSE(player->isPlaying());

    player->setVolume(0.5f);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(output->pump(2), (std::vector<float> { 0.25f, -0.25f }));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(output->pump(3), (std::vector<float> { 0.125f, 0.0f, 0.0f }));
    EXPECT_FALSE(player->isPlaying()) << "finished at its end";

    player->setVolume(7);
    EXPECT_EQ(player->volume(), 1.0f);
    ASSERT_TRUE(player->play());
    EXPECT_EQ(output->pump(1), (std::vector<float> { 0.5f })) << "played again from the start";
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(output->playingCount(), 0u);

    struct Case {
        std::string name;
        std::string path;
    };
    const std::vector<Case> bad {
        { "missing file", world().temporaryPath() + "/none.aiff" },
        { "not a sound", write("note.aiff", "just text, no sound at all") },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        error.reset();
        EXPECT_FALSE(AVAudioPlayer::initWithContentsOfURL(c.path, &error));
        EXPECT_TRUE(error);
    }
}

TEST_F(SoundTest, TheDefaultOutputPlaysThroughSDLsDummyDriver)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::int16_t> second(8000, 1000);
    auto player = AVAudioPlayer::initWithContentsOfURL(write("风铃.aiff", aiff(second)), nullptr);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play());
    player->stop();
    EXPECT_FALSE(player->isPlaying());
}

}
}
