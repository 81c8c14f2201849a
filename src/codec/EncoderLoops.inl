// The per-sample coders of EncoderKernels. Included twice, inside an unnamed namespace, by
// EncoderKernels.cpp (generic) and x86/EncoderKernels_avx2.cpp (-mavx2): every helper here has
// internal linkage, so neither build can end up calling the other's copy. Every operation is
// written out in the order the coded stream defines; nothing may be reassociated or fused.
// The including file includes codec/EncoderKernels.h, codec/LevinsonSteps.h, <array>, <cmath>,
// <cstdint>, <cstring> and <utility> first, and codec/Lpc11Recursion.h and codec/Lpc16Recursion.h.

template <class T>
inline T larger(T a, T b) { return a > b ? a : b; }

// Nearest integer, halves away from zero, for a residual in steps. NaN gives 0; beyond the 32-bit
// range the value saturates at +-2147483647, so its magnitude is always representable.
inline std::int32_t roundResidual(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    std::int64_t i = static_cast<std::int64_t>(v);  // truncates; |v| < 2^31 here
    const double fraction = v - static_cast<double>(i);  // exact
    if (fraction >= 0.5) {
        ++i;
    } else if (fraction <= -0.5) {
        --i;
    }
    if (i > 2147483647) i = 2147483647;
    if (i < -2147483647) i = -2147483647;
    return static_cast<std::int32_t>(i);
}

inline std::uint32_t magnitude(std::int32_t q) { return static_cast<std::uint32_t>(q < 0 ? -q : q); }

// The nearest level of a class: top level at or beyond it, the linear part itself, else bisection
// with the upper level on a tie. a is compared as T.
template <class T>
inline std::uint32_t levelIndex(const kestrava::codec::LevelClass<T>& c, std::uint32_t a) {
    const T value = static_cast<T>(a);
    if (value >= c.levels[c.levelCount - 1]) return c.levelCount - 1;
    if (a <= c.linearLimit) return a;
    std::uint32_t lo = c.linearLimit;
    std::uint32_t hi = c.levelCount - 1;
    while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (c.levels[mid] >= value) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return c.levels[hi] - value > value - c.levels[lo] ? lo : hi;
}

// Clamp to +-limit; a NaN becomes -limit.
template <class T>
inline T clampPrediction(T s, T limit) {
    const T m = limit < s ? limit : s;
    return m > -limit ? m : -limit;
}

// The float generation's guard against a runaway prediction: beyond +-3 it is replaced by the
// extrapolation of the last two predictions, limited in size to the last one and zero when it
// changes sign. lastPrediction and priorPrediction move on every sample.
inline float guardPrediction(float p, float limit, kestrava::codec::ChannelHistory<float>& h) {
    if (std::fabs(p) > 3.0f) {
        const float last = h.lastPrediction;
        const float g = (last - h.priorPrediction) + last;
        if (last * g < 0.0f) {
            p = 0.0f;
        } else if (std::fabs(g) > std::fabs(last)) {
            p = last;
        } else {
            p = g;
        }
    }
    // A prediction that is not a number stays one, as max(min(p, limit), -limit) leaves it: its
    // block is then not finite and never sent, so no decoder depends on how it would bound it.
    if (p == p) p = clampPrediction(p, limit);
    h.priorPrediction = h.lastPrediction;
    h.lastPrediction = p;
    return p;
}

// The next sample's BackwardLpc16 correlation, run in the gaps of this sample's recursion. Once the
// ring holds 127 samples, the next frame is known before this sample is coded except its newest
// position 127 (the new reconstruction, tapered), whose products are the last term of lane 3 of
// every lag. So the lanes run over positions up to 123 (plus 124..126 of lanes 0..2) during the
// recursion, and finish() adds position 124's group once the reconstruction exists. Every lane adds
// its products in position order, the lanes are totalled as lpc16Correlate totals them: the same
// bits.

// Four lanes of doubles: one AVX register in the AVX2 build, two baseline pairs in the generic one
// (the compiler splits a wider vector badly there); lane by lane the same arithmetic. Only the AVX2
// build pipelines; the generic one keeps update()'s order, which the builds' comparison then checks.
#if defined(__AVX__)
constexpr bool pipelinedLpc16 = true;

typedef double Lpc16Lanes __attribute__((vector_size(32)));

