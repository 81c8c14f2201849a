/*
 * Chooses between the generic and AVX2 erasure kernel builds. avx2ErasureKernels offers the AVX2
 * build only when the processor has AVX2. erasureKernels fixes its choice on first use, and
 * xorBlocks forwards through that choice.
 */
#include "transport/ErasureKernels.h"

#include "platform/CpuFeatures.h"
#include "transport/XorBlocks.h"

namespace kestrava::transport {

const ErasureKernels& avx2ErasureKernelsBuild();

const ErasureKernels* avx2ErasureKernels() {
    return kestrava::platform::cpuFeatures().avx2 ? &avx2ErasureKernelsBuild() : nullptr;
}

const ErasureKernels& erasureKernels() {
    static const ErasureKernels& chosen =
        kestrava::platform::useAvx2Routines() ? avx2ErasureKernelsBuild() : genericErasureKernels();
    return chosen;
}

void xorBlocks(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::int32_t length) {
    erasureKernels().xorBlocks(out, a, b, length);
}

}  // namespace kestrava::transport
