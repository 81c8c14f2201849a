/*
 * Fills the generic encoder kernel table from the loops in EncoderLoops.inl, which sit inside an
 * unnamed namespace and so stay local to this file. The encoders pick a table through one dispatch
 * point, decided once at its first call.
 */
#include "codec/EncoderKernels.h"

#include "codec/LevinsonSteps.h"
#include "codec/Lpc11Recursion.h"
#include "codec/Lpc16Recursion.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/CpuFeatures.h"

namespace kestrava::codec {

namespace x86 {
extern const EncoderKernels avx2EncoderKernels;
}

namespace {

#include "codec/EncoderLoops.inl"

// Fields follow the struct's order; the loops reach the shared codec kernels through the generic
// codec table.
const EncoderKernels genericKernels = {"generic",      &genericCodecKernels(), codeMainDouble, codeThirdDouble,
                                       codeMainFloat,  codeThirdFloat,         codeMainLegacy, codeMainLegacyPair, codeThirdLegacy};

}  // namespace

const EncoderKernels& genericEncoderKernels() { return genericKernels; }

// Null on a processor without AVX2, whatever useAvx2Routines() says.
const EncoderKernels* avx2EncoderKernels() {
    return kestrava::platform::cpuFeatures().avx2 ? &x86::avx2EncoderKernels : nullptr;
}

const EncoderKernels& encoderKernels() {
    // A function-local static: decided on the first call, so later changes to the AVX2 setting
    // have no effect.
    static const EncoderKernels& chosen =
        kestrava::platform::useAvx2Routines() ? x86::avx2EncoderKernels : genericKernels;
    return chosen;
}

}  // namespace kestrava::codec