// By reference: a 32-byte vector passed by value would change the calling convention.
inline void loadLanes(Lpc16Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }
inline void setLastLane(Lpc16Lanes& v, double value) { v[3] = value; }
inline double laneTotal(const Lpc16Lanes& v) { return ((v[0] + v[1]) + v[2]) + v[3]; }
#else
// Measured slower here (the pair lanes crowd the recursion's registers): the plain order runs.
constexpr bool pipelinedLpc16 = false;

typedef double Lpc16Pair __attribute__((vector_size(16)));

struct Lpc16Lanes {
    Lpc16Pair low, high;
};

inline Lpc16Lanes operator+(const Lpc16Lanes& a, const Lpc16Lanes& b) { return {a.low + b.low, a.high + b.high}; }
inline Lpc16Lanes operator*(const Lpc16Lanes& a, const Lpc16Lanes& b) { return {a.low * b.low, a.high * b.high}; }
inline void loadLanes(Lpc16Lanes& v, const double* p) {
    std::memcpy(&v.low, p, sizeof v.low);
    std::memcpy(&v.high, p + 2, sizeof v.high);
}
inline void setLastLane(Lpc16Lanes& v, double value) { v.high[1] = value; }
inline double laneTotal(const Lpc16Lanes& v) { return ((v.low[0] + v.low[1]) + v.high[0]) + v.high[1]; }
#endif

struct Lpc16NextCorrelation {
    static constexpr int lastGroup = 124;  // positions 124..127, added by finish()

    double* x;  // frame position 0 of lpc.analysisFrame, 16 zeros before it
    const double* taper;  // the 32-point window of a full frame
    Lpc16Lanes lags[16] = {};
    int first = 0;  // lag group in progress and its next position
    int t = 0;

    explicit Lpc16NextCorrelation(kestrava::codec::BackwardLpc16& lpc)
        : x(lpc.analysisFrame + kestrava::codec::BackwardLpc16::guard), taper(lpc.taperTable[16]) {}

    // Frame positions 0..126 of the next sample from a full ring whose next write slot is w.
    void start(const kestrava::codec::ChannelHistory<double>& h, std::uint32_t w) {
        const std::uint32_t oldest = (w + 1) & 127u;
        const std::uint32_t run = oldest == 0 ? 127 : 128 - oldest;  // slots oldest..127, then 0..
        std::memcpy(x, h.samples + oldest, run * sizeof(double));
        std::memcpy(x + run, h.samples, (127 - run) * sizeof(double));
        for (int k = 0; k < 16; ++k) x[k] = x[k] * taper[k];
        for (int k = 0; k < 15; ++k) x[112 + k] = x[112 + k] * taper[16 + k];
        for (Lpc16Lanes& lanes : lags) lanes = Lpc16Lanes{};
        first = 0;
        t = 0;
    }

    // Before the recursion's order-m step: a share that grows with its chain (m = 2..15 cover all 118).
    void step(int m) { advance(m); }

    // count: steps of four positions of a lag group.
    void advance(int count) {
        while (count > 0 && first < 16) {
            Lpc16Lanes l0 = lags[first], l1 = lags[first + 1], l2 = lags[first + 2], l3 = lags[first + 3];
            const int end = t + 4 * count < lastGroup ? t + 4 * count : lastGroup;
            count -= (end - t) / 4;
            for (; t < end; t += 4) {
                const double* p = x + t - first;
                Lpc16Lanes a, b0, b1, b2, b3;
                loadLanes(a, x + t);
                loadLanes(b0, p);
                loadLanes(b1, p - 1);
                loadLanes(b2, p - 2);
                loadLanes(b3, p - 3);
                l0 = l0 + a * b0;
                l1 = l1 + a * b1;
                l2 = l2 + a * b2;
                l3 = l3 + a * b3;
            }
            lags[first] = l0;
            lags[first + 1] = l1;
            lags[first + 2] = l2;
            lags[first + 3] = l3;
            if (t == lastGroup) {
                first += 4;
                t = first;
            }
        }
    }

    // y: the sample just written to the ring slot w. r receives the next frame's r[0..15].
    void finish(double y, double* r) {
        advance(128);
        const double newest = y * taper[31];
        Lpc16Lanes a;
        loadLanes(a, x + lastGroup);  // position 127 is not in the frame yet
        setLastLane(a, newest);
        for (int group = 0; group < 16; group += 4) {
            const double* p = x + lastGroup - group;
            for (int d = 0; d < 4; ++d) {
                Lpc16Lanes q = a;
                if (group + d != 0) loadLanes(q, p - d);
                const Lpc16Lanes sum = lags[group + d] + a * q;
                r[group + d] = laneTotal(sum);
            }
        }
    }
};

