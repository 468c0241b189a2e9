#include "platform/foundation/NSData.h"
#include "platform/foundation/Paths.h"
#include "platform/kits/Sound.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

std::string be32(std::uint32_t v) { return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) }; }
std::string be16(std::uint16_t v) { return std::string { char(v >> 8), char(v) }; }
std::string le32(std::uint32_t v) { return std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; }
std::string le16(std::uint16_t v) { return std::string { char(v), char(v >> 8) }; }

// A 16-bit AIFF holding the given interleaved samples.
std::string aiff(const std::vector<std::int16_t>& samples, int channels = 1, std::uint32_t rate = 8000)
{
    std::string data;
    for (auto s : samples)
        data += be16(std::uint16_t(s));
    // The rate as an 80-bit extended float: biased exponent, then the
    // mantissa with its integer bit.
    int exponent = 31;
    while (!(rate & (1u << exponent)))
        --exponent;
    const std::uint64_t mantissa = std::uint64_t(rate) << (63 - exponent);
    const std::string extended = be16(std::uint16_t(16383 + exponent)) + be32(std::uint32_t(mantissa >> 32))
        + be32(std::uint32_t(mantissa));
    std::string comm = "COMM" + be32(18) + be16(std::uint16_t(channels))
        + be32(std::uint32_t(samples.size() / std::size_t(channels))) + be16(16) + extended;
    std::string ssnd = "SSND" + be32(std::uint32_t(8 + data.size())) + be32(0) + be32(0) + data;
    return "FORM" + be32(std::uint32_t(4 + comm.size() + ssnd.size())) + "AIFF" + comm + ssnd;
}

// A 16-bit PCM WAV holding the given interleaved samples.
std::string wav(const std::vector<std::int16_t>& samples, int channels, std::uint32_t rate)
{
    std::string data;
    for (auto s : samples)
        data += le16(std::uint16_t(s));
    const std::string fmt = "fmt " + le32(16) + le16(1) + le16(std::uint16_t(channels)) + le32(rate)
        + le32(rate * std::uint32_t(channels) * 2) + le16(std::uint16_t(channels * 2)) + le16(16);
    return "RIFF" + le32(std::uint32_t(4 + fmt.size() + 8 + data.size())) + "WAVE" + fmt + "data"
        + le32(std::uint32_t(data.size())) + data;
}

// Samples that are never silent, so that where a sound starts and ends in
// what reached the device can be told from the silence around it.
std::vector<std::int16_t> tone(std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::int16_t((i % 2 ? -1 : 1) * (1000 + std::int16_t(i % 97) * 200));
    return samples;
}

// The 32-bit floats that SDL's disk driver wrote.
std::vector<float> floatsIn(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> floats(bytes.size() / sizeof(float));
    if (!floats.empty())
        std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

// Whether any descriptor of this process still has the file open.
bool openInThisProcess(const std::string& path)
{
    const auto wanted = std::filesystem::weakly_canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == wanted)
            return true;
    }
    return false;
}

