#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrava::params {

// The row of a sample on an h-row trace canvas with m = h/7 rows of margin at top and bottom,
// with the canvas's constants worked out once.
struct TraceRowScale {
    float ys = 0.0f;
    float yc = 0.0f;
    float lowest = 0.0f;
    float middle = 0.0f;

    static TraceRowScale forHeight(int h) {
        const int m = h / 7;
        const int u = h - 2 * m;
        return {static_cast<float>(u - 1) / 65536.0f, static_cast<float>(m + (u - 1) / 2),
                static_cast<float>(std::max(h - 2, 0)), static_cast<float>(h / 2)};
    }

    float rowOf(float sample) const {
        // A sample that is not a number, or infinite, is drawn at full scale (a NaN above, with
        // the sign of its infinity otherwise): a fault in the signal shows as a clipped trace.
        if (!(std::fabs(sample) <= std::numeric_limits<float>::max())) {
            if (std::isnan(sample)) sample = 32768.0f;
            if (std::isinf(sample)) sample = sample > 0.0f ? 32768.0f : -32768.0f;
        }
        const float r = yc - sample * ys;
        if (r > -400000.0f && r < 400000.0f) return std::clamp(r, 0.0f, lowest);
        return middle;
    }
};

// The eighth 0..7 of row `row` that y (>= 0, in that row) lies in.
inline int rowEighthOf(float y, std::int32_t row) { return static_cast<int>((y - static_cast<float>(row)) * 8.0f) & 7; }

// The per-sample routines of the trace drawing by cells, in two builds: the generic one (the
// definition) and one for processors with AVX2. Both give identical results.
struct TraceKernels {
    // The most joins one addJoins call takes.
    static constexpr int chunk = 256;
    // Rows past the last that addJoins may read (their values do not matter).
    static constexpr int rowPadding = 8;

    const char* name;

    // rows[k] = scale.rowOf(samples[k]) for k < count.
    void (*rowsOf)(const TraceRowScale& scale, const float* samples, int count, float* rows);

    // The joins from rows[k] to rows[k + 1], k < count <= chunk, all of whose steps stay in one
    // column eighth. A join lights the rows from trunc(rows[k]) on by one towards rows[k + 1], in
    // the row eighth e of rows[k]; for each join this lowers top[e] and raises bottom[e] to the
    // first and last row lit. Stepping upwards across a power of two, the float sum rounds: a
    // join across one lights two runs, up to the power in e, then from the rounded landing in
    // that row's eighth. A join that crosses two, or starts at row 0, lights only its start row
    // here and is listed in `walked` (up to count entries, in order) for the caller to step;
    // returns how many were listed. rows[count + 1 .. count + rowPadding] must be readable.
    // Every row is finite and in 0 .. rowLimit (the AVX2 build packs rows into 16 bits).
    int (*addJoins)(const float* rows, int count, std::int32_t* top, std::int32_t* bottom, int* walked);

    // The largest row addJoins takes (a canvas of at most this many rows).
    std::int32_t rowLimit;

    // What plotting the topmost and bottommost point of every row eighth e of one column eighth
    // lights, where rows top[e] .. bottom[e] are plotted (none when top[e] > bottom[e]) and
    // levels[e * 4 + p] is the level 0..3 that pixel p gets from a point in row eighth e (p = 0:
    // the point's column and row, 1: the next column, 2: the next row, 3: both). Sets
    // tops[c * 4 + level] and bottoms[c * 4 + level] to the topmost and bottommost row lit at
    // that level in column c (0: the point's, 1: the next), or to the largest and smallest
    // int32 where none is. Returns false when no row eighth holds a point.
    bool (*lightCell)(const std::uint8_t* levels, const std::int32_t* top, const std::int32_t* bottom,
                      std::int32_t* tops, std::int32_t* bottoms);
};

const TraceKernels& genericTraceKernels();
// Null when this processor (or this build) has no AVX2.
const TraceKernels* avx2TraceKernels();
// The one choice of the process, made once from the processor's features (KESTRAVA_CPU=generic
// forces the generic build).
const TraceKernels& traceKernels();

}  // namespace kestrava::params