float codeMainDouble(kestrava::codec::BackwardLpc16& lpc, kestrava::codec::ChannelHistory<double>& h, kestrava::codec::ChannelRateState<double>& rate,
                     const kestrava::codec::Quantizer<double, 1>& quantizer, const float* x, std::uint32_t n, std::int32_t* codes,
                     double* steps, float* reconstruction, const kestrava::codec::CodecKernels& core) {
    const kestrava::codec::LevelClass<double>& table = quantizer.levelClasses[rate.levelClass];
    float energy = 0.0f;
    double correlation[16];
    Lpc16NextCorrelation next(lpc);
    bool correlated = false;  // correlation already holds this sample's correlation
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t w = h.writePos;
        if (!correlated) lpc.correlate(h, core, correlation);
        // The next frame is full and all but its newest sample is in the ring: prepare it now. Not
        // where the count wraps: the next sample then starts a new filling.
        correlated = pipelinedLpc16 && i + 1 < n && h.fillCount >= 127u && h.fillCount != 0xffffffffu;
        const bool pipelined = correlated;
        if (pipelined) {
            next.start(h, w);
            kestrava::codec::lpc16Recursion(correlation, lpc.coefTable, next);
        } else {
            kestrava::codec::NoLpc16Work none;
            kestrava::codec::lpc16Recursion(correlation, lpc.coefTable, none);
        }
        double s = 0.0;
        for (std::uint32_t k = 1; k <= 15; ++k) s = s + lpc.coefTable[15][k] * h.samples[(w - k) & 127u];
        const double p = clampPrediction(s, lpc.predictionLimit);
        const double d = std::sqrt(rate.power) * rate.stepFactor;
        const double step = d > quantizer.minStep ? d : quantizer.minStep;
        steps[i] = step;
        const std::int32_t q = roundResidual((static_cast<double>(x[i]) - p) / step);
        const std::uint32_t j = levelIndex(table, magnitude(q));
        const std::int32_t code = q >= 0 ? static_cast<std::int32_t>(j) : -static_cast<std::int32_t>(j);
        codes[i] = code;
        double level;
        if (j <= table.linearLimit) {
            level = static_cast<double>(code);
        } else {
            level = code < 0 ? -table.levels[j] : table.levels[j];
            const double below = static_cast<double>(static_cast<float>(table.levels[j - 1]));
            steps[i] = (table.levels[j] - below) * step;
        }
        const double r = level * step;
        const double y = p + r;
        rate.power = (0.1 * r) * r + rate.power * 0.9;
        h.samples[w] = y;
        if (pipelined) next.finish(y, correlation);
        if (reconstruction != nullptr) reconstruction[i] = static_cast<float>(y);
        h.writePos = (w + 1) & 127u;
        h.fillCount += 1;
        energy = static_cast<float>(static_cast<double>(energy) + y * y);
    }
    return energy;
}

std::uint32_t codeThirdDouble(kestrava::codec::BackwardLpc5& lpc, kestrava::codec::ChannelHistory<double>& h, const kestrava::codec::LevelClass<double>& table,
                              const float* x, std::uint32_t n, const double* steps0, const double* steps1,
                              std::int32_t* codes, float* reconstruction, const kestrava::codec::CodecKernels& core) {
    std::uint32_t silent = 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        lpc.update(h, core);
        const std::uint32_t w = h.writePos;
        double s = 0.0;
        for (std::uint32_t k = 1; k <= 5; ++k) s = s + lpc.coefTable[5][k] * h.samples[(w - k) & 63u];
        const double step = larger(larger(steps0[i], steps1[i]) / 1.414199948310852, 0.02);
        const double p = clampPrediction(s, lpc.predictionLimit);
        const std::int32_t q = roundResidual((static_cast<double>(x[i]) - p) / step);
        const std::uint32_t j = levelIndex(table, magnitude(q));
        const std::int32_t code = q >= 0 ? static_cast<std::int32_t>(j) : -static_cast<std::int32_t>(j);
        codes[i] = code;
        if (code != 0) silent = 0;
        double level;
        if (j <= table.linearLimit) {
            level = static_cast<double>(code);
        } else {
            level = code < 0 ? -table.levels[j] : table.levels[j];
        }
        h.samples[w] = p + level * step;
        if (reconstruction != nullptr) reconstruction[i] = static_cast<float>(h.samples[w]);
        h.writePos = (w + 1) & 63u;
        h.fillCount += 1;
    }
    return silent;
}

