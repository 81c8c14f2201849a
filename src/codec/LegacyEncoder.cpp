/*
 * Codes one version-0 block. The constructor allocates the two main-channel quantisers in aligned
 * storage. buildLevelTables fills all three level tables from the bit rate and sets every
 * levelCount. encodeBlock checks both of these, hands the two main channels to the pair kernel and
 * then the third channel to its kernel. The third kernel reads both mainSteps rows that the pair
 * kernel has just written, so the pair must run first.
 */
#include "codec/LegacyEncoder.h"

#include <cstring>
#include <new>

using kestrava::logging::InstanceLog;

namespace kestrava::codec {

LegacyEncoder::LegacyEncoder(InstanceLog* instanceLog, const EncoderKernels& kernels)
    : instanceLog(instanceLog), thirdQuantizer(instanceLog), kernels(kernels) {
    std::memset(mainSteps, 0, sizeof mainSteps);
    for (std::shared_ptr<LegacyQuantizer<1>>& handle : quantizers) {
        void* storage = kestrava::platform::alignedAlloc(sizeof(LegacyQuantizer<1>));  // reports a failure itself
        // A failed allocation leaves that handle null, which keeps ready() false and makes
        // encodeBlock refuse.
        if (storage == nullptr) continue;
        // The object is placement-built in aligned storage, so its deleter runs the destructor and
        // hands the block to alignedFree instead of delete.
        handle = std::shared_ptr<LegacyQuantizer<1>>(new (storage) LegacyQuantizer<1>(instanceLog),
                                                     [](LegacyQuantizer<1>* q) {
                                                         q->~LegacyQuantizer<1>();
                                                         kestrava::platform::alignedFree(q);
                                                     });
    }
}

bool LegacyEncoder::ready() const { return quantizers[0] != nullptr && quantizers[1] != nullptr; }

bool LegacyEncoder::configured() const {
    for (const ChannelRateState<double>& rate : state.rateStates) {
        if (rate.levelCount < 1 || rate.levelCount > static_cast<std::int32_t>(LegacyQuantizer<1>::capacity)) {
            return false;
        }
    }
    return true;
}

std::uint32_t LegacyEncoder::buildLevelTables(std::uint32_t rateKbps) {
    // Only the third quantiser's count is kept: the main quantisers build from the same rate,
    // their counts are dropped, and all three levelCounts take the third's value.
    const std::uint32_t count = thirdQuantizer.buildLevels(rateKbps);
    for (const std::shared_ptr<LegacyQuantizer<1>>& q : quantizers) {
        if (q != nullptr) q->buildLevels(rateKbps);
    }
    for (ChannelRateState<double>& rate : state.rateStates) rate.levelCount = static_cast<std::int32_t>(count);
    return count;
}

BlockResult LegacyEncoder::encodeBlock(const float* planes, std::int32_t* codePlanes, std::uint32_t n, float* energy,
                                       std::uint32_t* codeCount, float* reconstructionPlanes) {
    if (n > maxBlockLength || !ready() || !configured()) return BlockResult::Refused;
    if (n == 0) {
        *energy = 0.0f;
        *codeCount = 0;
        return BlockResult::ThirdSilent;
    }
    const double scale = legacyLevelScale(static_cast<std::uint32_t>(state.targetRate));
    // Null stays null; otherwise plane c starts c * 8192 floats in, so channel 2 starts at
    // reconstructionPlanes + 16384.
    auto reconstruction = [reconstructionPlanes](int c) {
        return reconstructionPlanes != nullptr ? reconstructionPlanes + c * planeStride : nullptr;
    };
    LegacyMainChannel channels[2];
    for (int c = 0; c < 2; ++c) {
        channels[c] = LegacyMainChannel{&predictors[c],           &state.histories[c],        &state.rateStates[c],
                                        quantizers[c].get(),      planes + c * planeStride,   codePlanes + c * planeStride,
                                        mainSteps[c],             reconstruction(c)};
    }
    // Energy starts at 0 for each block, and secondReconstruction serves as the pair kernel's room
    // for n values.
    const float sum = kernels.codeMainLegacyPair(channels, scale, n, secondReconstruction, 0.0f);
    const std::uint32_t silent =
        kernels.codeThirdLegacy(thirdPredictor, state.histories[2], state.rateStates[2].levelCount, thirdQuantizer,
                                planes + 2 * planeStride, n, mainSteps[0], mainSteps[1], codePlanes + 2 * planeStride,
                                reconstruction(2));
    *energy = sum;
    *codeCount = 2 * n;
    // The third kernel's result, 1 when every third-channel code is 0, decides the block result,
    // while *codeCount counts only the main channels.
    return codedBlock(silent);
}

}  // namespace kestrava::codec