// Waits, without a sleep, for the sound thread to get somewhere; false
// when it has not within a limit far beyond any machine's pace.
bool waitFor(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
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

// The default output through SDL's disk driver, which writes what each
// device is given into a file instead of a sound card. The variables are
// read when SDL's audio starts and when a device opens.
class SdlSoundTest : public SoundTest {
protected:
    test::ScopedEnvironmentVariable m_driver { "SDL_AUDIODRIVER", "disk" };
    test::ScopedEnvironmentVariable m_file { "SDL_DISKAUDIOFILE", std::nullopt };
    test::ScopedEnvironmentVariable m_delay { "SDL_DISKAUDIODELAY", std::nullopt };
};

TEST_F(SdlSoundTest, TheDefaultOutputHandsSDLTheWholeSoundInItsOwnFormat)
{
    struct Case {
        std::string name;
        std::string file;
        int channels;
        std::uint32_t rate;
        std::size_t frames;
        float volume;
    };
    const std::vector<Case> cases {
        { "mono AIFF at 8000 Hz", "铃声.aiff", 1, 8000, 3000, 1.0f },
        { "stereo WAV at 22050 Hz, half loud", "双声道.wav", 2, 22050, 5000, 0.5f },
        { "stereo AIFF at 44100 Hz", "长音.aiff", 2, 44100, 2500, 1.0f },
    };
    // Fast, so that nothing here waits on real time.
    test::ScopedEnvironmentVariable delay("SDL_DISKAUDIODELAY", "1");
    auto& output = world().service<AudioOutput>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string played = world().temporaryPath() + "/played-" + std::to_string(&c - cases.data()) + ".raw";
        test::ScopedEnvironmentVariable file("SDL_DISKAUDIOFILE", played);
        const auto samples = tone(c.frames * std::size_t(c.channels));
        const std::string bytes
            = c.file.ends_with(".wav") ? wav(samples, c.channels, c.rate) : aiff(samples, c.channels, c.rate);
        auto player = AVAudioPlayer::initWithContentsOfURL(write(c.file, bytes), nullptr);
        ASSERT_TRUE(player);
        player->setVolume(c.volume);
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); })) << "played to its end";
        EXPECT_EQ(output.openDevices(), (std::vector<AudioDeviceFormat> { { int(c.rate), c.channels, true } }));
        player->stop();
        EXPECT_TRUE(output.openDevices().empty());
        EXPECT_FALSE(openInThisProcess(played)) << "SDL let go of the device";

        // Silence while the device was paused, then every sample at the
        // volume, then silence until the stop.
        const auto floats = floatsIn(played);
        const auto first = std::find_if(floats.begin(), floats.end(), [](float f) { return f != 0; });
        ASSERT_EQ((first - floats.begin()) % c.channels, 0) << "whole frames of silence first";
        ASSERT_GE(std::size_t(floats.end() - first), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_FLOAT_EQ(first[std::ptrdiff_t(i)], samples[i] / 32768.0f * c.volume) << "sample " << i;
        EXPECT_TRUE(std::all_of(first + std::ptrdiff_t(samples.size()), floats.end(), [](float f) { return f == 0; }))
            << "nothing after the sound's end";
    }
}

TEST_F(SdlSoundTest, AStopClosesTheDeviceAndNothingReachesItAfterwards)
{
    // A buffer of 1024 frames every 20 ms: the five minutes of sound take
    // over 45 seconds to reach the device, the stop comes long before.
    test::ScopedEnvironmentVariable delay("SDL_DISKAUDIODELAY", "20");
    auto& output = world().service<AudioOutput>();
    const std::string stopped = world().temporaryPath() + "/stopped.raw";
    const auto samples = tone(8000 * 300);
    auto player = AVAudioPlayer::initWithContentsOfURL(write("长铃.aiff", aiff(samples)), nullptr);
    ASSERT_TRUE(player);
    {
        test::ScopedEnvironmentVariable file("SDL_DISKAUDIOFILE", stopped);
        ASSERT_TRUE(player->play());
    }
    ASSERT_TRUE(waitFor([&] {
        const auto floats = floatsIn(stopped);
        return std::any_of(floats.begin(), floats.end(), [](float f) { return f != 0; });
    })) << "the sound reached the device";
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(output.openDevices().empty());
    EXPECT_FALSE(openInThisProcess(stopped)) << "SDL closed the device";
    const auto atStop = floatsIn(stopped);
    const auto first = std::find_if(atStop.begin(), atStop.end(), [](float f) { return f != 0; });
    const std::size_t handed = std::size_t(atStop.end() - first);
    EXPECT_LT(handed, samples.size()) << "stopped before the end";
    for (std::size_t i = 0; i < handed; ++i)
        ASSERT_FLOAT_EQ(first[std::ptrdiff_t(i)], samples[i] / 32768.0f) << "sample " << i;

    // Another sound played to its end gives a device left running time
    // to write more; the stopped one's file stays as it was.
    const std::string other = world().temporaryPath() + "/other.raw";
    test::ScopedEnvironmentVariable file("SDL_DISKAUDIOFILE", other);
    auto next = AVAudioPlayer::initWithContentsOfURL(write("短铃.aiff", aiff(tone(4000))), nullptr);
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->play());
    ASSERT_TRUE(waitFor([&] { return !next->isPlaying(); }));
    next->stop();
    EXPECT_EQ(floatsIn(stopped).size(), atStop.size()) << "nothing written after the stop";
}

}
}
