/*
 * Assembles the function table an instance uses to make its engine parts, each entry a lambda over
 * one audio-library wrapper. The sound-card source gets an encode step that owns its GPS
 * synchroniser and codes into the sender's frame sender. The sample histories are wrapped so that
 * the apply step and web pages see only their rate, input events and view capture. The
 * audio-library entries start, stop and query the wrapper, optionally swapping in the fake
 * sound-card backend before it starts.
 */
#include "app/EngineParts.h"

#include "app/EncoderOutput.h"
#include "platform/ErrorState.h"
#include "app/KestravaStandaloneEncoderController.h"
#include "app/SoundcardSourceControl.h"
#include "audio/InputHistories.h"
#include "audio/soundcard/FakeSoundcardBackend.h"
#include "audio/soundcard/PortaudioWrapper.h"
#include "app/SoundcardAudioSource.h"
#include "codec/frame/FrameEncodeStep.h"
#include "gps/GpsTimeSync.h"
#include "app/InstanceContext.h"
#include "logging/SetupLogging.h"

using kestrava::logging::StatusWarning;

namespace kestrava::app {

using kestrava::model::InstancePaths;

using kestrava::logging::setupLogging;

namespace ErrorState = kestrava::platform::ErrorState;

using kestrava::audio::soundcard::FakeSoundcardBackend;
using kestrava::audio::soundcard::PortaudioWrapper;

using kestrava::audio::EncodeStep;
using kestrava::audio::InputHistories;
using kestrava::audio::OldSamples;

using kestrava::codec::frame::FrameEncodeStep;
using kestrava::codec::frame::FrameSender;

namespace {

// The encode step of the running encoder with the GPS synchroniser it stamps from, so that the
// audio source that owns the step owns the synchroniser too (and stops its reader with it).
struct GpsHolder {
    std::unique_ptr<kestrava::gps::GpsTimeSync> synchroniser;
};
class StampedEncodeStep : private GpsHolder, public FrameEncodeStep {
public:
    // GpsHolder is the first base, so the synchroniser exists before FrameEncodeStep receives its
    // raw pointer and is destroyed only after that base.
    StampedEncodeStep(InstanceContext& config, FrameSender* frames)
        : GpsHolder{std::make_unique<kestrava::gps::GpsTimeSync>(config.log, config.engine)},
          FrameEncodeStep(&config.log, &config.engine, config.values.sampleRate, frames, synchroniser.get()) {}
};

std::unique_ptr<EncodeStep> makeEncodeStep(InstanceContext& config, FrameSender* frames) {
    // Without a frame sender no step is made, and the source is built with a null step.
    if (frames == nullptr) return nullptr;
    // A failed allocation has been reported; the source then drains its input without coding.
    return std::unique_ptr<EncodeStep>(new StampedEncodeStep(config, frames));
}

// A sample history as the apply step sees it: only its rate changes.
class HistoryRate : public SampleHistoryControl {
public:
    explicit HistoryRate(std::shared_ptr<OldSamples> history) : history(std::move(history)) {}
    void setSampleRate(float sampleRate) override {
        // The stored rate is the sample rate scaled by the history's rate factor; for example
        // 192000 Hz with a factor of 2 stores 384000.
        history->storedRate = sampleRate * static_cast<float>(history->rateFactor);
    }
    bool hasReaderEvents() const override { return history->hasReaderEvents(); }
    void waitForInput(int view, std::chrono::milliseconds timeout) override { history->waitForInput(view, timeout); }
    // A history without reader events never holds input back; otherwise a zero-timeout wait asks
    // whether input is already there.
    bool takeInput(int view) override {
        return !history->hasReaderEvents() || history->waitForInput(view, std::chrono::milliseconds(0));
    }
    // A view's pair is that view and the next number, so view 4 captures views 4 and 5.
    void captureViewPair(int view) override {
        history->captureView(view);
        history->captureView(view + 1);
    }
    OldSamples* samples() override { return history.get(); }

private:
    std::shared_ptr<OldSamples> history;
};

// An empty history stays empty rather than being wrapped, which leaves the matching
// SampleHistories member null.
std::shared_ptr<SampleHistoryControl> rateOf(std::shared_ptr<OldSamples> history) {
    if (!history) return {};
    return std::make_shared<HistoryRate>(std::move(history));
}

}  // namespace

EngineParts engineParts(AudioInputChoice input) {
    // A null wrapper in the choice falls back to the process-wide instance; every lambda below
    // captures this one pointer.
    PortaudioWrapper* wrapper = input.wrapper != nullptr ? input.wrapper : &PortaudioWrapper::instance();
    EngineParts parts;
    parts.startAudioLibrary = [wrapper, fake = input.fakeSoundcard,
                               signal = std::move(input.fakeSignal)](InstanceContext& config) {
        // The fake backend is offered only when asked for; a refused replacement is posted as a
        // status warning and the wrapper starts with the backend it has.
        if (fake && !wrapper->replaceBackend(
                        std::make_unique<FakeSoundcardBackend>(&config.log.logger, config.values.sampleRate, signal))) {
            // Only a wrapper that has not started takes another backend; a second instance of
            // the process shares the library of the first.
            config.log.statusMessages.postStatusText(StatusWarning, "The fake sound card cannot replace a running audio library");
        }
        wrapper->start(&config.log, &config.engine);
    };
    // Only ends the wrapper's reports; the wrapper itself is not torn down here.
    parts.stopAudioLibrary = [wrapper] { wrapper->stopReporting(); };
    parts.findDefaultInputDevice = [wrapper](InstanceContext& config) {
        return wrapper->findDefaultInputDevice(config.log.logger, config.values.sampleRate);
    };
    parts.listInputDevices = [wrapper](InstanceContext& config) {
        return wrapper->listDevices(config.log.logger, config.values.sampleRate, 1);
    };
    parts.wireLogging = [](InstanceContext& config, const InstancePaths& paths) {
        setupLogging(config.log, config.values.logFolderLimitMb, paths.logFolder);
    };
    parts.makeSender = [](InstanceContext& config) { return std::make_unique<EncoderOutput>(config); };
    parts.makeSoundcardSource = [wrapper](SenderControl& sender, std::int32_t index,
                                          InstanceContext& config) -> std::unique_ptr<AudioSourceControl> {
        // The encode step is null when the sender has no frame sender, and the source is made
        // anyway.
        std::unique_ptr<SoundcardAudioSource> source(
            new SoundcardAudioSource(makeEncodeStep(config, sender.frameSender()), index, config, *wrapper));
        if (!source) return nullptr;  // the allocator has reported it
        source->setTiltErrorRecorder(ErrorState::record);
        // The runner is read from the atomic at call time, so a stop asked while none is set does
        // nothing; config is captured by reference and must outlive the source.
        source->setStopRequester([&config] {
            if (kestrava::app::StopRequester* runner = config.stopRequester.load()) runner->requestStop();
        });
        // The control object takes ownership of the source.
        return std::make_unique<SoundcardSourceControl>(config, std::move(source));
    };
    parts.makeHistories = [](InstanceContext& config) {
        // install hangs the history taps into the instance's sample-hook slots; each history may
        // come back empty.
        const InputHistories histories = InputHistories::install(config.sampleHooks);
        return SampleHistories{rateOf(histories.rawInputHistory), rateOf(histories.inputHistory)};
    };
    return parts;
}

}  // namespace kestrava::app
