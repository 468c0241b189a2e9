/*
 * Decodes a sound file whole into float samples and plays them through an SDL device opened for
 * that one stream. SDL's audio thread pulls the samples through render, which shares position,
 * volume and end with the other threads as atomics. Devices are opened and closed under the
 * output's mutex, and a timer on the main run loop closes those whose streams have ended. A player
 * ties one stream to the world's output, while the manual output renders only when pumped.
 */
#include "platform/kits/Sound.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>

namespace daymark {

namespace {

constexpr const char* kAudioDomain = "NSOSStatusErrorDomain";

void renderCallback(void* userData, Uint8* bytes, int length)
{
    auto* stream = static_cast<AudioStream*>(userData);
    // SDL counts in bytes: 8192 bytes of stereo floats are 8192 / 4 / 2 = 1024 frames.
    std::size_t frames = std::size_t(length) / sizeof(float) / std::size_t(std::max(1, stream->channels));
    stream->render(reinterpret_cast<float*>(bytes), frames);
}

}

void AudioStream::render(float* out, std::size_t frames)
{
    std::size_t start = frame.load();
    std::size_t total = frameCount();
    // With 1000 frames in all, 900 played and 512 asked for, 100 are copied, 412 are filled with
    // silence, and the position stops at 1000. An empty stream finishes at its first render.
    std::size_t count = start < total ? std::min(frames, total - start) : 0;
    // Read once for each call, so a volume change is heard from the next buffer on, about 23 ms at
    // 1024 frames and 44100 Hz.
    float gain = std::clamp(volume.load(), 0.0f, 1.0f);
    std::size_t channelCount = std::size_t(channels);
    for (std::size_t i = 0; i < count * channelCount; ++i)
        out[i] = samples[start * channelCount + i] * gain;
    std::fill(out + count * channelCount, out + frames * channelCount, 0.0f);
    frame.store(start + count);
    // The exchange lets only the first call that reaches the end take the lock and wake the
    // waiters; later silent calls skip both.
    if (start + count >= total && !finished.exchange(true)) {
        // Taken after the flag is set: a waiter is either before its look
        // at the flag, or already waiting, when the wake comes.
        std::lock_guard lock(m_endMutex);
        m_ended.notify_all();
    }
}

bool AudioStream::waitUntilFinished(double seconds)
{
    std::unique_lock lock(m_endMutex);
    // The predicate is checked before waiting too, so a stream that has already finished returns
    // at once.
    return m_ended.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return finished.load(); });
}

AudioOutput::AudioOutput(World&)
{
}

AudioOutput::~AudioOutput()
{
    // Dropped first, so that a close timer still pending finds nothing to call once the output is
    // gone.
    m_alive.reset();
    std::lock_guard lock(m_mutex);
    // Closing under the lock cannot deadlock with a callback in progress, because render takes the
    // stream's own mutex and not this one.
    for (auto& [stream, device] : m_devices)
        SDL_CloseAudioDevice(device.id);
    m_devices.clear();
    if (m_initialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::start(const std::shared_ptr<AudioStream>& stream)
{
    std::lock_guard lock(m_mutex);
    if (!m_initialised) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        m_initialised = true;
    }
    // A stream has at most one device: playing it again after its end, before the timer has closed
    // the old device, replaces that device.
    if (auto it = m_devices.find(stream); it != m_devices.end()) {
        SDL_CloseAudioDevice(it->second.id);
        m_devices.erase(it);
    }
    SDL_AudioSpec wanted {};
    wanted.freq = stream->sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Uint8(std::clamp(stream->channels, 1, 8));
    wanted.samples = 1024;
    wanted.callback = renderCallback;
    // SDL keeps this bare pointer. The map's shared pointer keeps the stream alive behind it, so a
    // device is closed before its entry is erased.
    wanted.userdata = stream.get();
    SDL_AudioSpec obtained {};
    // The final 0 allows no change of format, so SDL converts for the hardware itself and render
    // keeps writing floats at the stream's rate.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        // Nothing else plays: SDL's audio need not run on without a device.
        if (m_devices.empty()) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_initialised = false;
        }
        return false;
    }
    m_devices.emplace(stream,
        Device { device, { obtained.freq, int(obtained.channels), obtained.format == AUDIO_F32SYS } });
    // SDL opens a device paused; the callbacks begin here.
    SDL_PauseAudioDevice(device, 0);
    scheduleCloseLocked();
    return true;
}

void AudioOutput::stop(const std::shared_ptr<AudioStream>& stream)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_devices.find(stream); it != m_devices.end()) {
        // Closing waits for a callback in progress, so the stream is no
        // longer read afterwards.
        SDL_CloseAudioDevice(it->second.id);
        m_devices.erase(it);
    }
    if (m_devices.empty() && m_initialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_initialised = false;
    }
}

// The caller holds m_mutex. Without a current world no timer is set, and an ended device stays
// open until a stop, a new start or the destructor.
void AudioOutput::scheduleCloseLocked()
{
    if (!World::hasCurrent())
        return;
    // At the earliest end of what plays, by the sound's own length: the
    // device's thread may lag a little, and the check then comes again.
    double soonest = 0.1;
    bool first = true;
    for (const auto& [stream, device] : m_devices) {
        if (stream->finished.load() || stream->sampleRate <= 0)
            continue;
        const std::size_t total = stream->frameCount();
        const std::size_t at = std::min(stream->frame.load(), total);
        // A stream of 88200 frames at 44100 Hz, just begun, gives 2.0 + 0.05 = 2.05 seconds;
        // beside another with 0.5 seconds left, the timer is set for 0.55.
        const double left = double(total - at) / stream->sampleRate + 0.05;
        soonest = first ? left : std::min(soonest, left);
        first = false;
    }
    RunLoop& loop = RunLoop::main();
    // One timer serves all devices, so a new sound replaces the pending check with one for the
    // earliest end.
    if (m_closeTimer)
        loop.invalidateTimer(m_closeTimer);
    std::weak_ptr<AudioOutput*> alive = m_alive;
    m_closeTimer = loop.addTimer(std::max(soonest, 0.1), false, [alive] {
        if (auto output = alive.lock())
            (*output)->closeEnded();
    });
}