// The next sample's BackwardLpc11 sums, run in the gaps of this sample's recursion. With a full
// frame and carried middle sums, the next frame is known before this sample is coded except its
// newest position 319 (the new reconstruction, tapered), which enters only the last term of lane 3
// of every lag's edge sum; the middle sums' next update reads older positions only. So the edge
// lanes run up to position 315 (and 316..318 of lanes 0..2) during the recursion, and finish() adds
// position 316's group once the reconstruction exists. Same products, same order per lane, lanes
// totalled as lpc11EdgeSums totals them: the same bits.
#if defined(__AVX__)
constexpr bool pipelinedLpc11 = true;
#else
constexpr bool pipelinedLpc11 = true;
#endif

typedef float Lpc11Lanes __attribute__((vector_size(16)));

inline Lpc11Lanes loadLpc11Lanes(const float* p) {
    Lpc11Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float laneTotal(Lpc11Lanes v) { return ((v[0] + v[1]) + v[2]) + v[3]; }

struct Lpc11NextSums {
    static constexpr std::uint32_t ring = kestrava::codec::BackwardLpc11::ringLength;
    static constexpr int lastGroup = 316;  // positions 316..319, added by finish()
    static constexpr int groupSteps = 5;  // four-position steps of a lag group before lastGroup

    float* x;  // frame position 0 of lpc.analysisFrame, 16 zeros before it
    const float* rise;  // the 8-point rise and fall of a full frame
    const float* fall;
    Lpc11Lanes lags[12] = {};
    float middle[12] = {};  // the carried middle sums of the next frame, rounded as update() rounds them

    explicit Lpc11NextSums(kestrava::codec::BackwardLpc11& lpc)
        : x(lpc.analysisFrame + kestrava::codec::BackwardLpc11::guard),
          rise(lpc.taperTable[8]),
          fall(lpc.taperTable[8] + 24) {}

    template <std::uint32_t Count>
    static void copyFromRing(const float* samples, std::uint32_t slot, float* dst) {
        if (slot + Count <= ring) {
            std::memcpy(dst, samples + slot, Count * sizeof(float));
        } else {
            const std::uint32_t first = ring - slot;
            std::memcpy(dst, samples + slot, first * sizeof(float));
            std::memcpy(dst + first, samples, (Count - first) * sizeof(float));
        }
    }

    // The next frame's positions 0..20 and 296..318 from a full ring whose next write slot is w, and
    // the carried middle sums moved on by one sample, as update() moves them.
    void start(kestrava::codec::ChannelHistory<float>& h, std::uint32_t w) {
        const std::uint32_t oldest = w + 1 < ring ? w + 1 : 0;  // next frame position 0
        copyFromRing<21>(h.samples, oldest, x);
        copyFromRing<23>(h.samples, (oldest + 296) % ring, x + 296);
        for (int j = 0; j < 8; ++j) x[j] = x[j] * rise[j];
        for (int j = 0; j < 7; ++j) x[312 + j] = x[312 + j] * fall[j];
        for (int k = 0; k < 12; ++k) {
            const double m = h.middleSums[k];
            middle[k] = static_cast<float>(m);
            const int leaving = (k & ~3) + 12;
            const float d = x[308] * x[308 - k] - x[leaving] * x[leaving - k];
            h.middleSums[k] = m + static_cast<double>(d);
        }
        for (Lpc11Lanes& lanes : lags) lanes = Lpc11Lanes{};
    }

    // The 15 edge steps, group by group: share[m] of them before the recursion's order-m step.
    static constexpr int share[12] = {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1};

    static constexpr int stepsBefore(int m) {
        int n = 0;
        for (int j = 0; j < m; ++j) n += share[j];
        return n;
    }

    // Edge step j: positions t..t+3 of the lags of group j / groupSteps.
    template <int J>
    void edgeStep() {
        constexpr int first = 4 * (J / groupSteps);
        constexpr int s = J % groupSteps;
        constexpr int t = s < 3 ? first + 4 * s : 308 + 4 * (s - 3);
        const float* p = x + t - first;
        const Lpc11Lanes a = loadLpc11Lanes(x + t);
        lags[first] = lags[first] + a * loadLpc11Lanes(p);
        lags[first + 1] = lags[first + 1] + a * loadLpc11Lanes(p - 1);
        lags[first + 2] = lags[first + 2] + a * loadLpc11Lanes(p - 2);
        lags[first + 3] = lags[first + 3] + a * loadLpc11Lanes(p - 3);
    }

    template <int Begin, int... J>
    void edgeSteps(std::integer_sequence<int, J...>) {
        (edgeStep<Begin + J>(), ...);
    }

    template <int M>
    void step() {
        edgeSteps<stepsBefore(M)>(std::make_integer_sequence<int, share[M]>{});
    }

    // y: the sample just written to the ring slot w. r receives the next frame's r[0..11].
    void finish(float y, float* r) {
        static_assert(stepsBefore(12) == 3 * groupSteps);
        const float newest = y * fall[7];
        Lpc11Lanes a = loadLpc11Lanes(x + lastGroup);  // position 319 is not in the frame yet
        a[3] = newest;
        for (int k = 0; k < 12; ++k) {
            const Lpc11Lanes q = k == 0 ? a : loadLpc11Lanes(x + lastGroup - k);
            r[k] = middle[k] + laneTotal(lags[k] + a * q);
        }
        x[319] = newest;
    }
};

float codeMainFloat(kestrava::codec::BackwardLpc11& lpc, kestrava::codec::ChannelHistory<float>& h, kestrava::codec::ChannelRateState<float>& rate,
                    const kestrava::codec::Quantizer<float, 1>& quantizer, const float* x, std::uint32_t n, std::int32_t* codes,
                    float* steps, float* reconstruction, const kestrava::codec::CodecKernels& core) {
    const kestrava::codec::LevelClass<float>& table = quantizer.levelClasses[rate.levelClass];
    float energy = 0.0f;
    float correlation[12];
    Lpc11NextSums next(lpc);
    bool correlated = false;  // correlation already holds this sample's sums
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t w = h.writePos;
        if (!correlated) lpc.correlate(h, core, correlation);
        // This frame is full, so the next one is full with carried middle sums (unless the count
        // wraps and the next sample starts a new filling): prepare it now.
        correlated = pipelinedLpc11 && i + 1 < n && h.fillCount >= 320u && h.fillCount != 0xffffffffu;
        const bool pipelined = correlated;
        if (pipelined) {
            next.start(h, w);
            kestrava::codec::lpc11Recursion(correlation, lpc.coefTable, next);
        } else {
            kestrava::codec::NoLpc11Work none;
            kestrava::codec::lpc11Recursion(correlation, lpc.coefTable, none);
        }
        float s = 0.0f;
        for (std::uint32_t k = 1; k <= 11; ++k) s = s + lpc.coefTable[11][k] * h.samples[(w + 320u - k) % 320u];
        const float p = guardPrediction(s, lpc.predictionLimit, h);
        const float d = std::sqrt(rate.power) * rate.stepFactor;
        const float step = d > quantizer.minStep ? d : quantizer.minStep;
        steps[i] = step;
        const std::int32_t q = roundResidual(static_cast<double>((x[i] - p) / step));
        const std::uint32_t j = levelIndex(table, magnitude(q));
        const std::int32_t code = q >= 0 ? static_cast<std::int32_t>(j) : -static_cast<std::int32_t>(j);
        codes[i] = code;
        float level;
        if (j <= table.linearLimit) {
            level = static_cast<float>(code);
        } else {
            level = code < 0 ? -table.levels[j] : table.levels[j];
            steps[i] = (table.levels[j] - table.levels[j - 1]) * step;
        }
        const float e = level * step;
        const float r = p + e;
        rate.power = (0.03f * e) * e + rate.power * 0.97f;
        h.samples[w] = r;
        if (pipelined) next.finish(r, correlation);
        if (reconstruction != nullptr) reconstruction[i] = r;
        energy = energy + r * r;
        h.writePos = w >= 319u ? 0u : w + 1;
        h.fillCount += 1;
    }
    return energy;
}

