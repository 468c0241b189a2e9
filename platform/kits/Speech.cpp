/*
 * Voice input from the microphone to recognised text. The audio source gathers samples on SDL's
 * thread under a mutex. When the user finishes speaking, the dialog takes those samples on the
 * calling thread and hands them to a worker, which writes a numbered WAV file, runs the configured
 * program on it and reads its output. Success, failure and cancellation all go through end, which
 * calls the delegate from a worker block. The dialog's hidden flag also decides whether the
 * trigger button may show, so that button is updated after each change of the flag.
 */
#include "platform/kits/Speech.h"

#include "platform/foundation/NSBundle.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/KitFiles.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <string_view>

namespace daymark {

// Recording.

void SpeechAudioSource::capture(void* userdata, std::uint8_t* stream, int length)
{
    auto* source = static_cast<SpeechAudioSource*>(userdata);
    // The audio thread appends here while start clears or stop takes the samples on another
    // thread, so all three hold this mutex.
    std::lock_guard lock(source->m_mutex);
    auto* samples = reinterpret_cast<const std::int16_t*>(stream);
    // SDL gives the length in bytes and a sample is two of them: a full buffer of 1024 mono
    // samples arrives as 2048.
    source->m_samples.insert(source->m_samples.end(), samples, samples + length / 2);
}

SpeechAudioSource::~SpeechAudioSource()
{
    // The device goes before the subsystem it belongs to. Members outlive this body, so a last
    // callback still finds the mutex and the samples.
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device);
    if (m_initialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SpeechAudioSource::start(int sampleRate, std::string& error)
{
    // SDL counts subsystem initialisations. The flag, set only on success, keeps it to one per
    // source, matched by the single quit in the destructor.
    if (!m_initialised) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return false;
        }
        m_initialised = true;
    }
    // A recording still open is closed first, so that none of its callbacks can add old sound
    // after the samples are cleared.
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device);
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
    }
    SDL_AudioSpec wanted {};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    wanted.callback = capture;
    wanted.userdata = this;
    SDL_AudioSpec obtained {};
    // A null name picks the default device and the 1 asks for recording. The final 0 allows no
    // departures from the wanted format, so SDL converts where needed and the obtained spec need
    // not be consulted.
    m_device = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    if (m_device == 0) {
        error = SDL_GetError();
        return false;
    }
    // SDL opens devices paused; no callback comes until this.
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

