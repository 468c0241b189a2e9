// make_ringtones FOLDER: writes the six alarm ringtones of the package, one
// short AIFF tone per file name of the alarm ringtone table, made from
// sine notes so the package carries no recorded sound.

#include "Library/CalendarLib/AlarmManager.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 22050;

struct Note {
    double frequency; // Hz; 0 is a rest
    double seconds;
};

struct Tone {
    std::vector<Note> notes;
    // Strength of the second and third harmonics: the timbre.
    double second;
    double third;
    // Seconds over which a note fades (a plucked or a held sound).
    double decay;
};

// One tone per ringtone row after the default, in the table's order:
// whistle, guitar, morning, mystery, simple, wind bell.
const std::vector<Tone>& tones()
{
    static const std::vector<Tone> table {
        { { { 1568, 0.12 }, { 2093, 0.12 }, { 0, 0.06 }, { 1568, 0.12 }, { 2093, 0.3 } }, 0.05, 0.0, 1.0 },
        { { { 196, 0.25 }, { 247, 0.25 }, { 294, 0.25 }, { 392, 0.6 } }, 0.5, 0.3, 0.25 },
        { { { 523, 0.18 }, { 659, 0.18 }, { 784, 0.18 }, { 1047, 0.5 } }, 0.2, 0.05, 0.6 },
        { { { 311, 0.35 }, { 370, 0.35 }, { 277, 0.35 }, { 415, 0.6 } }, 0.3, 0.2, 0.8 },
        { { { 880, 0.15 }, { 0, 0.1 }, { 880, 0.15 } }, 0.1, 0.0, 0.3 },
        { { { 2637, 0.4 }, { 3136, 0.4 }, { 2349, 0.7 } }, 0.0, 0.35, 0.35 },
    };
    return table;
}

std::vector<short> render(const Tone& tone)
{
    std::vector<short> samples;
    for (const Note& note : tone.notes) {
        const int count = static_cast<int>(note.seconds * kSampleRate);
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            double value = 0;
            if (note.frequency > 0) {
                const double phase = 2 * std::numbers::pi * note.frequency * t;
                value = std::sin(phase) + tone.second * std::sin(2 * phase) + tone.third * std::sin(3 * phase);
                value /= 1 + tone.second + tone.third;
                // A 5 ms attack against clicks, then the fade.
                value *= std::min(1.0, t / 0.005) * std::exp(-t / tone.decay);
            }
            samples.push_back(static_cast<short>(std::lround(value * 0.8 * 32767)));
        }
    }
    return samples;
}

bool writeAiff(const std::string& path, const std::vector<short>& samples)
{
    SF_INFO info {};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "make_ringtones: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const auto written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(samples.size());
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ringtones FOLDER\n");
        return 2;
    }
    const auto names = daymark::AlarmManager::getNotifSoundFileameArray();
    if (names.size() != tones().size() + 1) {
        std::fprintf(stderr, "make_ringtones: %zu ringtones but %zu tones\n", names.size() - 1, tones().size());
        return 1;
    }
    for (std::size_t i = 0; i < tones().size(); ++i) {
        if (!writeAiff(std::string(argv[1]) + "/" + names[i + 1] + ".aiff", render(tones()[i])))
            return 1;
    }
    return 0;
}
