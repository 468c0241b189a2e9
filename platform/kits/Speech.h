#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UILabel;
class RecognizeControl;

// Where the dialog's sound comes from. The default records from the
// default microphone through SDL2; tests install a FixedSpeechAudio.
class SpeechAudioSource {
public:
    explicit SpeechAudioSource(class World&) { }
    virtual ~SpeechAudioSource();
    // Starts recording 16-bit mono samples; false with a reason when there
    // is no microphone.
    virtual bool start(int sampleRate, std::string& error);
    // Ends the recording and hands over what was heard.
    virtual std::vector<std::int16_t> stop();

protected:
    SpeechAudioSource() = default;

private:
    // SDL's recording callback, on its audio thread.
    static void capture(void* userdata, std::uint8_t* stream, int length);

    std::uint32_t m_device { 0 };
    bool m_initialised { false };
    std::mutex m_mutex;
    std::vector<std::int16_t> m_samples;
};

class FixedSpeechAudio final : public SpeechAudioSource {
public:
    explicit FixedSpeechAudio(std::vector<std::int16_t> samples) : m_samples(std::move(samples)) { }
    bool start(int, std::string&) override { return true; }
    std::vector<std::int16_t> stop() override { return m_samples; }

private:
    std::vector<std::int16_t> m_samples;
};

class RecognizeControlDelegate {
public:
    virtual ~RecognizeControlDelegate() = default;
    // A list of dictionaries; the first one's "NAME" is the text heard.
    virtual void onRecognizeResult(RecognizeControl& control, const ValueArray& results) { (void)control, (void)results; }
    // Recognition is over, with the error that ended it or none.
    virtual void onRecognizeEnd(RecognizeControl& control, const std::optional<NSError>& error)
    {
        (void)control, (void)error;
    }
};

// The voice-input dialog. start shows it over its superview and records;
// "说完了" ends the recording, which goes as a WAV file to the recogniser
// (the setting "speech_recognizer": a program and its arguments, split at
// blanks, no shell; the file's path is added last), whose standard output
// is the text heard. Without a recogniser the dialog says that voice input
// is not available and the end callback reports kRecognizeErrorUnavailable.
// Both callbacks arrive on a worker thread, as the kit's own did; the
// screens move them to the main thread.
class RecognizeControl final : public UIView {
public:
    static constexpr const char* recognizerKey = "speech_recognizer";
    static constexpr const char* appIdKey = "speech_app_id";
    // The package setting that holds the application id when the user
    // default appIdKey holds none.
    static constexpr const char* packageAppIdKey = "SpeechAppId";
    static std::string defaultAppId();
    static constexpr const char* errorDomain = "RecognizeErrorDomain";
    static constexpr const char* unavailableText = "语音输入不可用";
    enum ErrorCode { kRecognizeErrorUnavailable = 1, kRecognizeErrorNoMicrophone = 2, kRecognizeErrorFailed = 3,
        kRecognizeErrorNothingHeard = 4, kRecognizeErrorCancelled = 5 };
    static constexpr CGFloat kWidth = 280;
    static constexpr CGFloat kHeight = 180;

    // initWithOrigin:initParam: ("server_url=…,appid=…").
    RecognizeControl(CGPoint origin, std::string initParam);
    ~RecognizeControl() override;

    const std::string& initParam() const { return m_initParam; }
    void setEngine(std::string engine, std::string engineParam, std::string grammarID);
    const std::string& engine() const { return m_engine; }
    int sampleRate() const { return m_sampleRate; }
    void setSampleRate(int rate) { m_sampleRate = rate; }
    RecognizeControlDelegate* delegate() const;
    // Not retained; cleared by the owner before it goes.
    void setDelegate(RecognizeControlDelegate* delegate);

    // Shows the dialog and starts listening; false when it could not
    // start (the end callback says why).
    bool start();
    // "说完了": stops listening and recognises what was heard.
    void finishSpeaking();
    // "取消": stops and ends with kRecognizeErrorCancelled.
    void cancel();
    bool isListening() const { return m_listening; }
    // The button that opens the dialog, which is never drawn over it: it
    // shows while its screen wants it (showTrigger, with the keyboard up)
    // and the dialog is closed, and comes back when the dialog closes.
    void setTrigger(const std::shared_ptr<UIView>& trigger);
    void showTrigger(bool wanted);
    const std::shared_ptr<UILabel>& statusLabel() const { return m_status; }

    void layoutSubviews() override;

    // The init text the screens pass: "server_url=%@,appid=%@".
    static std::string initParamWithServer(const std::string& serverURL);

private:
    struct Shared;
    void showState(const std::string& text, bool listening);
    void end(std::optional<NSError> error, std::optional<std::string> text);
    void close();
    void updateTrigger();

    std::string m_initParam;
    std::string m_engine;
    std::string m_engineParam;
    std::string m_grammarID;
    int m_sampleRate { 16000 };
    bool m_listening { false };
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<UILabel> m_status;
    std::shared_ptr<UIButton> m_doneButton;
    std::shared_ptr<UIButton> m_cancelButton;
    std::weak_ptr<UIView> m_trigger;
    bool m_triggerWanted { false };
};

// Writes 16-bit mono samples as a WAV file.
bool writeWaveFile(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate);

}