std::uint32_t codeThirdFloat(kestrava::codec::BackwardLpc3& lpc, kestrava::codec::ChannelHistory<float>& h, const kestrava::codec::LevelClass<float>& table,
                             const float* x, std::uint32_t n, const float* steps0, const float* steps1,
                             std::int32_t* codes, float* reconstruction, const kestrava::codec::CodecKernels& core) {
    std::uint32_t silent = 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        lpc.update(h, core);
        const std::uint32_t w = h.writePos;
        float s = 0.0f;
        for (std::uint32_t k = 1; k <= 3; ++k) s = s + lpc.coefTable[3][k] * h.samples[(w - k) & 31u];
        const float p = guardPrediction(s, lpc.predictionLimit, h);
        const float step = larger(larger(steps0[i], steps1[i]) / 1.4142f, 0.02f);
        const std::int32_t q = roundResidual(static_cast<double>((x[i] - p) / step));
        const std::uint32_t j = levelIndex(table, magnitude(q));
        const std::int32_t code = q >= 0 ? static_cast<std::int32_t>(j) : -static_cast<std::int32_t>(j);
        codes[i] = code;
        if (code != 0) silent = 0;
        float level;
        if (j <= table.linearLimit) {
            level = static_cast<float>(code);
        } else {
            level = code < 0 ? -table.levels[j] : table.levels[j];
        }
        h.samples[w] = p + level * step;
        if (reconstruction != nullptr) reconstruction[i] = h.samples[w];
        h.writePos = (w + 1) & 31u;
        h.fillCount += 1;
    }
    return silent;
}