std::vector<std::int16_t> SpeechAudioSource::stop()
{
    if (m_device != 0) {
        // Closing waits for a callback in progress.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    // Locked only after the device is closed: closing waits for the callback, and the callback
    // waits for this mutex, so holding it earlier could deadlock.
    std::lock_guard lock(m_mutex);
    // Leaves the member empty, so a second stop without a new start returns nothing.
    return std::exchange(m_samples, {});
}

bool writeWaveFile(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate)
{
    Bytes out;
    // Emits the low byte first, as WAV requires, whatever the machine's byte order: 16000 (0x3E80)
    // in four bytes becomes 80 3E 00 00.
    auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(std::uint8_t(value >> (8 * i)));
    };
    auto tag = [&out](std::string_view text) {
        for (char c : text)
            out.push_back(std::uint8_t(c));
    };
    std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    tag("RIFF");
    // The size of all that follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the
    // data chunk's header, then the samples. One second at 16000 Hz has 32000 data bytes, giving
    // 32036.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(std::uint32_t(sampleRate), 4);
    // Bytes per second, then bytes per frame and bits per sample; all three follow from one
    // channel of 16 bits and must change together with it.
    put(std::uint32_t(sampleRate) * 2, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    for (std::int16_t sample : samples)
        put(std::uint16_t(sample), 2);
    return writeToFile(out, path, true);
}

// The dialog.

struct RecognizeControl::Shared {
    // Guards the delegate pointer, which the worker block in end reads while another thread may be
    // setting it.
    std::mutex mutex;
    RecognizeControlDelegate* delegate { nullptr };
};

RecognizeControl::RecognizeControl(CGPoint origin, std::string initParam)
    : UIView(CGRectMake(origin.x, origin.y, kWidth, kHeight))
    , m_initParam(std::move(initParam))
    , m_shared(std::make_shared<Shared>())
    , m_status(std::make_shared<UILabel>())
    , m_doneButton(UIButton::buttonWithType(UIButtonType::RoundedRect))
    , m_cancelButton(UIButton::buttonWithType(UIButtonType::RoundedRect))
{
    setBackgroundColor(UIColor::colorWithWhite(0.1, 0.9));
    layer().setCornerRadius(10);
    setHidden(true);
    m_status->setTextColor(UIColor::whiteColor());
    m_status->setFont(UIFont::boldSystemFontOfSize(17));
    m_status->setTextAlignment(UITextAlignment::Center);
    m_status->setNumberOfLines(2);
    addSubview(m_status);
    m_doneButton->setTitle("说完了", UIControlStateNormal);
    m_doneButton->addTarget(this, [this](UIControl&) { finishSpeaking(); }, UIControlEventTouchUpInside);
    addSubview(m_doneButton);
    m_cancelButton->setTitle("取消", UIControlStateNormal);
    m_cancelButton->addTarget(this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    addSubview(m_cancelButton);
    // A field tapped while the dialog shows brings the keyboard back; the
    // dialog's buttons stay above it.
    NSNotificationCenter::defaultCenter().addObserver(
        this, UIKeyboardWillShowNotification, [this](const NSNotification&) {
            if (!isHidden())
                keepAboveKeyboard(*this);
        });
}

RecognizeControl::~RecognizeControl()
{
    // The observer block holds a bare this, so it must not outlive the control.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::string RecognizeControl::defaultAppId()
{
    return NSBundle::mainBundle().objectForInfoDictionaryKey(packageAppIdKey).stringValue();
}

std::string RecognizeControl::initParamWithServer(const std::string& serverURL)
{
    auto appId = NSUserDefaults::standardUserDefaults().stringForKey(appIdKey);
    // A stored id that is empty counts as missing, and the package's id is used instead.
    return formatString("server_url=%@,appid=%@", serverURL, appId && !appId->empty() ? *appId : defaultAppId());
}

void RecognizeControl::setEngine(std::string engine, std::string engineParam, std::string grammarID)
{
    m_engine = std::move(engine);
    m_engineParam = std::move(engineParam);
    m_grammarID = std::move(grammarID);
}

RecognizeControlDelegate* RecognizeControl::delegate() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->delegate;
}

void RecognizeControl::setDelegate(RecognizeControlDelegate* delegate)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->delegate = delegate;
}

void RecognizeControl::layoutSubviews()
{
    m_status->setFrame(CGRectMake(10, 30, kWidth - 20, 60));
    // One button is centred: 80 + 120 + 80 fills the width of 280. Two buttons of 116 start at 16
    // and 148, leaving 16 at both sides and between them.
    if (m_doneButton->isHidden()) {
        m_cancelButton->setFrame(CGRectMake(80, kHeight - 54, kWidth - 160, 40));
    } else {
        m_doneButton->setFrame(CGRectMake(16, kHeight - 54, 116, 40));
        m_cancelButton->setFrame(CGRectMake(kWidth - 132, kHeight - 54, 116, 40));
    }
}

void RecognizeControl::showState(const std::string& text, bool listening)
{
    m_listening = listening;
    m_status->setText(text);
    m_doneButton->setHidden(!listening);
    m_cancelButton->setTitle(listening ? "取消" : "确定", UIControlStateNormal);
    setHidden(false);
    // Must follow setHidden(false), because updateTrigger reads the hidden flag.
    updateTrigger();
    // A dialog: until it is closed, nothing behind it takes a tap or a key.
    if (UIWindow* w = window()) {
        w->endEditing(true);
        w->beginModal(shared_from_this());
    }
    // It opens from a field being typed into: its buttons must not be left
    // under the keyboard.
    keepAboveKeyboard(*this);
    setNeedsLayout();
}

void RecognizeControl::setTrigger(const std::shared_ptr<UIView>& trigger)
{
    m_trigger = trigger;
    updateTrigger();
}

void RecognizeControl::showTrigger(bool wanted)
{
    m_triggerWanted = wanted;
    updateTrigger();
}

void RecognizeControl::updateTrigger()
{
    // The trigger is held weakly, so it may be gone. It shows only when it is wanted and the
    // dialog is hidden.
    if (auto trigger = m_trigger.lock())
        trigger->setHidden(!m_triggerWanted || !isHidden());
}

void RecognizeControl::close()
{
    setHidden(true);
    updateTrigger();
    if (UIWindow* w = window())
        w->endModal(*this);
}

bool RecognizeControl::start()
{
    auto command = NSUserDefaults::standardUserDefaults().stringForKey(recognizerKey);
    // A setting of nothing but blanks counts as no recogniser.
    if (!command || stringByTrimmingWhitespace(*command).empty()) {
        // The dialog stays up with its single "确定" button. As it is not listening, tapping that
        // only closes it, and cancel does not report a second end.
        showState(unavailableText, false);
        end(NSError(errorDomain, kRecognizeErrorUnavailable, "Voice input is not available: no recogniser is set."),
            std::nullopt);
        return false;
    }
    std::string reason;
    if (!World::current().service<SpeechAudioSource>().start(m_sampleRate, reason)) {
        showState("没有找到麦克风", false);
        end(NSError(errorDomain, kRecognizeErrorNoMicrophone, "No microphone: " + reason), std::nullopt);
        return false;
    }
    showState("请说话…", true);
    return true;
}

void RecognizeControl::finishSpeaking()
{
    // A repeated call, or one after cancel, ends here, so one recording is recognised at most
    // once.
    if (!m_listening)
        return;
    auto samples = World::current().service<SpeechAudioSource>().stop();
    close();
    m_listening = false;
    if (samples.empty()) {
        end(NSError(errorDomain, kRecognizeErrorNothingHeard, "Nothing was heard."), std::nullopt);
        return;
    }
    std::vector<std::string> arguments;
    for (auto& word : componentsSeparatedByString(
             stringByTrimmingWhitespace(NSUserDefaults::standardUserDefaults().stringForKey(recognizerKey).value_or("")), " ")) {
        // Runs of blanks give empty pieces, which are dropped: "prog  -x" yields "prog" and "-x",
        // and the file's path follows as the last argument.
        if (!word.empty())
            arguments.push_back(std::move(word));
    }
    // Shared by all controls, so recordings handled at the same time in this process get different
    // file names.
    static std::atomic<unsigned> counter { 0 };
    World& world = World::current();
    NSFileManager().createDirectoryAtPath(world.temporaryPath(), true);
    std::string path = stringByAppendingPathComponent(world.temporaryPath(), formatString("speech-%u.wav", ++counter));
    arguments.push_back(path);
    // The worker may outlast the dialog's place on screen; this reference keeps the control alive.
    // It requires that the control is owned by a shared_ptr.
    auto self = std::static_pointer_cast<RecognizeControl>(shared_from_this());
    int rate = m_sampleRate;
    dispatchGlobalAsync(DispatchQueuePriority::Default, [self, samples = std::move(samples), arguments, path, rate] {
        std::optional<std::string> heard;
        // If the file cannot be written, the program is not run and heard stays empty, which is
        // reported below as a failed recogniser.
        if (writeWaveFile(path, samples, rate))
            heard = runProgramForOutput(arguments);
        std::remove(path.c_str());
        // Programs usually end their output with a newline, which is no part of the text. Output
        // of only white space becomes empty and counts as nothing recognised.
        std::string text = heard ? stringByTrimmingWhitespaceAndNewlines(*heard) : std::string();
        if (!heard)
            self->end(NSError(errorDomain, kRecognizeErrorFailed, "The recogniser failed."), std::nullopt);
        else if (text.empty())
            self->end(NSError(errorDomain, kRecognizeErrorNothingHeard, "Nothing was recognised."), std::nullopt);
        else
            self->end(std::nullopt, text);
    });
}

void RecognizeControl::cancel()
{
    // Remembered before the flag is cleared: only a cancelled recording reports an end, while
    // closing a notice does not.
    bool wasListening = m_listening;
    if (wasListening)
        World::current().service<SpeechAudioSource>().stop();
    m_listening = false;
    close();
    if (wasListening)
        end(NSError(errorDomain, kRecognizeErrorCancelled, "Voice input was cancelled."), std::nullopt);
}

void RecognizeControl::end(std::optional<NSError> error, std::optional<std::string> text)
{
    // Kept alive while the callbacks run; let go on the main thread.
    auto self = std::static_pointer_cast<RecognizeControl>(shared_from_this());
    dispatchGlobalAsync(DispatchQueuePriority::Default, [self, error = std::move(error), text = std::move(text)]() mutable {
        // The result comes before the end, and only when there is text; errors pass none and go
        // straight to onRecognizeEnd.
        if (auto* target = self->delegate(); target && text) {
            ValueDictionary first;
            first["NAME"] = Value(*text);
            target->onRecognizeResult(*self, ValueArray { Value(std::move(first)) });
        }
        // Read afresh, since the delegate may have been cleared or replaced during
        // onRecognizeResult.
        if (auto* target = self->delegate())
            target->onRecognizeEnd(*self, error);
        // Moved, not copied, so this block keeps no reference of its own; that is why the lambda
        // is mutable.
        dispatchMainAsync([self = std::move(self)] { });
    });
}

}
