/*
 * Wraps at most one encoder, chosen by the version in the settings: the constructor builds and
 * configures it, and code() and rateUpdate() pass each call to whichever of the three pointers is
 * set, checking legacy, then double, then float. When the build fails, or the version has no case,
 * every pointer stays empty or not ready, so ok() is false and code() returns a Refused block. The
 * calls go in the order code(), then rateUpdate() with that block once the frame's length is
 * known.
 */
#include "codec/CodecSession.h"

#include "codec/LegacyRateController.h"
#include "codec/RateController.h"

#include <bit>
#include <cstdlib>

using kestrava::logging::InstanceLog;

namespace kestrava::codec {

CodecSession::CodecSession(InstanceLog* instanceLog, const kestrava::logging::EngineSettings& engineSettings,
                           const Settings& settings, const EncoderKernels& kernels)
    : settings(settings) {
    // A failed or not-ready encoder returns at once, so codeBits stays 0 and rate control is never
    // configured; ok() reports this.
    switch (settings.version) {
        case 0:
            legacyEncoder.reset(new LegacyEncoder(instanceLog, kernels));
            if (legacyEncoder == nullptr || !legacyEncoder->ready()) return;
            legacyEncoder->state.targetRate = static_cast<std::int32_t>(settings.rate);
            // bit_width(count - 1) is the smallest e with 2^e >= count: 5 levels gives
            // bit_width(4) = 3, and 8 >= 5.
            codeBits = static_cast<std::int32_t>(std::bit_width(legacyEncoder->buildLevelTables(settings.rate) - 1));
            legacyEncoder->state.rateStates[0].stepFactor = 1.0;
            legacyEncoder->state.rateStates[1].stepFactor = 1.0;
            break;
        case 1:
        case 2:
            doubleEncoder.reset(new Encoder<double, 0>(instanceLog, engineSettings, kernels));
            if (doubleEncoder == nullptr || !doubleEncoder->ready()) return;
            doubleEncoder->state.codecVersion = settings.version;
            // configure() returns the bit width that indexBits() reports.
            codeBits = RateControllerDouble::configure(*doubleEncoder, settings.rate, doubleEncoder->state);
            doubleEncoder->state.rateStates[0].stepFactor = 1.0;
            doubleEncoder->state.rateStates[1].stepFactor = 1.0;
            break;
        case 3: {
            floatEncoder.reset(new Encoder<float, 4>(instanceLog, engineSettings, kernels));
            if (floatEncoder == nullptr || !floatEncoder->ready()) return;
            floatEncoder->state.codecVersion = 3;
            const bool plus = settings.plusMode;
            // Without plusMode, variable rate is off, the noise level is 1 and the maximum is the
            // rate itself; a maxRate of 0 also falls back to the rate.
            codeBits = RateControllerFloat::configure(*floatEncoder, settings.rate, plus, plus && settings.variableRate,
                                           plus ? settings.noiseLevel : 1,
                                           plus && settings.maxRate > 0 ? settings.maxRate
                                                                        : static_cast<std::int32_t>(settings.rate),
                                           false, floatEncoder->state);
            break;
        }
        default:
            break;
    }
}

CodecSession::~CodecSession() = default;

bool CodecSession::ok() const {
    return (legacyEncoder != nullptr && legacyEncoder->ready()) || (doubleEncoder != nullptr && doubleEncoder->ready()) ||
           (floatEncoder != nullptr && floatEncoder->ready());
}

std::uint32_t CodecSession::maxBlockLength() const {
    // Encoder<double, 0> shares the float coder's 8192 through the same template, so only the
    // legacy coder needs its own value; with no encoder at all this still answers 8192.
    return legacyEncoder != nullptr ? LegacyEncoder::maxBlockLength : Encoder<float, 4>::maxBlockLength;
}

CodecSession::Block CodecSession::code(float* planes, std::int32_t* codePlanes, std::uint32_t n,
                                       float* reconstructionPlanes) {
    // A default Block is Refused with zero energy and no codes, and it is returned unchanged when
    // no encoder exists.
    Block block;
    if (legacyEncoder != nullptr) {
        block.result =
            legacyEncoder->encodeBlock(planes, codePlanes, n, &block.energy, &block.codeCount, reconstructionPlanes);
    } else if (doubleEncoder != nullptr) {
        block.result =
            doubleEncoder->encodeBlock(planes, codePlanes, n, &block.energy, &block.codeCount, reconstructionPlanes);
    } else if (floatEncoder != nullptr) {
        block.result =
            floatEncoder->encodeBlock(planes, codePlanes, n, &block.energy, &block.codeCount, reconstructionPlanes);
    }
    return block;
}

void CodecSession::rateUpdate(std::uint32_t n, std::int32_t frameBytes, const Block& block) {
    // A zero-length block would give a zero duration to the rate controller, so it is skipped.
    if (n == 0) return;
    // 64-bit because n times 10^6 overflows 32 bits for n above 4294; e.g. n = 384 gives 10000 us.
    const std::uint64_t durationUs = std::uint64_t{n} * 1000000u / 38400u;
    if (legacyEncoder != nullptr) {
        LegacyRateController::update(legacyEncoder->state, durationUs, static_cast<std::uint32_t>(frameBytes),
                                     block.energy, block.codeCount);
    } else if (doubleEncoder != nullptr) {
        RateController<double>::update(*doubleEncoder, durationUs, frameBytes, 2 * n, block.energy, block.codeCount,
                                       doubleEncoder->state);
    } else if (floatEncoder != nullptr) {
        RateController<float>::update(*floatEncoder, durationUs, frameBytes, 2 * n, block.energy, block.codeCount,
                                      floatEncoder->state);
    }
}

std::int32_t CodecSession::estimatedFrameBytes(const std::int32_t* codePlanes, std::uint32_t n, bool thirdSilent) {
    std::uint64_t bits = 0;
    // A silent third plane is left out of the frame, so its codes add no bits.
    const int planes = thirdSilent ? 2 : 3;
    for (int p = 0; p < planes; ++p) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t c = codePlanes[p * Encoder<float, 4>::planeStride + i];
            // Negating through 64 bits keeps INT32_MIN from overflowing; its magnitude 2^31 plus 1
            // still fits in 32 bits.
            const auto magnitude = static_cast<std::uint32_t>(c < 0 ? -static_cast<std::int64_t>(c) : c);
            // c = 0 costs 1 bit; c = -3 gives magnitude 3, bit_width(4) - 1 = 2, so 5 bits.
            bits += 1 + 2 * (std::bit_width(magnitude + 1) - 1);
        }
    }
    // Rounds up to whole bytes, so 13 bits give 2 bytes.
    return static_cast<std::int32_t>((bits + 7) / 8);
}

}  // namespace kestrava::codec
