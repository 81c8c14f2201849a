/*
 * Implements the encoder input. The demodulator writes records into the ring and releases as many
 * semaphore units. The feed thread, or the owner through encodeWaitingBlocks(), claims blockSize()
 * units, reads that many records and passes them to the encode step along with the rate meter, the
 * reset flag and the signals. A reset from the demodulator side clears the count, sets flags and
 * interrupts any claim, and the consumer then carries out the ring reset after its claim fails.
 * The constructor posts a legacy-format notice for codec versions below 2 and starts the feed
 * thread last; the destructor stops that thread and joins it.
 */
#include "audio/AudioSource.h"

#include "logging/StatusMessage.h"
#include "platform/Clock.h"
#include "platform/ThreadSetup.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using kestrava::logging::StatusInfo;

namespace StatusKey = kestrava::logging::StatusKey;
using kestrava::logging::StatusMessage;

namespace kestrava::audio {

namespace {

constexpr std::string_view legacyFormatText =
    "You're using a legacy Kestrava stream format. Update all encoders and decoders and then switch to the new "
    "format for improved audio quality and codec behavior.";

std::uint32_t inputRateOf(const kestrava::logging::InstanceValues& values) {
    const std::int32_t rate = values.inputSampleRate.load();
    // If the measured input rate is 0 or negative, the nominal rate from the values is used
    // instead.
    return static_cast<std::uint32_t>(rate > 0 ? rate : values.sampleRate);
}

}  // namespace

AudioSource::AudioSource(kestrava::logging::InstanceLog& log_, const kestrava::logging::EngineSettings& settings_,
                         kestrava::logging::InstanceValues& values_, std::unique_ptr<EncodeStep> encodeStep_,
                         FeedThread feedThreadMode)
    : instanceLog(log_), settings(settings_), values(values_),
      codecSampleRate(static_cast<std::uint32_t>(kestrava::logging::codecSampleRate)),
      inputBuffer("AudioSource.inputBuffer", &log_.logger),
      sampleRate(inputRateOf(values_)),
      rateMeter(sampleRate, kestrava::platform::steadyNowNs()),
      encodeStep(std::move(encodeStep_)) {
    std::fill(std::begin(blockFrames), std::end(blockFrames), DemodulatedSample{});
    if (settings.codecVersion.load() < 2) {
        StatusMessage message;
        message.type = StatusInfo;
        message.key = StatusKey::None;
        // At most the message's text size minus one bytes are copied, so a longer notice is cut
        // short and the last byte of the buffer is never written.
        const std::size_t n = std::min(legacyFormatText.size(), sizeof message.text - 1);
        std::memcpy(message.text, legacyFormatText.data(), n);
        instanceLog.statusMessages.postStatusMessage(message);
        instanceLog.logger.log(1, kestrava::logging::Info, legacyFormatText);
    }
    if (feedThreadMode == FeedThread::None) {
        // With no feed thread, feedThreadHasExited() reports true from the start.
        feedThreadExited.store(true, std::memory_order_release);
        return;
    }
    kestrava::platform::ThreadOptions options;
    options.name = "EncoderFeed";
    options.priority = settings.encoderPriority.load();
    options.affinityMask = settings.affinityMask.load();
    options.floatMode = kestrava::platform::FloatMode::GradualUnderflow;
    // The thread starts as the constructor's last step, because the lambda uses this and every
    // member of it.
    feedThread = kestrava::platform::startThread(std::move(options), [this] { encoderThread(); });
}

AudioSource::~AudioSource() {
    // Clearing running before closing the semaphore means that the claim which fails on the close
    // ends the loop rather than being retried.
    running.store(false, std::memory_order_release);
    inputSemaphore.close();  // wakes the feed thread; every later claim returns at once
    // Joined, never let go: the thread uses this object and its encode step to the end.
    if (feedThread.joinable()) feedThread.join();
}

std::uint32_t AudioSource::blockSize() const {
    const auto nominal = static_cast<std::uint64_t>(values.sampleRate > 0 ? values.sampleRate : 1);
    // The 64-bit product cannot overflow. For example, block length 4096 at 44100 Hz input with a
    // nominal 48000 gives 180,633,600 / 48000 = 3763 records. A nominal rate of 0 or below divides
    // by 1.
    const std::uint64_t n = static_cast<std::uint64_t>(static_cast<std::uint32_t>(values.blockLength)) * sampleRate / nominal;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1, blockCapacity));
}

