/*
 * Writes two 18-byte channel records from an encoder's state, then resets that state to what the
 * bytes carry, so encoding goes on from the rounded values. The double and float encoders share
 * captureGeneric and keep their last 16 or 12 history samples. The legacy encoder takes its whole
 * 16-sample ring by its own path. Each record holds history bytes from offset 0, power at 16 and
 * step factor at 17; afterwards the third history, its predictor and the reservoir start from
 * zero.
 */
#include "codec/frame/ResetCapture.h"

#include "codec/frame/ByteConversions.h"
#include "logging/InstanceLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace kestrava::codec::frame {

using kestrava::codec::Encoder;
using kestrava::codec::EncoderState;
using kestrava::codec::LegacyEncoder;

namespace {

using frame_bytes::historyByte;
using frame_bytes::truncateUnsigned;

// Records sit back to back, so the second one starts at offset 18.
constexpr std::uint32_t recordSize = 18;

// Both main channels continue with one quality scale factor; differing ones are a fault of the
// coder, so it is made equal here and reported.
template <class T>
void equaliseStepFactors(kestrava::logging::InstanceLog* log, EncoderState<T>& state) {
    const T a = state.rateStates[0].stepFactor;
    const T b = state.rateStates[1].stepFactor;
    if (a == b) return;
    // Takes the larger factor, capped at twice the smaller: 1 and 3 give 2, while 1 and 1.5 give
    // 1.5. A NaN can come through here, and the next two lines replace it.
    T next = std::min(T(2) * std::min(a, b), std::max(a, b));
    if (std::isnan(next)) next = std::isnan(a) ? b : a;  // keep the one that is a number
    if (std::isnan(next)) next = T(0);
    log->logger.log(1, kestrava::logging::Critical, "Incorrect quality scale factors: {} {}, setting to {}",
                       static_cast<double>(a), static_cast<double>(b), static_cast<double>(next));
    state.rateStates[0].stepFactor = next;
    state.rateStates[1].stepFactor = next;
}

template <class T, int N>
void captureGeneric(Encoder<T, N>& encoder, std::uint8_t* records, std::uint32_t historyBytes) {
    using Predictor = typename Encoder<T, N>::MainPredictor;
    using Third = typename Encoder<T, N>::ThirdPredictor;
    auto& state = encoder.state;
    encoder.instanceLog->logger.log(1, kestrava::logging::Trace, "Encoder state reset");
    // Done first so that both records carry the same step-factor byte.
    equaliseStepFactors(encoder.instanceLog, state);

    for (int c = 0; c < 2; ++c) {
        std::uint8_t* r = records + c * recordSize;
        auto& h = state.histories[c];
        auto& predictor = encoder.predictors[c];
        // Bytes past the history count, up to 16, stay zero; for the float encoder these are
        // 12..15.
        std::memset(r, 0, 16);
        const std::uint32_t ring = Predictor::ringLength;
        // Takes the historyBytes samples just before writePos, oldest first. With a ring of 32,
        // writePos 5 and 16 bytes, these are slots 21..31 and then 0..4.
        const std::uint32_t w = h.writePos % ring;
        for (std::uint32_t k = 0; k < historyBytes; ++k) {
            r[k] = historyByte(h.samples[(w + ring - historyBytes + k) % ring]);
        }
        std::fill(h.samples, h.samples + ring, T(0));
        std::memset(predictor.analysisFrame, 0, sizeof(predictor.analysisFrame));
        std::memset(predictor.coefTable, 0, sizeof(predictor.coefTable));
        const T scale = static_cast<T>(predictor.historyScale);
        // The ring restarts holding only the captured samples, oldest at slot 0, each turned back
        // from its byte with historyScale, so prediction resumes from what the record carries.
        for (std::uint32_t k = 0; k < historyBytes; ++k) {
            h.samples[k] = (static_cast<T>(r[k]) - scale) / scale;
        }
        h.writePos = historyBytes;
        h.fillCount = historyBytes;
        if constexpr (std::is_same_v<T, float>) {
            std::fill(std::begin(h.middleSums), std::end(h.middleSums), 0.0);
            h.sumsStale = false;
            h.lastPrediction = h.samples[historyBytes - 1];
            h.priorPrediction = h.samples[historyBytes - 2];
        }
        auto& rs = state.rateStates[c];
        // The byte holds sqrt(power) on 0..255, and power becomes the square of what the byte
        // gives back: 0.25 gives 127, then about 0.248.
        const std::uint32_t rR = truncateUnsigned(std::sqrt(rs.power) * T(255), 255);
        r[16] = static_cast<std::uint8_t>(rR);
        rs.power = (static_cast<T>(rR) / T(255)) * (static_cast<T>(rR) / T(255));
        // Half the step factor is stored the same way, so factors up to 2 fit: 0.5 gives 127, then
        // about 0.496.
        const std::uint32_t qS = truncateUnsigned(std::sqrt(rs.stepFactor * T(0.5)) * T(255), 255);
        r[17] = static_cast<std::uint8_t>(qS);
        rs.stepFactor = T(2) * ((static_cast<T>(qS) / T(255)) * (static_cast<T>(qS) / T(255)));
    }

    auto& third = state.histories[2];
    std::fill(third.samples, third.samples + Third::ringLength, T(0));
    third.writePos = std::is_same_v<T, float> ? 4 : 6;
    third.fillCount = third.writePos;
    std::memset(encoder.thirdPredictor.analysisFrame, 0, sizeof(encoder.thirdPredictor.analysisFrame));
    std::memset(encoder.thirdPredictor.coefTable, 0, sizeof(encoder.thirdPredictor.coefTable));
    state.reservoir = 0;
}

}  // namespace

