// Every AVX2 kernel against the generic one, bit for bit, and whole predictor runs in both builds.
#include "codec/BackwardLpc11.h"
#include "codec/BackwardLpc16.h"
#include "codec/BackwardLpc3.h"
#include "codec/BackwardLpc5.h"
#include "codec/CodecKernels.h"
#include "codec/EncoderKernels.h"
#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

using kestrava::codec::BackwardLpc11;
using kestrava::codec::BackwardLpc16;
using kestrava::codec::BackwardLpc3;
using kestrava::codec::BackwardLpc5;
using kestrava::codec::ChannelHistory;
using kestrava::codec::ChannelRateState;
using kestrava::codec::CodecKernels;
using kestrava::codec::EncoderKernels;
using kestrava::codec::Quantizer;
using kestrava::codec::avx2CodecKernels;
using kestrava::codec::avx2EncoderKernels;
using kestrava::codec::genericCodecKernels;
using kestrava::codec::genericEncoderKernels;

using namespace codec_test;

namespace {

// The three sample populations every comparison runs over: unit-range values, values spread over
// most of the exponent range, and unit-range values sprinkled with NaN and infinities.
enum class Values { Audio, WideExponents, NonFinite };

template <class T>
T draw(std::mt19937& random, Values kind) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    switch (kind) {
        case Values::Audio:
            return static_cast<T>(unit(random));
        case Values::WideExponents: {
            // Subnormal to near overflow, so products underflow and sums overflow on the way.
            const int low = std::numeric_limits<T>::min_exponent - std::numeric_limits<T>::digits;
            // For double, min_exponent - digits is -1021 - 53 = -1074 and max_exponent / 2 + 2 is
            // 514, so squares and long sums of the largest draws pass the overflow threshold.
            std::uniform_int_distribution<int> exponent(low, std::numeric_limits<T>::max_exponent / 2 + 2);
            return static_cast<T>(std::ldexp(unit(random), exponent(random)));
        }
        case Values::NonFinite: {
            // Each of NaN, +infinity and -infinity comes up with probability 1/40; the remaining
            // 37/40 of draws are ordinary unit-range values.
            const int pick = static_cast<int>(random() % 40);
            if (pick == 0) return std::numeric_limits<T>::quiet_NaN();
            if (pick == 1) return std::numeric_limits<T>::infinity();
            if (pick == 2) return -std::numeric_limits<T>::infinity();
            return static_cast<T>(unit(random));
        }
    }
    // Reached only if kind holds a value outside the enumeration.
    return 0;
}

template <class T>
bool same(T a, T b) {
    return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);  // NaN payloads may differ
}

template <class T>
void expectSame(const T* a, const T* b, int n, const char* what, int trial) {
    // The ASSERT ends only this helper at the first mismatch; the seed is printed so a failing run
    // can be repeated.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(same(a[i], b[i])) << what << " [" << i << "] trial " << trial << " seed " << seed;
}

// A frame of `used` random values after `guard` zeros and before trailing zeros.
template <class T>
std::vector<T> frame(std::mt19937& random, Values kind, int guard, int used, int total) {
    // Callers pass data() + guard to the kernels, so the zeros lie just before and after the
    // samples a kernel is given.
    std::vector<T> f(total, T(0));
    for (int i = 0; i < used; ++i) f[guard + i] = draw<T>(random, kind);
    return f;
}

struct KernelBuilds : testing::Test {
    const CodecKernels& generic = genericCodecKernels();
    const CodecKernels* avx2 = avx2CodecKernels();
    // Without AVX2 there is nothing to compare, so every test of this fixture skips instead of
    // dereferencing the null table.
    void SetUp() override {
        if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
    }
};

}  // namespace

