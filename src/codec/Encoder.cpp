/*
 * Codes each block's two main channels in parallel: the calling thread pre-filters and codes
 * channel 0 in place while a worker thread codes a copy of channel 1, and the two threads hand
 * over through workSemaphore and doneSemaphore. Once both are done, the third channel is coded on
 * the calling thread from both channels' step sizes, and codes and reconstructions are copied out
 * in plane layout. The running flag together with the semaphores' close() lets the destructor wake
 * and stop both sides.
 */
#include "codec/Encoder.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "platform/ThreadSetup.h"

#include <cstring>
#include <type_traits>

using kestrava::logging::InstanceLog;

namespace kestrava::codec {

template <class T, int N>
Encoder<T, N>::Encoder(InstanceLog* instanceLog, const kestrava::logging::EngineSettings& settings,
                       const EncoderKernels& kernels)
    : Codec<T, N>(instanceLog), kernels(kernels) {
    // Zeroed before the worker starts, so the worker never sees uninitialised buffers.
    std::memset(workerInput, 0, sizeof workerInput);
    std::memset(mainCodes, 0, sizeof mainCodes);
    std::memset(mainSteps, 0, sizeof mainSteps);
    std::memset(mainReconstruction, 0, sizeof mainReconstruction);
    kestrava::platform::ThreadOptions options;
    options.name = "KestravaEncWork";
    options.priority = settings.encoderPriority.load();
    options.affinityMask = settings.affinityMask.load();
    // The far end's decoder keeps subnormal results, so the worker must too.
    options.floatMode = kestrava::platform::FloatMode::GradualUnderflow;
    worker = kestrava::platform::startThread(std::move(options), [this] { workerThread(); });
}

template <class T, int N>
Encoder<T, N>::~Encoder() {
    // The flag is cleared before the semaphores close, so any thread woken by close() sees the
    // stop.
    running.store(false);
    workSemaphore.close();
    doneSemaphore.close();
    if (worker.joinable()) worker.join();
}

template <class T, int N>
bool Encoder<T, N>::ready() const {
    // A quantiser whose allocation failed leaves its handle empty, and codeMainChannel
    // dereferences both handles.
    return this->quantizers[0] != nullptr && this->quantizers[1] != nullptr && worker.joinable();
}

template <class T, int N>
void Encoder<T, N>::workerThread() {
    kestrava::logging::Logger& logger = this->instanceLog->logger;
    logger.log(1, kestrava::logging::Trace, "Starting encoder worker thread");
    while (running.load()) {
        workSemaphore.acquire(1);
        if (!running.load()) return;  // woken by the stop while idle: no closing line
        // blockLength and workerInput were written before the release that woke this thread.
        const std::uint32_t n = blockLength;
        workerEnergy = codeMainChannel(1, workerInput, n);
        doneSemaphore.release(1);
    }
    logger.log(1, kestrava::logging::Trace, "Encoder worker thread stopped");
}

template <class T, int N>
float Encoder<T, N>::codeMainChannel(int c, float* x, std::uint32_t n) {
    // If no quantiser exists for channel c, this must not run; encodeBlock checks ready() first.
    this->preFilters[c].process(x, n, *kernels.core);
    if constexpr (std::is_same_v<T, double>) {
        return kernels.codeMainDouble(this->predictors[c], state.histories[c], state.rateStates[c],
                                      *this->quantizers[c], x, n, mainCodes[c], mainSteps[c], mainReconstruction[c], *kernels.core);
    } else {
        return kernels.codeMainFloat(this->predictors[c], state.histories[c], state.rateStates[c],
                                     *this->quantizers[c], x, n, mainCodes[c], mainSteps[c], mainReconstruction[c], *kernels.core);
    }
}

template <class T, int N>
BlockResult Encoder<T, N>::encodeBlock(float* planes, std::int32_t* codePlanes, std::uint32_t n, float* energy,
                                       std::uint32_t* codeCount, float* reconstructionPlanes) {
    if (n > maxBlockLength || !ready()) return BlockResult::Refused;
    float* first = planes;
    float* second = planes + planeStride;
    float* third = planes + 2 * planeStride;
    if constexpr (std::is_same_v<T, float>) {
        // Averaging comes before the copy, so the worker codes the averaged second channel.
        if (state.monoMode) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const float average = 0.5f * (first[i] + second[i]);
                first[i] = average;
                second[i] = average;
            }
        }
    }
    // The worker pre-filters its own copy, so the caller's second plane is left as given.
    std::memcpy(workerInput, second, n * sizeof(float));
    blockLength = n;
    workSemaphore.release(1);
    const float firstEnergy = codeMainChannel(0, first, n);
    // Waits for the worker; after this, mainCodes[1], mainSteps[1] and workerEnergy are complete.
    doneSemaphore.acquire(1);
    // After close() has woken it, nothing from the worker is complete, so no output is written.
    if (!running.load()) return BlockResult::Refused;
    std::memcpy(codePlanes, mainCodes[0], n * sizeof(std::int32_t));
    std::memcpy(codePlanes + planeStride, mainCodes[1], n * sizeof(std::int32_t));
    std::int32_t* thirdCodes = codePlanes + 2 * planeStride;
    float* thirdReconstruction = nullptr;
    if (reconstructionPlanes != nullptr) {
        std::memcpy(reconstructionPlanes, mainReconstruction[0], n * sizeof(float));
        std::memcpy(reconstructionPlanes + planeStride, mainReconstruction[1], n * sizeof(float));
        thirdReconstruction = reconstructionPlanes + 2 * planeStride;
    }
    // The third channel's level class follows its own rate state, index 2.
    const LevelClass<T>& thirdTable = this->thirdQuantizer.levelClasses[state.rateStates[2].levelClass];
    std::uint32_t silent;
    if constexpr (std::is_same_v<T, double>) {
        // Runs after both main channels because it uses both rows of step sizes; without
        // reconstruction planes it gets a null output.
        silent = kernels.codeThirdDouble(this->thirdPredictor, state.histories[2], thirdTable, third, n, mainSteps[0],
                                         mainSteps[1], thirdCodes, thirdReconstruction, *kernels.core);
    } else {
        silent = kernels.codeThirdFloat(this->thirdPredictor, state.histories[2], thirdTable, third, n, mainSteps[0],
                                        mainSteps[1], thirdCodes, thirdReconstruction, *kernels.core);
    }
    *energy = firstEnergy + workerEnergy;
    *codeCount = 2 * n;
    return codedBlock(silent);
}

// Matches the extern template declarations in the header, so only these two generations exist.
template class Encoder<double, 0>;
template class Encoder<float, 4>;

}  // namespace kestrava::codec