namespace ResetCapture {

void capture(Encoder<double, 0>& encoder, std::uint8_t* records) { captureGeneric(encoder, records, 16); }

void capture(Encoder<float, 4>& encoder, std::uint8_t* records) { captureGeneric(encoder, records, 12); }

void capture(LegacyEncoder& encoder, std::uint8_t* records) {
    auto& logger = encoder.instanceLog->logger;
    auto& state = encoder.state;
    logger.log(1, kestrava::logging::Trace, "Encoder state reset");
    constexpr std::uint32_t ring = 16;
    for (int c = 0; c < 2; ++c) {
        std::uint8_t* r = records + c * recordSize;
        auto& h = state.histories[c];
        const std::uint32_t w = h.writePos % ring;
        for (std::uint32_t k = 0; k < ring; ++k) {
            double x = h.samples[(w + k) % ring];
            x = std::isnan(x) ? -1.0 : std::clamp(x, -1.0, 1.0);  // NaN as the lowest byte
            // Maps x to 128x + 128 within 0..255: 0.3 gives 166 and -1 gives 0, while 1 would give
            // 256 and is held at 255.
            r[k] = static_cast<std::uint8_t>(truncateUnsigned(128.0 * x + 128.0, 255));
        }
        for (std::uint32_t k = 0; k < ring; ++k) h.samples[k] = (static_cast<double>(r[k]) - 128.0) / 128.0;
        // The samples are back oldest first from slot 0, so writePos 0 makes the next write
        // replace the oldest.
        h.writePos = 0;
        auto& rs = state.rateStates[c];
        const double p = rs.power;
        const double s = rs.stepFactor;
        // Power is kept on 0..0.05, and the step factor on 0..64 through its root over 8; each is
        // then set to what its byte gives back. So 0.01 stays 0.01 via 51, and 16 becomes about
        // 15.87 via 127.
        const std::uint32_t rR = truncateUnsigned(std::min(1.0, 20.0 * p) * 255.0, 255);
        const std::uint32_t qS = truncateUnsigned(std::min(1.0, std::sqrt(s) * 0.125) * 255.0, 255);
        r[16] = static_cast<std::uint8_t>(rR);
        r[17] = static_cast<std::uint8_t>(qS);
        logger.log(1, kestrava::logging::Trace, "1 rR {}, qS {}", p, s);
        rs.power = static_cast<double>(rR) * (1.0 / 255.0) * 0.05;
        const double q = static_cast<double>(qS) * 8.0 * (1.0 / 255.0);
        rs.stepFactor = q * q;
        logger.log(1, kestrava::logging::Trace, "2 rR {}, qS {}", rs.power, rs.stepFactor);
    }
    auto& third = state.histories[2];
    std::fill(third.samples, third.samples + 6, 0.0);
    third.writePos = 0;
    state.reservoir = 0;
}

}  // namespace ResetCapture

}  // namespace kestrava::codec::frame
