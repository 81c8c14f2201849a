#pragma once

#include "codec/AnalysisFrame.h"
#include "codec/LevinsonSteps.h"

namespace kestrava::codec {

// The Levinson-Durbin recursion of BackwardLpc16 from r[0..15] into table rows 1..15: reciprocal
// of the floored energy first, then the product; no stability test. work.step(m) runs before
// order m's step (m = 2..15): a caller may place independent work there, so that it fills the
// gaps of the serial chain; it never touches r or the table.
struct NoLpc16Work {
    void step(int) {}
};

namespace lpc16_recursion {

constexpr double smallestNormal = 0x1p-1022;
constexpr int order = 15;
using Row = levinson_steps::Row<double, order + 1>;

template <int M, class Work>
inline void from(const Row& prev, const double* r, double energy, double (*table)[order + 1], Work& work) {
    work.step(M);
    const double s = levinson_steps::backwardDot<M>(prev, r);
    const double k = (r[M] - s) * floorReciprocal(energy, smallestNormal);
    const Row row = levinson_steps::reflect<M>(prev, k);
    levinson_steps::storeRow<M>(row, table[M]);
    if constexpr (M < order) from<M + 1>(row, r, energy * (1.0 - k * k), table, work);
}

}  // namespace lpc16_recursion

template <class Work>
inline void lpc16Recursion(const double* r, double (*table)[lpc16_recursion::order + 1], Work& work) {
    const double k = r[1] * floorReciprocal(r[0], lpc16_recursion::smallestNormal);
    table[1][1] = k;
    lpc16_recursion::Row first{};
    first[1] = k;
    lpc16_recursion::from<2>(first, r, (1.0 - k * k) * r[0], table, work);
}

}  // namespace kestrava::codec
