// Device list and selection: the queries of PortaudioWrapper that decide which devices are
// offered and used as sound cards. No state survives a call; every call asks the library afresh.
#include "audio/soundcard/PortaudioWrapper.h"

#include "logging/Logger.h"

#include <fmt/format.h>

#include <cstring>


namespace kestrava::audio::soundcard {

namespace {

// One mono channel of 32-bit floats, with zero suggested latency and no host-specific info.
// checkDevice probes a device with these as the input side, the output side, or each in turn.
PaStreamParameters probeParameters(PaDeviceIndex device) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = 1;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = 0.0;
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
}

}  // namespace

// A null device or host API name becomes an empty string, so the key is always well formed. Name
// "A" on host API "B" gives "A (B)", and a nameless device on "B" gives " (B)".
std::string PortaudioWrapper::deviceKey(const PaDeviceInfo& info, const PaHostApiInfo& hostApi) {
    return fmt::format("{} ({})", info.name != nullptr ? info.name : "", hostApi.name != nullptr ? hostApi.name : "");
}

// Only paFormatIsSupported counts as a pass. Every error code from isFormatSupported reads as
// unsupported.
bool PortaudioWrapper::probe(const PaStreamParameters* input, const PaStreamParameters* output, double rate) {
    return isFormatSupported(input, output, rate) == paFormatIsSupported;
}

// Direction 1 is input and 0 is output; any other value accepts a device that passes either probe.
// When listDevices passes info and hostApi in, the two lookups are skipped here.
bool PortaudioWrapper::checkDevice(kestrava::logging::Logger& logger, std::int32_t sampleRate, std::int32_t direction,
                                   PaDeviceIndex device, const PaDeviceInfo* info, const PaHostApiInfo* hostApi) {
    if (info == nullptr) info = getDeviceInfo(device);
    if (info == nullptr) {
        logger.log(1, kestrava::logging::Warning, "Unknown audio device {:d}", device);
        return false;
    }
    if (hostApi == nullptr) hostApi = getHostApiInfo(info->hostApi);
    if (hostApi == nullptr) {
        logger.log(1, kestrava::logging::Warning, "Unknown host api {} for device {}", info->hostApi, device);
        return false;
    }
    const PaStreamParameters parameters = probeParameters(device);
    const double rate = static_cast<double>(sampleRate);
    // A passing probe is not enough: the device must also report at least one channel in the asked
    // direction.
    if (direction == 1) return probe(&parameters, nullptr, rate) && info->maxInputChannels != 0;
    if (direction == 0) return probe(nullptr, &parameters, rate) && info->maxOutputChannels != 0;
    // Both probes run before the results are combined, and channel counts are not checked for this
    // direction.
    const bool input = probe(&parameters, nullptr, rate);
    const bool output = probe(nullptr, &parameters, rate);
    return input || output;
}

// Walks indexes 0..count-1. Devices whose info or host API lookup fails are logged and left out,
// and so are devices that fail checkDevice.
std::vector<SoundcardEntry> PortaudioWrapper::listDevices(kestrava::logging::Logger& logger, std::int32_t sampleRate,
                                                          std::int32_t direction) {
    std::vector<SoundcardEntry> list;
    const PaDeviceIndex count = getDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = getDeviceInfo(i);
        if (info == nullptr) {
            logger.log(1, kestrava::logging::Warning, "Unknown audio device {:d}", i);
            continue;
        }
        const PaHostApiInfo* hostApi = getHostApiInfo(info->hostApi);
        if (hostApi == nullptr) {
            logger.log(1, kestrava::logging::Warning, "Unknown host api {} for device {}", info->hostApi, i);
            continue;
        }
        if (!checkDevice(logger, sampleRate, direction, i, info, hostApi)) continue;
        // Entries are only made for input (1) or output (0) lists; any other direction passes
        // checkDevice but adds nothing.
        if (direction != 1 && direction != 0) continue;
        SoundcardEntry entry;
        entry.deviceIndex = i;
        // The key serves as both the name and the display name, so findDeviceByKey can find this
        // entry again.
        entry.name = deviceKey(*info, *hostApi);
        entry.displayName = entry.name;
        list.push_back(std::move(entry));
    }
    return list;
}

// The library's default input wins when it passes the input check. Each getDefaultInputDevice call
// is a separate wrapper round trip. Otherwise the lowest-numbered passing device is returned, and
// -1 when none passes.
PaDeviceIndex PortaudioWrapper::findDefaultInputDevice(kestrava::logging::Logger& logger, std::int32_t sampleRate) {
    if (checkDevice(logger, sampleRate, 1, getDefaultInputDevice())) return getDefaultInputDevice();
    const PaDeviceIndex count = getDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        if (checkDevice(logger, sampleRate, 1, i)) return i;
    }
    return -1;
}

// The first device whose name exactly equals the fixed string wins. A count of zero or below runs
// no iteration and gives -1.
PaDeviceIndex PortaudioWrapper::findDeviceByName() {
    const PaDeviceIndex count = getDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = getDeviceInfo(i);
        if (info != nullptr && info->name != nullptr && std::strcmp(info->name, "snd_rpi_wsp") == 0) return i;
    }
    return -1;
}

// Devices whose info or host API lookup fails are skipped rather than ending the search. The
// comparison builds each key with deviceKey, just as listDevices does.
PaDeviceIndex PortaudioWrapper::findDeviceByKey(const std::string& key) {
    const PaDeviceIndex count = getDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = getDeviceInfo(i);
        if (info == nullptr) continue;
        const PaHostApiInfo* hostApi = getHostApiInfo(info->hostApi);
        if (hostApi != nullptr && deviceKey(*info, *hostApi) == key) return i;
    }
    return -1;
}

}  // namespace kestrava::audio::soundcard