TEST_F(KernelBuilds, CorrelationsMatchBitForBit) {
    std::mt19937 random(seed);
    // A single generator feeds every trial, so each of the 200 trials per kind gets fresh frames,
    // and the run is fixed by the seed.
    for (Values kind : {Values::Audio, Values::WideExponents, Values::NonFinite}) {
        for (int trial = 0; trial < 200; ++trial) {
            {
                const auto x = frame<double>(random, kind, 16, 128, 160);
                double a[16], b[16];
                generic.lpc16Correlate(x.data() + 16, a);
                avx2->lpc16Correlate(x.data() + 16, b);
                expectSame(a, b, 16, "lpc16", trial);
            }
            {
                const auto w = frame<float>(random, kind, 16, 320, 360);
                float a[12], b[12];
                // The lpc11 sums run once over the whole 320-sample window and once with 12
                // samples left off each end (12 to 308), so both start and end offsets are
                // compared.
                for (auto [skip, end] : {std::pair{0u, 320u}, std::pair{12u, 308u}}) {
                    generic.lpc11Sums(w.data() + 16, skip, end, a);
                    avx2->lpc11Sums(w.data() + 16, skip, end, b);
                    expectSame(a, b, 12, "lpc11 sums", trial);
                }
                generic.lpc11EdgeSums(w.data() + 16, a);
                avx2->lpc11EdgeSums(w.data() + 16, b);
                expectSame(a, b, 12, "lpc11 edges", trial);
            }
            {
                const auto w = frame<double>(random, kind, 16, 64, 96);
                double a[6], b[6];
                generic.lpc5Correlate(w.data() + 16, a);
                avx2->lpc5Correlate(w.data() + 16, b);
                expectSame(a, b, 6, "lpc5", trial);
            }
            {
                const auto w = frame<float>(random, kind, 16, 32, 64);
                float a[4], b[4];
                generic.lpc3Correlate(w.data() + 16, a);
                avx2->lpc3Correlate(w.data() + 16, b);
                expectSame(a, b, 4, "lpc3", trial);
            }
        }
    }
}

TEST_F(KernelBuilds, PreFilterScalingMatchesForEveryLength) {
    std::mt19937 random(seed);
    // Lengths of 0, around 4 and 16, and larger odd and even values, so the result must not depend
    // on how the length divides into chunks.
    for (std::uint32_t length : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 37u, 256u}) {
        const auto x = frame<float>(random, Values::WideExponents, 0, static_cast<int>(length), static_cast<int>(length) + 1);
        // Outputs get one extra slot prefilled with -7.0; comparing length + 1 entries checks that
        // both builds leave that slot alone.
        std::vector<double> ea(length + 1, -7.0), ma(length + 1, -7.0), eb(length + 1, -7.0), mb(length + 1, -7.0);
        generic.preFilterScale(x.data(), ea.data(), ma.data(), length);
        avx2->preFilterScale(x.data(), eb.data(), mb.data(), length);
        expectSame(ea.data(), eb.data(), static_cast<int>(length) + 1, "e", static_cast<int>(length));
        expectSame(ma.data(), mb.data(), static_cast<int>(length) + 1, "m", static_cast<int>(length));
        EXPECT_EQ(eb[length], -7.0);  // nothing written past the end
    }
}

// Runs a coder-like loop (update, then push a new reconstruction) on two predictors, one per build.
template <class Predictor, class T>
void runBothBuilds(const CodecKernels& generic, const CodecKernels& avx2, std::uint32_t ring, std::uint32_t start,
                   int samples) {
    // Both predictors start from identical histories, because hb is copied from ha after the
    // prefill, and from then on they differ only in the kernel table they are given.
    auto a = std::make_unique<Predictor>();
    auto b = std::make_unique<Predictor>();
    auto ha = std::make_unique<ChannelHistory<T>>();
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.05);
    double y = 0.0;
    for (std::uint32_t i = 0; i < start; ++i) ha->samples[i] = static_cast<T>(noise(random));
    ha->writePos = start;
    ha->fillCount = start;
    auto hb = std::make_unique<ChannelHistory<T>>(*ha);
    for (int i = 0; i < samples; ++i) {
        a->update(*ha, generic);
        b->update(*hb, avx2);
        // memcmp compares raw bytes, so even NaNs must carry the same bits here, unlike in
        // expectSame.
        ASSERT_EQ(0, std::memcmp(a->coefTable, b->coefTable, sizeof a->coefTable)) << "sample " << i << " seed " << seed;
        // Both histories receive the same y, so any difference in coefTable can only come from the
        // kernels.
        y = 0.97 * y + noise(random);  // a low-pass signal, as audio tends to be
        for (ChannelHistory<T>* h : {ha.get(), hb.get()}) {
            h->samples[h->writePos] = static_cast<T>(y);
            // ring wraps writePos while fillCount keeps counting, just as the caller chooses for
            // each predictor.
            h->writePos = (h->writePos + 1) % ring;
            ++h->fillCount;
        }
    }
}

