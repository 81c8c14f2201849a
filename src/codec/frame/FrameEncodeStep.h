#pragma once

#include "audio/EncodeStep.h"
#include "codec/BlockResult.h"
#include "codec/frame/AudioPayload.h"
#include "codec/frame/RdsEncoder.h"
#include "platform/AlignedNew.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kestrava::codec::entropy { class EntropyCoder; }
namespace kestrava::logging { struct EngineSettings; }
namespace kestrava::logging { class InstanceLog; }

namespace kestrava::codec::frame {

class FrameSender;
class GenerationCoder;
class GpsStamper;

// The settings one block is coded with, read once at its start: a change from the web takes
// effect at a block boundary and never splits a block between two settings.
struct BlockSettings {
    std::int32_t codecVersion = 3;
    std::int32_t bitRate = 320;  // kbit/s
    bool plusMode = false;
    bool variableBitRate = false;
    std::int32_t vbrNoiseLevel = 32;
    std::int32_t vbrMaxBitRate = 0;  // kbit/s, 0: none
    float resetInterval = 5.0f;      // seconds between reset packets
    bool gpsTimeEncoding = false;

    static BlockSettings read(const kestrava::logging::EngineSettings& engine);
};

// Sees every sent frame's planes: the converted input before coding and the encoder's own
// reconstruction (what a decoder rebuilds). For the offline chain and its checks.
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    // Three planes each, `stride` apart, n samples of each; called after the frame was sent.
    virtual void frameSent(const float* input, const float* reconstruction, std::uint32_t stride, std::uint32_t n) = 0;
};

// The per-block encode step: one block of demodulated records becomes one coded frame.
//
//   [ reset block r (when due) ][ pilot phase 2, BE ][ RDS section s ][ main streams ][ third stream ]
//
// Per block: take one settings snapshot and the records, measure the composite peak, stamp (GPS),
// convert left / right / quad to 38,400 samples per second (interpolation at 176.4 kHz, decimation
// otherwise), make the generation of the configured codec version exist, write the reset block
// when due, the phase and the RDS section, code the block and its payload, hand the frame to the sender, and feed the sent
// length (less the reset block) back into rate control.
//
// A reset block is due on the first block, on the first block of a new generation, when the
// records counted since the last reset exceed interval x input rate, and after a frame that was
// not sent. A frame that is not sent skips rate control. Feed thread only; allocates only when it
// creates a generation.
class FrameEncodeStep : public kestrava::audio::EncodeStep, public kestrava::platform::AlignedNew {
public:
    static constexpr std::uint32_t planeStride = 8192;
    static constexpr std::uint32_t packetCapacity = AudioPayload::bufferSize;

    // sender must outlive the step; gps may be null (no stamping). `sampleRate` is the instance's
    // nominal input rate.
    FrameEncodeStep(kestrava::logging::InstanceLog* log, kestrava::logging::EngineSettings* settings,
                    std::int32_t sampleRate, FrameSender* sender, GpsStamper* gps = nullptr);
    ~FrameEncodeStep() override;

    // Returns the packet length sent, or -1 when no frame left for this block.
    std::int32_t encodeAndSendBlock(const kestrava::audio::BlockView& block) override;

    // The generation in use (null before the first coded block or when it could not be built).
    const GenerationCoder* generation() const { return coderGeneration.get(); }
    RdsEncoder rdsEncoder;

    // Fills the first m samples of the three planes from n records; returns m, or 0 for a rate
    // the codec cannot take (decimation needs a whole multiple of 38,400 Hz).
    std::uint32_t convertPlanes(const kestrava::audio::DemodulatedSample* records, std::uint32_t n, std::uint32_t inputRate);
    const float* plane(int index) const { return planes + index * planeStride; }

    // Observer of the sent frames (null: none). Allocates its plane copies here, never per block.
    void setFrameObserver(FrameObserver* observer);

private:
    struct GpsMark {
        float offset = -1.0f;  // in input samples
        std::int32_t second = 0;
        bool stamped = false;
    };
    struct CodedBlock {
        std::uint32_t samples = 0;  // per channel, at the codec rate
        float energy = 0.0f;
        std::uint32_t codeCount = 0;
        kestrava::codec::BlockResult result = kestrava::codec::BlockResult::Refused;
    };

    // The stages of a block, in order.
    static float compositePeak(const kestrava::audio::BlockView& block);
    GpsMark stampBlock(const kestrava::audio::BlockView& block, const BlockSettings& settings);
    // Makes the generation of the settings' version exist; false when the version is outside
    // 0..3 or the generation could not be built.
    bool selectGeneration(kestrava::audio::SourceSignals& signals, std::int32_t version);
    // Writes the reset block at the start of the packet when due; returns its length (0: none).
    std::uint32_t writeResetIfDue(const kestrava::audio::BlockView& block, const BlockSettings& settings);
    // Writes the pilot phase and the RDS section after the reset block; returns the section's length.
    std::uint32_t writePhaseAndRds(const kestrava::audio::BlockView& block, std::uint32_t resetLength);
    CodedBlock codeBlock(std::uint32_t m);
    // Builds the main and third streams after the RDS section; false when the coder refused.
    bool packPayload(const CodedBlock& coded, std::uint32_t resetLength, std::uint32_t rdsLength, std::int32_t version,
                     AudioPayload::Result& result);
    std::uint32_t sendFrame(const kestrava::audio::BlockView& block, const CodedBlock& coded, const GpsMark& mark,
                            float peak, std::uint32_t resetLength, std::int32_t version, const AudioPayload::Result& payloadResult);
    // A coded block that is not sent: the generation's state as the decoder has it, and a reset next.
    std::int32_t dropBlock(kestrava::audio::SourceSignals& signals, const std::array<float, 2>& thirdPredictions);

    std::uint32_t prepareResetPacket(kestrava::audio::SourceSignals& signals, const BlockSettings& settings);
    void logOnce(bool& flag, const char* text);
    // Both main energies and every third-channel sample finite. The main planes need no scan: a
    // non-finite sample makes its channel's energy non-finite.
    static bool finiteReconstruction(const float* rebuilt, std::uint32_t m, float energy);

    kestrava::logging::InstanceLog* const instanceLog;
    kestrava::logging::EngineSettings* const engineSettings;
    const std::int32_t sampleRate;
    FrameSender* const sender;
    GpsStamper* const gps;
    std::unique_ptr<kestrava::codec::entropy::EntropyCoder> coder;
    std::unique_ptr<AudioPayload> payload;
    std::unique_ptr<GenerationCoder> coderGeneration;
    std::int32_t bitrate;                      // kbit/s; each reset packet reloads it
    std::uint32_t samplesSinceReset = 1'000'000;  // input records since the last reset packet
    bool reportedRate = false;
    bool reportedVersion = false;
    bool reportedNonFinite = false;  // until the next sent frame
    alignas(64) std::uint8_t packetBuffer[packetCapacity];
    alignas(64) float planes[3 * planeStride];
    alignas(64) std::int32_t codes[3 * planeStride];
    std::unique_ptr<float[]> reconstruction;  // of the block being coded
    FrameObserver* observer = nullptr;
    std::unique_ptr<float[]> observedInput;
};

}  // namespace kestrava::codec::frame
