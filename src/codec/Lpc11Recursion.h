#pragma once

#include "codec/LevinsonSteps.h"

namespace kestrava::codec {

// The Levinson-Durbin recursion of BackwardLpc11 from r[0..11] into table rows 1..11, in float: only
// the divisor is floored, the energy is carried as it comes. work.step<m>() runs before order m's
// step (m = 1..11): a caller may place independent work there, so that it fills the gaps of the
// serial chain; it never touches r or the table.
struct NoLpc11Work {
    template <int M>
    void step() {}
};

namespace lpc11_recursion {

constexpr float energyFloor = 0x1p-114f;
constexpr int order = 11;
using Row = levinson_steps::Row<float, order + 1>;

template <int M, class Work>
inline void from(const Row& prev, const float* r, float energy, float (*table)[order + 1], Work& work) {
    work.template step<M>();
    const float acc = levinson_steps::backwardDot<M>(prev, r);
    const float divisor = energy > energyFloor ? energy : energyFloor;
    const float inv = 1.0f / divisor;
    const float k = (r[M] - acc) * inv;
    const Row row = levinson_steps::reflect<M>(prev, k);
    levinson_steps::storeRow<M>(row, table[M]);
    if constexpr (M < order) from<M + 1>(row, r, (1.0f - k * k) * energy, table, work);
}

}  // namespace lpc11_recursion

template <class Work>
inline void lpc11Recursion(const float* r, float (*table)[lpc11_recursion::order + 1], Work& work) {
    lpc11_recursion::from<1>(lpc11_recursion::Row{}, r, r[0], table, work);
}

}  // namespace kestrava::codec
