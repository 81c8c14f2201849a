/*
 * Builds the encoder of a codec version and adapts each encoder family to one interface for the
 * frame step. make() picks a family from the version, constructs its encoder with new and keeps it
 * only when the encoder reports ready. Each adapter forwards encodeBlock() and updateRate() to its
 * encoder and rate controller. prepareReset() captures the main channels' records, stores the
 * version or target rate, and reconfigures rate control, whose result becomes the layout's index
 * bits. Only the float family carries third-channel predictions.
 */
#include "codec/frame/GenerationCoder.h"

#include "codec/LegacyRateController.h"
#include "codec/RateController.h"
#include "codec/frame/ResetCapture.h"
#include "logging/InstanceLog.h"

#include <algorithm>
#include <bit>

namespace kestrava::codec::frame {

using kestrava::codec::Encoder;
using kestrava::codec::LegacyEncoder;
using kestrava::codec::LegacyRateController;
using kestrava::codec::RateController;
using kestrava::codec::RateControllerDouble;
using kestrava::codec::RateControllerFloat;

namespace {

void traceReset(kestrava::logging::InstanceLog* log) {
    log->logger.log(1, kestrava::logging::Trace, "Preparing reset packet");
}

// A negative bit rate becomes 0, e.g. -5 gives 0; other rates pass unchanged.
std::uint32_t controlledRate(const ResetPacket::Inputs& in) {
    return static_cast<std::uint32_t>(std::max(in.bitRate, 0));
}

// Built with `new` (AlignedNew gives null when storage is missing) and kept only when ready.
template <class Generation, class Coder>
std::unique_ptr<GenerationCoder> adopt(Coder* built) {
    // The shared pointer owns the encoder from here on, so returning null for an encoder that is
    // not ready also destroys it.
    std::shared_ptr<Coder> encoder(built);
    if (encoder == nullptr || !encoder->ready()) return nullptr;
    return std::make_unique<Generation>(std::move(encoder));
}

}  // namespace

// Version 0 maps to legacy and versions 1 and 2 to double; any other value, including one outside
// 0..3, falls to float.
GenerationCoder::Family GenerationCoder::familyOf(std::int32_t codecVersion) {
    if (codecVersion == 0) return Family::Legacy;
    if (codecVersion == 1 || codecVersion == 2) return Family::Double;
    return Family::Float;
}

std::unique_ptr<GenerationCoder> GenerationCoder::make(std::int32_t codecVersion, kestrava::logging::InstanceLog* log,
                                                       const kestrava::logging::EngineSettings& settings) {
    switch (familyOf(codecVersion)) {
        case Family::Legacy: return adopt<LegacyGeneration>(new LegacyEncoder(log));
        case Family::Double: return adopt<DoubleGeneration>(new Encoder<double, 0>(log, settings));
        case Family::Float: break;
    }
    return adopt<FloatGeneration>(new Encoder<float, 4>(log, settings));
}

template <class T, int N>
ResetPacket::Layout EncoderGeneration<T, N>::prepareReset(const ResetPacket::Inputs& in, std::uint8_t* records) {
    Encoder<T, N>& e = *encoder;
    traceReset(e.instanceLog);
    ResetPacket::Layout layout;
    // Short records, and with VBR the rate block, are used only in plus mode. Outside plus mode
    // the noise level is 1 and no maximum is given. A maximum of 0 or below is replaced by the bit
    // rate itself.
    if constexpr (std::is_same_v<T, float>) {
        layout.shortRecords = in.plusMode;
        layout.rateBlock = in.plusMode && in.variableBitRate;
        const std::int32_t noise = in.plusMode ? in.vbrNoiseLevel : 1;
        const std::int32_t maxRate = in.plusMode ? in.vbrMaxBitRate : 0;
        ResetCapture::capture(e, records);
        e.state.codecVersion = in.codecVersion;
        layout.indexBits = RateControllerFloat::configure(e, controlledRate(in), layout.shortRecords, layout.rateBlock,
                                                          noise, maxRate > 0 ? maxRate : in.bitRate, false, e.state);
    } else {
        // As in the float branch, the records are captured before the version and rate control
        // change the encoder state.
        ResetCapture::capture(e, records);
        e.state.codecVersion = in.codecVersion;
        layout.indexBits = RateControllerDouble::configure(e, controlledRate(in), e.state);
    }
    return layout;
}

template <class T, int N>
BlockResult EncoderGeneration<T, N>::encodeBlock(float* planes, std::int32_t* codePlanes, std::uint32_t n, float* energy,
                                                 std::uint32_t* codeCount, float* reconstructionPlanes) {
    return encoder->encodeBlock(planes, codePlanes, n, energy, codeCount, reconstructionPlanes);
}

template <class T, int N>
void EncoderGeneration<T, N>::updateRate(std::uint64_t durationUs, std::uint32_t sentBytes, std::uint32_t n, float energy,
                                         std::uint32_t codeCount) {
    // The controller receives 2 * n, twice the per-channel count.
    RateController<T>::update(*encoder, durationUs, static_cast<std::int32_t>(sentBytes), 2 * n, energy, codeCount,
                              encoder->state);
}

template <class T, int N>
std::array<float, 2> EncoderGeneration<T, N>::thirdPredictions() const {
    // Only the float encoder's history 2 holds these predictions; the double generation reports
    // the base class's zeros.
    if constexpr (std::is_same_v<T, float>) {
        const auto& third = encoder->state.histories[2];
        return {third.lastPrediction, third.priorPrediction};
    } else {
        return GenerationCoder::thirdPredictions();
    }
}

template <class T, int N>
void EncoderGeneration<T, N>::restoreThirdPredictions(const std::array<float, 2>& predictions) {
    if constexpr (std::is_same_v<T, float>) {
        encoder->state.histories[2].lastPrediction = predictions[0];
        encoder->state.histories[2].priorPrediction = predictions[1];
    }
}

// Explicit instantiations matching the header's extern declarations, so other files link against
// these without instantiating them.
template class EncoderGeneration<double, 0>;
template class EncoderGeneration<float, 4>;

ResetPacket::Layout LegacyGeneration::prepareReset(const ResetPacket::Inputs& in, std::uint8_t* records) {
    LegacyEncoder& e = *encoder;
    traceReset(e.instanceLog);
    ResetCapture::capture(e, records);
    e.state.targetRate = in.bitRate;
    const std::uint32_t levelCount = e.buildLevelTables(controlledRate(in));
    ResetPacket::Layout layout;
    // Index bits are the width needed for the largest level index, e.g. 5 levels give bit_width(4)
    // = 3. With one level or none the width is 0.
    layout.indexBits = levelCount <= 1 ? 0 : static_cast<std::int32_t>(std::bit_width(levelCount - 1));
    return layout;
}

BlockResult LegacyGeneration::encodeBlock(float* planes, std::int32_t* codePlanes, std::uint32_t n, float* energy,
                                          std::uint32_t* codeCount, float* reconstructionPlanes) {
    return encoder->encodeBlock(planes, codePlanes, n, energy, codeCount, reconstructionPlanes);
}

void LegacyGeneration::updateRate(std::uint64_t durationUs, std::uint32_t sentBytes, std::uint32_t, float energy,
                                  std::uint32_t codeCount) {
    // The legacy controller takes no sample count, so n is ignored.
    LegacyRateController::update(encoder->state, durationUs, sentBytes, energy, codeCount);
}

}  // namespace kestrava::codec::frame