TEST_F(KernelBuilds, PredictorRunsMatchBitForBit) {
    // The ring lengths 128, 320, 64 and 32 equal the frame lengths of the correlation test for the
    // matching kernels.
    runBothBuilds<BackwardLpc16, double>(generic, *avx2, 128, 16, 400);
    runBothBuilds<BackwardLpc11, float>(generic, *avx2, 320, 12, 1500);
    runBothBuilds<BackwardLpc5, double>(generic, *avx2, 64, 6, 300);
    runBothBuilds<BackwardLpc3, float>(generic, *avx2, 32, 4, 300);
}

// One main channel of the double (BackwardLpc16) or float (BackwardLpc11) generation.
template <class T>
struct CoderChannel {
    using Predictor = std::conditional_t<std::is_same_v<T, double>, BackwardLpc16, BackwardLpc11>;
    std::unique_ptr<Predictor> lpc = std::make_unique<Predictor>();
    std::unique_ptr<ChannelHistory<T>> history = std::make_unique<ChannelHistory<T>>();
    ChannelRateState<T> rate{0, static_cast<T>(0.05), 2, 0};

    // The predictor type and kernel entry point are chosen at compile time from T; the returned
    // float is the energy the coder reports, and *k.core supplies the shared kernel table.
    float code(const EncoderKernels& k, const Quantizer<T, 1>& quantizer, const float* x, std::uint32_t n,
               std::int32_t* codes, T* steps, float* reconstruction) {
        if constexpr (std::is_same_v<T, double>) {
            return k.codeMainDouble(*lpc, *history, rate, quantizer, x, n, codes, steps, reconstruction, *k.core);
        } else {
            return k.codeMainFloat(*lpc, *history, rate, quantizer, x, n, codes, steps, reconstruction, *k.core);
        }
    }
};

// Block lengths that start the coder before, across and after the ring's filling and end it at
// every phase; then a run across the wrap of the sample count, which re-enters the filling.
template <class T>
struct CoderPhases;
template <>
struct CoderPhases<double> {
    // Running totals for double are 1, 3, 126, 127, 128, 131, 259: the first blocks end just
    // before, exactly at and just after 128, the ring length used for BackwardLpc16 above.
    static constexpr std::uint32_t lengths[] = {1, 2, 123, 1, 1, 3, 128, 300, 127, 129, 700};
};
template <>
struct CoderPhases<float> {
    static constexpr std::uint32_t lengths[] = {1, 2, 300, 1, 1, 30, 3, 320, 299, 321, 700};
};