// The legacy predictor of one sample: window the ring oldest first, autocorrelate, run the
// Levinson-Durbin recursion over all orders and predict with the order of least error (the lowest
// on a tie), limited to +-1.5. The main pair runs as the two lanes of one vector (legacyPredictPair
// below); one channel alone, here.
template <int N, int K>
struct LegacyBatch {
    std::array<LegacyLpc<N>*, K> lpc;
    std::array<const double*, K> ring;
    std::array<std::uint32_t, K> w;
    std::array<std::array<double, N>, K> r;
    std::array<double, K> bestError;
    std::array<int, K> best;
};

template <int N>
using LegacyRow = kestrava::codec::levinson_steps::Row<double, N>;

// Orders M..N-1 from the order-(M-1) rows; row m goes to coefTable[m], the order of least error
// (the first on a tie) to best.
template <int M, int N, int K, std::size_t... C>
inline void legacyLevinson(const std::array<LegacyRow<N>, K>& prev, const std::array<double, K>& error,
                           LegacyBatch<N, K>& b, std::index_sequence<C...> channels) {
    namespace steps = kestrava::codec::levinson_steps;
    const std::array<double, K> g{
        ((b.r[C][M] - steps::backwardDot<M>(prev[C], b.r[C].data())) / (error[C] + 2.2250738585072014e-308))...};
    const std::array<LegacyRow<N>, K> rows{steps::reflect<M>(prev[C], g[C])...};
    (steps::storeRow<M>(rows[C], b.lpc[C]->coefTable[M]), ...);
    const std::array<double, K> next{((1.0 - g[C] * g[C]) * error[C])...};
    ((next[C] < b.bestError[C] ? (b.bestError[C] = next[C], b.best[C] = M) : 0), ...);
    if constexpr (M < N - 1) legacyLevinson<M + 1, N, K>(rows, next, b, channels);
}

template <int N, int K>
inline void legacyAutocorrelation(LegacyBatch<N, K>& b, int c) {
    double* f = b.lpc[c]->analysisFrame;
    for (std::uint32_t i = 0; i < N; ++i) f[i] = b.ring[c][(b.w[c] + i) % N];
    b.lpc[c]->window.apply(f);
    std::array<double, N>& r = b.r[c];
    for (int m = 0; m < N; ++m) {
        double sum = 0.0;
        for (int i = 0; i + m < N; ++i) sum = sum + f[i] * f[i + m];
        r[m] = sum;
    }
    for (int m = 0; m < N; ++m) r[m] = r[m] * b.lpc[c]->window.invLength;
    b.bestError[c] = r[0];
    b.best[c] = 0;
}

template <int N, int K>
inline double legacyPredictionOf(const LegacyBatch<N, K>& b, int c) {
    const int order = b.best[c];
    const double* a = b.lpc[c]->coefTable[order];
    const double* ring = b.ring[c];
    const std::uint32_t w = b.w[c];
    double p = 0.0;
    for (int i = 1; i <= order; ++i) p = p + a[i] * ring[(w + N - i) % N];
    return clampPrediction(p, 1.5);
}

template <int N, int K>
inline void legacyPredict(LegacyBatch<N, K>& b, double* p) {
    for (int c = 0; c < K; ++c) legacyAutocorrelation(b, c);
    std::array<double, K> error;
    for (int c = 0; c < K; ++c) error[c] = b.r[c][0];
    legacyLevinson<1, N, K>(std::array<LegacyRow<N>, K>{}, error, b, std::make_index_sequence<K>{});
    for (int c = 0; c < K; ++c) p[c] = legacyPredictionOf(b, c);
}

template <int N>
inline double legacyPrediction(LegacyLpc<N>& lpc, const double* ring, std::uint32_t w) {
    LegacyBatch<N, 1> b;
    b.lpc[0] = &lpc;
    b.ring[0] = ring;
    b.w[0] = w;
    double p;
    legacyPredict(b, &p);
    return p;
}

