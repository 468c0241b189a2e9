#pragma once

#include "platform/foundation/HttpError.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class World;

// Decoded sound, played from the start by an output.
struct AudioStream {
    std::vector<float> samples;  // interleaved
    int channels { 1 };
    int sampleRate { 44100 };
    std::atomic<std::size_t> frame { 0 };
    std::atomic<float> volume { 1.0f };
    std::atomic<bool> finished { false };

    std::size_t frameCount() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
    // Fills `frames` frames of out (channels per frame) at the volume,
    // silence past the end; marks the stream finished at its end, and
    // wakes whoever waits for that.
    void render(float* out, std::size_t frames);
    // Waits until the stream is finished, at most that many seconds.
    // Whether it is.
    bool waitUntilFinished(double seconds);

private:
    std::mutex m_endMutex;
    std::condition_variable m_ended;
};

// The format a sound's output device was opened with.
struct AudioDeviceFormat {
    int sampleRate { 0 };
    int channels { 0 };
    bool floatSamples { false };  // 32-bit float in the machine's byte order
    bool operator==(const AudioDeviceFormat&) const = default;
};

// Where sound goes. The default plays through SDL2 audio (one device per
// sound, SDL converting the format); ManualAudioOutput plays only as far
// as a test pumps it.
//
// SDL's audio keeps threads awake while it runs (each device's mixer, the
// hot-plug watch of the sound server), so the default output runs it only
// while a sound plays: a device whose sound has ended is closed on the
// main run loop soon after the end, and the last one closed shuts SDL's
// audio down until the next sound.
class AudioOutput {
public:
    explicit AudioOutput(World& world);
    virtual ~AudioOutput();
    // False when no device could be opened (no sound system, no card).
    virtual bool start(const std::shared_ptr<AudioStream>& stream);
    virtual void stop(const std::shared_ptr<AudioStream>& stream);
    // The devices open now, as SDL opened them (from a start until the
    // stop, or until the main run loop has seen the sound end).
    std::vector<AudioDeviceFormat> openDevices() const;
    // Whether SDL's audio runs, with its threads.
    bool isRunning() const;

protected:
    AudioOutput() = default;

private:
    struct Device {
        unsigned id { 0 };
        AudioDeviceFormat format {};
    };

    // Closes the devices whose sounds have ended; called on the main run
    // loop when the earliest playing sound should have ended.
    void closeEnded();
    void scheduleCloseLocked();

    mutable std::mutex m_mutex;
    bool m_initialised { false };
    std::map<std::shared_ptr<AudioStream>, Device> m_devices;
    std::uint64_t m_closeTimer { 0 };
    // What a pending close holds: the output may go before its timer.
    std::shared_ptr<AudioOutput*> m_alive { std::make_shared<AudioOutput*>(this) };
};

class ManualAudioOutput final : public AudioOutput {
public:
    bool start(const std::shared_ptr<AudioStream>& stream) override;
    void stop(const std::shared_ptr<AudioStream>& stream) override;
    // Renders that many frames of every playing sound; returns the last
    // sound's samples.
    std::vector<float> pump(std::size_t frames);
    std::size_t playingCount() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<AudioStream>> m_streams;
};

// An audio player for the package's ringtones (AIFF, or any format that
// libsndfile reads) on the world's AudioOutput.
class AVAudioPlayer {
public:
    // The whole file decoded; nullptr and the error when it cannot be read.
    static std::shared_ptr<AVAudioPlayer> initWithContentsOfURL(const std::string& path, std::optional<NSError>* error);
    ~AVAudioPlayer();
    AVAudioPlayer(const AVAudioPlayer&) = delete;
    AVAudioPlayer& operator=(const AVAudioPlayer&) = delete;

    bool prepareToPlay() { return true; }
    // From the start (or on from where a stop left it); false when no
    // output could be opened.
    bool play();
    void stop();
    bool isPlaying() const;
    // Waits, at most that many seconds, while the sound plays on (it ends
    // on the output's own thread). Whether it no longer plays.
    bool waitUntilDone(double seconds);
    float volume() const { return m_stream->volume.load(); }
    void setVolume(float volume);
    double duration() const;

    struct Private;
    AVAudioPlayer(const Private&, std::shared_ptr<AudioStream> stream);

private:
    std::shared_ptr<AudioStream> m_stream;
    AudioOutput* m_output { nullptr };
    bool m_started { false };
};

}