void AudioOutput::closeEnded()
{
    std::lock_guard lock(m_mutex);
    // This timer has fired, so its id is cleared before scheduleCloseLocked could try to
    // invalidate it.
    m_closeTimer = 0;
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (it->first->finished.load()) {
            SDL_CloseAudioDevice(it->second.id);
            it = m_devices.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_devices.empty()) {
        scheduleCloseLocked();
        return;
    }
    if (m_initialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_initialised = false;
    }
}

bool AudioOutput::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_initialised;
}

std::vector<AudioDeviceFormat> AudioOutput::openDevices() const
{
    std::lock_guard lock(m_mutex);
    std::vector<AudioDeviceFormat> formats;
    for (const auto& [stream, device] : m_devices)
        formats.push_back(device.format);
    return formats;
}

bool ManualAudioOutput::start(const std::shared_ptr<AudioStream>& stream)
{
    std::lock_guard lock(m_mutex);
    // A stream is listed once, or a repeated start would make each pump advance it twice.
    if (std::find(m_streams.begin(), m_streams.end(), stream) == m_streams.end())
        m_streams.push_back(stream);
    return true;
}

void ManualAudioOutput::stop(const std::shared_ptr<AudioStream>& stream)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_streams, stream);
}

// Ended streams stay listed until their stop and render silence; with no streams the result is
// empty.
std::vector<float> ManualAudioOutput::pump(std::size_t frames)
{
    std::lock_guard lock(m_mutex);
    std::vector<float> out;
    for (auto& stream : m_streams) {
        out.assign(frames * std::size_t(stream->channels), 0.0f);
        stream->render(out.data(), frames);
    }
    return out;
}

std::size_t ManualAudioOutput::playingCount() const
{
    std::lock_guard lock(m_mutex);
    return std::size_t(std::count_if(m_streams.begin(), m_streams.end(), [](auto& s) { return !s->finished.load(); }));
}

// Defined only here, so that make_shared can use the public constructor but code elsewhere cannot.
struct AVAudioPlayer::Private { };

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURL(const std::string& path, std::optional<NSError>* error)
{
    auto fail = [&](std::string description) {
        if (error)
            *error = NSError(kAudioDomain, 1685348671 /* 'dta?': not a sound file */, std::move(description));
        return nullptr;
    };
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return fail("The sound file could not be read.");
    auto stream = std::make_shared<AudioStream>();
    stream->channels = info.channels;
    stream->sampleRate = info.samplerate;
    // Checked before the samples are allocated, so a header's claims cannot ask for more than 8
    // channels or for ten minutes or longer. The product is taken in sf_count_t, where a high rate
    // times 600 does not overflow an int.
    bool sane = info.channels > 0 && info.channels <= 8 && info.samplerate > 0 && info.frames >= 0
        && info.frames < sf_count_t(info.samplerate) * 600;
    if (sane) {
        stream->samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
        sf_count_t read = sf_readf_float(file, stream->samples.data(), info.frames);
        // Cut to the frames really decoded, so a truncated file has its true duration and no
        // silent tail; a negative count leaves it empty.
        stream->samples.resize(std::size_t(std::max<sf_count_t>(0, read)) * std::size_t(info.channels));
    }
    sf_close(file);
    if (!sane)
        return fail("The sound file is not a playable sound.");
    return std::make_shared<AVAudioPlayer>(Private {}, std::move(stream));
}

AVAudioPlayer::AVAudioPlayer(const Private&, std::shared_ptr<AudioStream> stream)
    : m_stream(std::move(stream))
    , m_output(&World::current().service<AudioOutput>())
{
}

AVAudioPlayer::~AVAudioPlayer()
{
    if (m_started)
        m_output->stop(m_stream);
}

bool AVAudioPlayer::play()
{
    if (isPlaying())
        return true;
    // An ended sound is rewound and its flag cleared, or closeEnded would take the new device for
    // a finished one. A sound stopped midway keeps its position.
    if (m_stream->finished.load()) {
        m_stream->frame.store(0);
        m_stream->finished.store(false);
    }
    m_started = m_output->start(m_stream);
    return m_started;
}

void AVAudioPlayer::stop()
{
    if (m_started)
        m_output->stop(m_stream);
    m_started = false;
}

bool AVAudioPlayer::isPlaying() const
{
    // A natural end leaves m_started set, so the stream's flag has to be asked as well.
    return m_started && !m_stream->finished.load();
}

bool AVAudioPlayer::waitUntilDone(double seconds)
{
    return !m_started || m_stream->waitUntilFinished(seconds);
}

void AVAudioPlayer::setVolume(float volume)
{
    m_stream->volume.store(std::clamp(volume, 0.0f, 1.0f));
}

double AVAudioPlayer::duration() const
{
    return m_stream->sampleRate > 0 ? double(m_stream->frameCount()) / m_stream->sampleRate : 0;
}

}