// Two main channels in the two lanes of one vector: channel c's quantities in lane c. The lanes
// multiply, add and divide independently, each in the one-channel order above, so each channel
// gets the bits legacyPredict gives it alone; the pair takes half the instructions of two channels
// side by side and its rows fit the registers. The rows stay in the batch (lpc->coefTable is not
// written): the prediction reads each channel's lane of the row of its least error.
typedef double LegacyPair __attribute__((vector_size(16)));
using LegacyPairRow = std::array<LegacyPair, 16>;

struct LegacyPairBatch {
    LegacyPair r[16];
    LegacyPair rows[16][16];  // row m, entries 1..m
    LegacyPair bestError;
    int best[2];
};

template <int M, std::size_t... I>
inline LegacyPair legacyPairDot([[maybe_unused]] const LegacyPairRow& a, [[maybe_unused]] const LegacyPair* r,
                                std::index_sequence<I...>) {
    LegacyPair s{};
    ((s = s + a[I + 1] * r[M - 1 - I]), ...);
    return s;
}

template <int M, std::size_t... I>
inline LegacyPairRow legacyPairReflect(const LegacyPairRow& a, LegacyPair k, std::index_sequence<I...>) {
    LegacyPairRow next = a;
    ((next[I + 1] = a[I + 1] - k * a[M - 1 - I]), ...);
    next[M] = k;
    return next;
}

template <int M>
inline void legacyPairLevinson(const LegacyPairRow& prev, LegacyPair error, LegacyPairBatch& b) {
    const LegacyPair g =
        (b.r[M] - legacyPairDot<M>(prev, b.r, std::make_index_sequence<M - 1>{})) / (error + 2.2250738585072014e-308);
    const LegacyPairRow row = legacyPairReflect<M>(prev, g, std::make_index_sequence<M - 1>{});
    for (int j = 1; j <= M; ++j) b.rows[M][j] = row[j];
    const LegacyPair next = (1.0 - g * g) * error;
    for (int c = 0; c < 2; ++c) {
        if (next[c] < b.bestError[c]) {
            b.bestError[c] = next[c];
            b.best[c] = M;
        }
    }
    if constexpr (M < 15) legacyPairLevinson<M + 1>(row, next, b);
}

inline void legacyPredictPair(const LegacyBatch<16, 2>& channels, LegacyPairBatch& b, double* p) {
    const kestrava::codec::HammingWindowFilter<16>& w0 = channels.lpc[0]->window;
    const kestrava::codec::HammingWindowFilter<16>& w1 = channels.lpc[1]->window;
    LegacyPair f[16];
    for (std::uint32_t i = 0; i < 16; ++i) {
        const LegacyPair x{channels.ring[0][(channels.w[0] + i) % 16], channels.ring[1][(channels.w[1] + i) % 16]};
        f[i] = x * LegacyPair{w0.coefficients[i], w1.coefficients[i]};
    }
    const LegacyPair invLength{w0.invLength, w1.invLength};
    for (int m = 0; m < 16; ++m) {
        LegacyPair sum{};
        for (int i = 0; i + m < 16; ++i) sum = sum + f[i] * f[i + m];
        b.r[m] = sum * invLength;
    }
    b.bestError = b.r[0];
    b.best[0] = b.best[1] = 0;
    legacyPairLevinson<1>(LegacyPairRow{}, b.r[0], b);
    for (int c = 0; c < 2; ++c) {
        const int order = b.best[c];
        const double* ring = channels.ring[c];
        const std::uint32_t w = channels.w[c];
        double s = 0.0;
        for (int i = 1; i <= order; ++i) s = s + b.rows[order][i][c] * ring[(w + 16 - i) % 16];
        p[c] = clampPrediction(s, 1.5);
    }
}

// The nearest valid legacy level: the first m with a <= levels[m + 1], then the nearer of the two
// (the upper on a tie); levelCount - 1 beyond the last valid level. Never reads past levelCount.
inline std::int32_t legacyCode(const kestrava::codec::LegacyQuantizer<1>& quantizer, std::int32_t levelCount, std::int32_t q) {
    const double* levels = quantizer.levels;
    const double a = static_cast<double>(magnitude(q));
    std::int32_t index = levelCount - 1;
    for (std::int32_t m = 0; m + 1 < levelCount; ++m) {
        if (a <= levels[m + 1]) {
            index = a - levels[m] >= levels[m + 1] - a ? m + 1 : m;
            break;
        }
    }
    if (index < 0) index = 0;
    return q < 0 ? -index : index;
}

