#pragma once

#include "codec/BlockResult.h"
#include "codec/Encoder.h"
#include "codec/LegacyEncoder.h"
#include "codec/frame/ResetPacket.h"

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrava::logging { struct EngineSettings; }
namespace kestrava::logging { class InstanceLog; }

namespace kestrava::codec::frame {

// One encoder generation as the frame step and the reset packet use it: the legacy coder (codec
// version 0), the double coder (versions 1 and 2) or the float coder (version 3). Each adapter owns
// its encoder and keeps the order of work the decoder repeats: prepareReset() at every reset packet,
// encodeBlock() per block, updateRate() after every sent frame. Encoder feed thread only.
class GenerationCoder {
public:
    enum class Family { Legacy, Double, Float };

    static Family familyOf(std::int32_t codecVersion);
    // The generation of a codec version (0..3), or null when its encoder could not be built. Its
    // encoder reports to `log`; its worker starts at the settings' encoder priority and affinity.
    static std::unique_ptr<GenerationCoder> make(std::int32_t codecVersion, kestrava::logging::InstanceLog* log,
                                                 const kestrava::logging::EngineSettings& settings);

    virtual ~GenerationCoder() = default;

    virtual Family family() const = 0;

    // The generation's share of a reset packet: writes both main channels' records at `records`,
    // reconfigures rate control for the inputs' rate and says how the packet is laid out.
    virtual ResetPacket::Layout prepareReset(const ResetPacket::Inputs& inputs, std::uint8_t* records) = 0;

    // Codes n samples of three planes into three code planes (see the encoders' encodeBlock()).
    virtual BlockResult encodeBlock(float* planes, std::int32_t* codePlanes, std::uint32_t n, float* energy,
                                    std::uint32_t* codeCount, float* reconstructionPlanes) = 0;

    // Rate feedback for a sent frame of n samples per channel; sentBytes excludes the reset block.
    virtual void updateRate(std::uint64_t durationUs, std::uint32_t sentBytes, std::uint32_t n, float energy,
                            std::uint32_t codeCount) = 0;

    // The third channel's last and prior prediction, which survive a reset in the float generation
    // (zeros and no effect in the others): a block that is not sent puts them back.
    virtual std::array<float, 2> thirdPredictions() const { return {0.0f, 0.0f}; }
    virtual void restoreThirdPredictions(const std::array<float, 2>&) {}
};

// The double (T = double, N = 0) and float (T = float, N = 4) generations.
template <class T, int N>
class EncoderGeneration final : public GenerationCoder {
public:
    explicit EncoderGeneration(std::shared_ptr<kestrava::codec::Encoder<T, N>> encoder) : encoder(std::move(encoder)) {}

    Family family() const override { return std::is_same_v<T, float> ? Family::Float : Family::Double; }
    ResetPacket::Layout prepareReset(const ResetPacket::Inputs& inputs, std::uint8_t* records) override;
    BlockResult encodeBlock(float* planes, std::int32_t* codePlanes, std::uint32_t n, float* energy,
                            std::uint32_t* codeCount, float* reconstructionPlanes) override;
    void updateRate(std::uint64_t durationUs, std::uint32_t sentBytes, std::uint32_t n, float energy,
                    std::uint32_t codeCount) override;
    std::array<float, 2> thirdPredictions() const override;
    void restoreThirdPredictions(const std::array<float, 2>& predictions) override;

private:
    // Shared: encodeBlock() holds its own reference while the worker codes (see Encoder.h).
    std::shared_ptr<kestrava::codec::Encoder<T, N>> encoder;
};

using DoubleGeneration = EncoderGeneration<double, 0>;
using FloatGeneration = EncoderGeneration<float, 4>;

class LegacyGeneration final : public GenerationCoder {
public:
    explicit LegacyGeneration(std::shared_ptr<kestrava::codec::LegacyEncoder> encoder) : encoder(std::move(encoder)) {}

    Family family() const override { return Family::Legacy; }
    ResetPacket::Layout prepareReset(const ResetPacket::Inputs& inputs, std::uint8_t* records) override;
    BlockResult encodeBlock(float* planes, std::int32_t* codePlanes, std::uint32_t n, float* energy,
                            std::uint32_t* codeCount, float* reconstructionPlanes) override;
    void updateRate(std::uint64_t durationUs, std::uint32_t sentBytes, std::uint32_t n, float energy,
                    std::uint32_t codeCount) override;

private:
    std::shared_ptr<kestrava::codec::LegacyEncoder> encoder;
};

extern template class EncoderGeneration<double, 0>;
extern template class EncoderGeneration<float, 4>;

}  // namespace kestrava::codec::frame