// The coder of both builds, block after block on one channel each, and the generic build sample by
// sample: within a block a coder prepares the predictor's next sums while the current sample is
// coded, a block of one sample computes them afresh. The samples are audio-like, of wide exponents
// (the reconstruction overflows) or with NaN and infinities.
template <class T>
void expectCoderRunsMatch() {
    // builds[1] can be null only on processors where the fixture has already skipped.
    const EncoderKernels* builds[2] = {&genericEncoderKernels(), avx2EncoderKernels()};
    const auto quantizer = std::make_unique<Quantizer<T, 1>>();
    std::mt19937 random(seed);
    for (Values kind : {Values::Audio, Values::WideExponents, Values::NonFinite}) {
        CoderChannel<T> channel[3];  // generic, AVX2, generic one sample per call
        std::vector<std::uint32_t> lengths(std::begin(CoderPhases<T>::lengths), std::end(CoderPhases<T>::lengths));
        const std::size_t wrapAt = lengths.size();
        lengths.push_back(700);  // across the wrap of the count
        int trial = 0;
        for (std::size_t b = 0; b < lengths.size(); ++b) {
            const std::uint32_t length = lengths[b];
            // 0xffffffff - 400 makes the 32-bit count wrap to zero after 401 samples of the final
            // 700-sample block.
            if (b == wrapAt) {
                for (CoderChannel<T>& c : channel) c.history->fillCount = 0xffffffffu - 400;
            }
            ++trial;
            std::vector<float> x(length);
            double y = 0.0;
            // y is advanced for every sample, whatever kind is chosen, so each kind consumes the
            // generator in the same pattern.
            for (float& v : x) {
                y = 0.9 * y + 0.1 * draw<double>(random, Values::Audio);
                v = kind == Values::Audio ? static_cast<float>(y) : draw<float>(random, kind);
            }
            std::vector<std::int32_t> codes[3];
            std::vector<T> steps[3];
            std::vector<float> reconstruction[3];
            // Only the two block-coded channels report an energy; the energies of the per-sample
            // calls are discarded.
            float energy[2];
            for (int c = 0; c < 3; ++c) {
                codes[c].assign(length, 0);
                steps[c].assign(length, T(0));
                reconstruction[c].assign(length, 0.0f);
            }
            for (int c = 0; c < 2; ++c) {
                energy[c] = channel[c].code(*builds[c], *quantizer, x.data(), length, codes[c].data(), steps[c].data(),
                                            reconstruction[c].data());
            }
            // The third channel codes one sample per call with the generic build and writes into
            // its own arrays at offset i.
            for (std::uint32_t i = 0; i < length; ++i) {
                channel[2].code(*builds[0], *quantizer, &x[i], 1, &codes[2][i], &steps[2][i], &reconstruction[2][i]);
            }
            // Energies are compared only between the generic and AVX2 block runs.
            expectSame(&energy[0], &energy[1], 1, "energy", trial);
            for (int c = 1; c < 3; ++c) {
                SCOPED_TRACE(c == 1 ? "AVX2 build" : "one sample per call");
                ASSERT_EQ(codes[0], codes[c]) << "trial " << trial;
                expectSame(steps[0].data(), steps[c].data(), static_cast<int>(length), "steps", trial);
                expectSame(reconstruction[0].data(), reconstruction[c].data(), static_cast<int>(length), "reconstruction", trial);
                // The full channel state is compared after every block, so a divergence is
                // reported at the block where it first shows.
                const ChannelHistory<T>& h0 = *channel[0].history;
                const ChannelHistory<T>& h = *channel[c].history;
                expectSame(h0.samples, h.samples, 320, "ring", trial);
                expectSame(h0.middleSums, h.middleSums, 12, "middle sums", trial);
                expectSame(&h0.lastPrediction, &h.lastPrediction, 1, "last prediction", trial);
                expectSame(&channel[0].rate.power, &channel[c].rate.power, 1, "power", trial);
                ASSERT_EQ(h0.writePos, h.writePos);
                ASSERT_EQ(h0.fillCount, h.fillCount);
                ASSERT_EQ(h0.sumsStale, h.sumsStale);
            }
        }
    }
}

TEST_F(KernelBuilds, CoderRunsMatchBitForBit) {
    // Both generations: double uses BackwardLpc16 and float uses BackwardLpc11, through
    // codeMainDouble and codeMainFloat.
    expectCoderRunsMatch<double>();
    expectCoderRunsMatch<float>();
}