inline double legacyLevel(const kestrava::codec::LegacyQuantizer<1>& quantizer, std::int32_t code) {
    return code < 0 ? -quantizer.levels[-code] : quantizer.levels[code];
}

// Codes n samples of K main channels in lock step. Channel 0's squared reconstructions continue
// `energy` in sample order; a second channel's are added after all of the first's, from `later`
// (room for n values), as when the channels are coded one after the other.
template <int K>
inline float codeMainLegacyChannels(const LegacyMainChannel* ch, double scale, std::uint32_t n, double* later,
                                    float energy) {
    LegacyBatch<16, K> b;
    [[maybe_unused]] LegacyPairBatch pair;
    for (int c = 0; c < K; ++c) b.lpc[c] = ch[c].lpc;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (int c = 0; c < K; ++c) {
            b.ring[c] = ch[c].history->samples;
            b.w[c] = ch[c].history->writePos;
        }
        double predictions[K];
        if constexpr (K == 2) {
            legacyPredictPair(b, pair, predictions);
        } else {
            legacyPredict(b, predictions);
        }
        for (int c = 0; c < K; ++c) {
            const LegacyMainChannel& m = ch[c];
            ChannelRateState<double>& rate = *m.rate;
            ChannelHistory<double>& h = *m.history;
            const LegacyQuantizer<1>& quantizer = *m.quantizer;
            const std::uint32_t w = h.writePos;
            const double p = predictions[c];
            double step = (rate.stepFactor * std::sqrt(rate.power)) / scale;
            if (step < quantizer.minStep) step = quantizer.minStep;
            const std::int32_t q = roundResidual((static_cast<double>(m.x[i]) - p) / step);
            const std::int32_t code = legacyCode(quantizer, rate.levelCount, q);
            const double r = legacyLevel(quantizer, code) * step;
            rate.power = (quantizer.newPowerWeight * r) * r + quantizer.oldPowerWeight * rate.power;
            const double y = p + r;
            m.codes[i] = code;
            m.steps[i] = step;
            h.samples[w] = y;
            if (m.reconstruction != nullptr) m.reconstruction[i] = static_cast<float>(y);
            h.writePos = (w + 1) & 15u;
            if (c == 0) {
                energy = static_cast<float>(static_cast<double>(energy) + y * y);
            } else {
                later[i] = y;
            }
        }
    }
    if constexpr (K == 2) {
        for (std::uint32_t i = 0; i < n; ++i) energy = static_cast<float>(static_cast<double>(energy) + later[i] * later[i]);
    }
    return energy;
}

float codeMainLegacy(LegacyLpc<16>& lpc, ChannelHistory<double>& h, ChannelRateState<double>& rate,
                     const LegacyQuantizer<1>& quantizer, double scale, const float* x, std::uint32_t n,
                     std::int32_t* codes, double* steps, float* reconstruction, float energy) {
    const LegacyMainChannel channel{&lpc, &h, &rate, &quantizer, x, codes, steps, reconstruction};
    return codeMainLegacyChannels<1>(&channel, scale, n, nullptr, energy);
}

float codeMainLegacyPair(const LegacyMainChannel* channels, double scale, std::uint32_t n, double* later,
                         float energy) {
    return codeMainLegacyChannels<2>(channels, scale, n, later, energy);
}

std::uint32_t codeThirdLegacy(kestrava::codec::LegacyLpc<6>& lpc, kestrava::codec::ChannelHistory<double>& h, std::int32_t levelCount,
                              const kestrava::codec::LegacyQuantizer<1>& quantizer, const float* x, std::uint32_t n,
                              const double* steps0, const double* steps1, std::int32_t* codes,
                              float* reconstruction) {
    std::uint32_t silent = 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t w = h.writePos;
        const double p = legacyPrediction(lpc, h.samples, w);
        double step = larger(steps0[i], steps1[i]) / 1.41419994831085205078125;
        if (step < 0.02) step = 0.02;
        const std::int32_t q = roundResidual((static_cast<double>(x[i]) - p) / step);
        const std::int32_t code = legacyCode(quantizer, levelCount, q);
        codes[i] = code;
        if (code != 0) silent = 0;
        h.samples[w] = p + legacyLevel(quantizer, code) * step;
        if (reconstruction != nullptr) reconstruction[i] = static_cast<float>(h.samples[w]);
        h.writePos = (w + 1) % 6u;
    }
    return silent;
}