void AudioSource::encoderThread() {
    while (running.load(std::memory_order_acquire)) {
        const std::uint32_t rate = sampleRate;
        const std::uint32_t n = blockSize();
        // A failed claim loops back to the running check, so shutdown ends the loop and an input
        // reset leads to a fresh claim.
        if (!claim(n)) continue;
        // Checked again after a successful claim so that no block is encoded once shutdown has
        // begun.
        if (!running.load(std::memory_order_acquire)) break;
        encodeClaimedBlock(n, rate);
    }
    // Set only after the loop has ended, so an owner that sees it knows the thread no longer
    // touches the encode step.
    feedThreadExited.store(true, std::memory_order_release);
}

void AudioSource::encodeWaitingBlocks() {
    for (;;) {
        const std::uint32_t n = blockSize();
        // Returns as soon as less than one whole block is claimable, so this never blocks; an
        // interrupted claim simply goes round again.
        if (inputSemaphore.count() < static_cast<std::int32_t>(n)) return;
        if (claim(n)) encodeClaimedBlock(n, sampleRate);
    }
}

bool AudioSource::claim(std::uint32_t n) {
    if (inputSemaphore.acquire(static_cast<std::int32_t>(n))) return true;
    // Closed (shutting down) or interrupted by a reset of the input: carry the reset out now,
    // so that the producer finds room again, and claim anew.
    inputBuffer.applyPendingReset();
    return false;
}

void AudioSource::encodeClaimedBlock(std::uint32_t count, std::uint32_t rate) {
    // blockSize() already stays within 8192; this bound also protects blockFrames against any
    // other caller.
    const std::uint32_t n = std::min(count, blockCapacity);
    const std::size_t copied = inputBuffer.readSliding(blockFrames, n, n);
    // The records are read first even without an encode step, so the ring still drains.
    if (!encodeStep) return;  // only drains
    // A short read means a reset dropped the records. The units are already spent, so the block is
    // logged with what remains in the ring and then skipped.
    if (copied < n) {
        const auto left = static_cast<std::uint32_t>(inputBuffer.available());
        instanceLog.logger.log(1, kestrava::logging::Warning, "Not enough audio data to send: {} {}", left, n);
        return;
    }
    BlockView block;
    block.records = blockFrames;
    block.count = n;
    block.inputRate = rate;
    block.rateMeter = &rateMeter;
    // takeInputReset() clears the flag, so only the first block after a reset carries it.
    block.inputWasReset = takeInputReset();
    block.signals = &signals;
    encodeStep->encodeAndSendBlock(block);
}

bool AudioSource::writeInput(const DemodulatedSample* frames, std::uint32_t count) {
    // sampleRate is fixed, so this differs only on the first write, when lastWriteRate is still 0.
    // A nonzero rate therefore resets the input exactly once before any record goes in.
    if (sampleRate != lastWriteRate) {
        lastWriteRate = sampleRate;
        resetInput();
    }
    const std::size_t written = inputBuffer.write(frames, count);
    if (written == count) {
        // A write of zero records releases nothing, since there is nothing to claim.
        if (count > 0) inputSemaphore.release(static_cast<std::int32_t>(count));
        return true;
    }
    // The records that did fit are dropped by the reset below, and no units are released for them.
    instanceLog.logger.log(1, kestrava::logging::Error, "Input buffer full, resetting buffers in audiosource");
    resetInput();
    return false;
}

void AudioSource::resetInput() {
    // Everything is requested and flagged before the interrupt, so a consumer that wakes from its
    // claim finds the reset pending and carries it out in claim().
    inputBuffer.requestReset();
    inputSemaphore.clearCount();
    inputWasReset.store(true, std::memory_order_release);
    signals.forceReset.store(true, std::memory_order_release);
    inputSemaphore.interrupt();
}

}  // namespace kestrava::audio
