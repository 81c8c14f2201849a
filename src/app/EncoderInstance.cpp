#include "app/EncoderInstance.h"

#include "app/SampleHookPair.h"
#include "audio/InputHistories.h"
#include "app/InstanceContext.h"

#include <stdexcept>

namespace kestrava::app {

using kestrava::model::InstancePaths;

using kestrava::logging::EngineSettings;

EncoderInstance::EncoderInstance(kestrava::settings::EncoderSettings& settings_,
                                 const InstancePaths& paths, InstanceContext& config_,
                                 EngineParts parts_)
    : config(config_), parts(std::move(parts_)), settings(settings_) {
    parts.wireLogging(config, paths);
    try {
        auto* made = new KestravaStandaloneEncoderController(config, parts);
        if (made == nullptr) throw std::runtime_error("the encoder controller could not be allocated");
        controller.reset(made);
        controller->startThread();
        // The histories of raw sound-card input and of input after the input stage (only the
        // second wakes per-client readers), with their taps in sample-hook slots 0 and 1.
        SampleHistories histories = parts.makeHistories(config);
        inputHistory = std::move(histories.input);
        rawInputHistory = std::move(histories.raw);
        if (!inputHistory || !rawInputHistory) throw std::runtime_error("a sample history could not be allocated");
        // The level meters measure the same tap as the input history.
        inputLevels = std::make_shared<kestrava::params::InputLevels>(config.values.inputSampleRate);
        config.sampleHooks[kestrava::audio::InputHistories::inputSlot] = std::make_shared<kestrava::app::SampleHookPair>(
            config.sampleHooks[kestrava::audio::InputHistories::inputSlot], inputLevels);
    } catch (...) {
        controller.reset();
        stopLogger();
        throw;
    }
}

EncoderInstance::~EncoderInstance() {
    if (controller) {
        controller->requestStop();
        controller->joinThread();
    }
    // Lines logged from here on (the engine's own shut-down) are lost, as the logger stops first.
    stopLogger();
    controller.reset();
    inputHistory.reset();
    rawInputHistory.reset();
}

void EncoderInstance::stopLogger() { config.log.logger.stop(); }

void EncoderInstance::setStreamKey(const std::string& key) {
    config.engine.setText(EngineSettings::TextStreamKey2, key);
    applySettings();
}

}  // namespace kestrava::app
