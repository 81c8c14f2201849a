/*
 * Runs an instance's encoder controller. The constructor registers it as the instance's stop
 * requester, takes a share of the process-wide FFT plans and builds the sender; setSoundcard then
 * builds the sound-card source on top of that sender. postState records the wanted state and
 * releases the semaphore once. The controller thread wakes on each release and calls enable or
 * disable only when the state differs from the last one it acted on. requestStop clears running
 * and releases the semaphore so a waiting thread wakes and returns.
 */
#include "app/KestravaStandaloneEncoderController.h"

#include "platform/CpuFeatures.h"
#include "platform/ProgramVersion.h"
#include "app/SharedFftPlans.h"
#include "app/InstanceContext.h"
#include "platform/ThreadSetup.h"

#include <cstdlib>
#include <ctime>
#include <system_error>

namespace kestrava::app {


namespace ProgramVersion = kestrava::platform::ProgramVersion;

KestravaStandaloneEncoderController::KestravaStandaloneEncoderController(InstanceContext& config_,
                                                                         const EngineParts& parts_)
    : config(config_), parts(parts_) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The destructor clears this slot only if it still points at this controller.
    config.stopRequester = this;
    config.log.logger.log(1, kestrava::logging::Info, "Starting Kestrava {} / build {}, sample rate {} Hz",
                      ProgramVersion::shortVersion(), ProgramVersion::buildIdentifier(), config.values.sampleRate);
    SharedFftPlans::acquire();
    // Recorded so the destructor releases the share only when acquire ran.
    fftPlansHeld = true;
    reportSystemInfo();
    // The sender must exist before setSoundcard, which hands *sender_ to the new source.
    sender_ = parts.makeSender(config);
}

KestravaStandaloneEncoderController::~KestravaStandaloneEncoderController() {
    // The thread must not call enable or disable on a source that is going away.
    requestStop();
    joinThread();
    if (source) {
        source->stop();
        source.reset();
    }
    // The source is dropped before the sender it was built on.
    sender_.reset();
    if (fftPlansHeld) SharedFftPlans::release();
    kestrava::app::StopRequester* self = this;
    // compare_exchange leaves the slot alone if another requester replaced this one meanwhile.
    config.stopRequester.compare_exchange_strong(self, nullptr);
}

void KestravaStandaloneEncoderController::reportSystemInfo() {
    // The processor is probed once, here, before any coder picks its routines.
    kestrava::platform::cpuFeatures();
}

void KestravaStandaloneEncoderController::startThread() {
    // After joinThread the std::thread is no longer joinable, so a later call can start a new
    // thread.
    if (thread.joinable()) return;
    running = true;
    kestrava::platform::ThreadOptions options;
    options.name = "controller";
    options.priority = config.engine.threadPriority;
    options.affinityMask = config.engine.affinityMask.load();
    thread = kestrava::platform::startThread(std::move(options), [this] { run(); });
}

void KestravaStandaloneEncoderController::requestStop() {
    // The exchange lets only the first call after a start release the semaphore. Without a started
    // thread, running is already false and nothing is released.
    if (!running.exchange(false)) return;
    requests.release(1);
}

void KestravaStandaloneEncoderController::joinThread() {
    if (!thread.joinable()) return;
    try {
        thread.join();
    } catch (const std::system_error& e) {
        config.log.logger.log(1, kestrava::logging::Warning, "Failed to join thread: {}", e.what());
    }
}

void KestravaStandaloneEncoderController::postState(bool enable) {
    // enabled is stored before the release so the woken thread reads the new value. Each post
    // counts, but every wake reads only the latest state. For example, posting true then false
    // gives two wakes that both read false, and neither calls anything if the thread last acted on
    // off.
    enabled = enable;
    requests.release(1);
}

void KestravaStandaloneEncoderController::run() {
    bool lastEnabled = false;
    while (running) {
        if (!requests.acquire(1)) return;
        // Checked again after waking so that a stop's release is not taken as a state change.
        if (!running) return;
        const bool wanted = enabled;
        if (wanted && !lastEnabled) {
            enable();
        } else if (!wanted && lastEnabled) {
            disable();
        }
        lastEnabled = wanted;
    }
}

void KestravaStandaloneEncoderController::setSoundcard(std::int32_t index) {
    if (!source) {
        source = parts.makeSoundcardSource(*sender_, index, config);
        return;
    }
    // A source that is not a sound-card source is kept as it is.
    if (!source->isSoundcardSource()) {
        config.log.logger.log(1, kestrava::logging::Critical,
                          "Attempt to change audio source mode not allowed for soundcard audio source");
        return;
    }
    config.log.logger.log(1, kestrava::logging::Info, "Changing soundcard to index {}", index);
    source->changeSoundcard(index);
}

void KestravaStandaloneEncoderController::setSoundcardFailureMode(std::uint8_t mode) {
    if (source && source->isSoundcardSource()) {
        source->setFailureMode(mode);
        return;
    }
    config.log.logger.log(1, kestrava::logging::Critical,
                      "Attempt to change soundcard failure mode without setting source mode!");
}

void KestravaStandaloneEncoderController::enable() {
    if (!source) {
        config.log.logger.log(1, kestrava::logging::Critical, "Attempt to enable Kestrava without setting source mode!");
        return;
    }
    source->start();
}

void KestravaStandaloneEncoderController::disable() {
    if (source) source->stop();
}

}  // namespace kestrava::app
