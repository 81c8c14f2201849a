// EncoderInstance::applySettings: carries changed settings into the running engine.
#include "app/EncoderInstance.h"

#include "app/InstanceContext.h"
#include "codec/BitRateRange.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace kestrava::app {

using kestrava::logging::EngineSettings;

namespace {

using kestrava::settings::EncoderSettings;

// A float counts as changed when it differs or either side is not a number.
bool differs(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

template <std::size_t N>
bool textDiffers(const std::array<char, N>& applied, const std::array<char, N>& live) {
    return std::strncmp(applied.data(), live.data(), N - 1) != 0;
}

template <std::size_t N>
void copyText(std::array<char, N>& to, const std::array<char, N>& from) {
    const std::size_t n = strnlen(from.data(), N - 1);
    std::memcpy(to.data(), from.data(), n);
    to[n] = '\0';
}

// What a change of a setting asks of the engine besides taking the new value: a reset packet in
// the next block, a new synchronisation with the GPS time.
enum Follow : std::uint8_t { valueOnly = 0, reset = 1, resync = 2 };

// A setting that goes unchanged from the live settings into its applied copy and the engine.
template <class T>
struct CarriedField {
    T EncoderSettings::*live;
    T AppliedSettings::*applied;
    std::atomic<T> EngineSettings::*engine;
    std::uint8_t follow;
};

constexpr CarriedField<std::int32_t> carriedWholeNumbers[] = {
    {&EncoderSettings::vbrNoiseLevel, &AppliedSettings::vbrNoiseLevel, &EngineSettings::vbrNoiseLevel, valueOnly},
    {&EncoderSettings::vbrMaxBitrate, &AppliedSettings::vbrMaxBitrate, &EngineSettings::vbrMaxBitrate, valueOnly},
    {&EncoderSettings::gpsDevice, &AppliedSettings::gpsDevice, &EngineSettings::gpsDevice, reset | resync},
    {&EncoderSettings::gpsBaudRate, &AppliedSettings::gpsBaudRate, &EngineSettings::gpsBaudRate, reset | resync},
};
constexpr CarriedField<bool> carriedSwitches[] = {
    {&EncoderSettings::tiltOn, &AppliedSettings::tiltOn, &EngineSettings::tiltEnabled, valueOnly},
    {&EncoderSettings::gpsOn, &AppliedSettings::gpsOn, &EngineSettings::gpsTimeEncoding, reset | resync},
};
constexpr CarriedField<float> carriedFractions[] = {
    {&EncoderSettings::tiltRc, &AppliedSettings::tiltRc, &EngineSettings::tiltRc, valueOnly},
    {&EncoderSettings::inputGain, &AppliedSettings::inputGain, &EngineSettings::inputGain, valueOnly},
    {&EncoderSettings::keyframeInterval, &AppliedSettings::keyframeInterval, &EngineSettings::resetInterval,
     valueOnly},
    {&EncoderSettings::gpsUsbDelay, &AppliedSettings::gpsUsbDelay, &EngineSettings::gpsUsbDelay, valueOnly},
    {&EncoderSettings::gpsClockOffset, &AppliedSettings::gpsClockOffset, &EngineSettings::gpsClockOffset, valueOnly},
};

bool differs(std::int32_t a, std::int32_t b) { return a != b; }
bool differs(bool a, bool b) { return a != b; }

// Carries each field whose live value differs from its applied copy; returns what the changes ask for.
template <class T, std::size_t N>
std::uint8_t carry(const CarriedField<T> (&fields)[N], const EncoderSettings& s, AppliedSettings& a,
                   EngineSettings& e) {
    std::uint8_t follow = valueOnly;
    for (const CarriedField<T>& f : fields) {
        if (!differs(s.*f.live, a.*f.applied)) continue;
        a.*f.applied = s.*f.live;
        (e.*f.engine).store(s.*f.live);
        follow |= f.follow;
    }
    return follow;
}

std::int32_t saturate32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool EncoderInstance::refuseOnce(bool bad, std::int64_t value, std::int64_t& lastRefused, const char* what) {
    if (!bad) {
        lastRefused = INT64_MIN;
        return false;
    }
    if (value != lastRefused) {
        config.log.logger.log(1, kestrava::logging::Error, "Setting refused: {} {} is not supported", what, value);
        lastRefused = value;
    }
    return true;
}

void EncoderInstance::noticeRateNotOffered(std::int32_t version, std::int32_t kbps, bool plus) {
    // The codec sends what its rate control makes of the rate, and the row keeps the user's
    // choice; the user is told once per choice which rate goes out.
    std::string notice;
    if (kbps > 0) {
        if (const std::string refusal = kestrava::codec::bitRateRefusal(version, kbps, plus); !refusal.empty()) {
            notice = "Bit rate: " + refusal + "; " + std::to_string(kestrava::codec::sentBitRate(version, kbps, plus)) +
                     " kbit/s is sent";
        }
    }
    if (notice == lastRateNotice) return;
    lastRateNotice = notice;
    if (notice.empty()) return;
    config.log.logger.log(1, kestrava::logging::Warning, "{}", notice);
    config.log.statusMessages.postStatusText(kestrava::logging::StatusWarning, notice);
}

void EncoderInstance::applySettings() {
    std::lock_guard lock(applyMutex);
    const EncoderSettings& s = settings;
    AppliedSettings& a = appliedCopy;
    EngineSettings& e = config.engine;

    // Codec version and bit rate: values the coder has no tables for never reach the engine.
    if (!refuseOnce(s.codecVersion < 0 || s.codecVersion > 3, s.codecVersion, lastRefusedCodecVersion,
                    "codec version") &&
        s.codecVersion != a.codecVersion) {
        a.codecVersion = s.codecVersion;
        e.codecVersion = s.codecVersion;
    }
    const bool plus = a.codecVersion >= 3 && settings.plusMode;
    const std::int32_t rate = plus ? s.bitratePlus : (a.codecVersion == 0 ? s.bitrateVersion0 : s.bitrate);
    if (!refuseOnce(rate < 0, rate, lastRefusedBitrate, "bit rate") && rate != a.bitrate) {
        a.bitrate = rate;
        e.bitrate = rate;
    }
    if (plus != a.plusMode) {
        a.plusMode = plus;
        e.plusMode = plus;
    }
    noticeRateNotOffered(a.codecVersion, a.bitrate, plus);
    const bool vbr = plus && s.variableBitrate;
    if (vbr != a.variableBitrate) {
        a.variableBitrate = vbr;
        e.variableBitrate = vbr;
    }
    // The settings that go over as they stand, from the tables above.
    const std::uint8_t follow = carry(carriedWholeNumbers, s, a, e) | carry(carriedSwitches, s, a, e) |
                                carry(carriedFractions, s, a, e);
    bool resetNeeded = (follow & reset) != 0;
    bool gpsResync = (follow & resync) != 0;

    const bool active = s.encoderOn && a.bitrate > 0;

    for (int row = 0; row < EncoderSettings::destinationCount; ++row) applyDestination(row, active);

    if (s.inputDevice != a.inputDevice) {
        a.inputDevice = s.inputDevice;
        resetNeeded = true;
        controller->setSoundcard(s.inputDevice);
        gpsResync = true;
    }
    if (s.sampleRate != a.sampleRate) {
        rawInputHistory->setSampleRate(static_cast<float>(s.sampleRate));
        inputHistory->setSampleRate(static_cast<float>(s.sampleRate));
        a.sampleRate = s.sampleRate;
        config.values.inputSampleRate = s.sampleRate;
        gpsResync = true;
        resetNeeded = true;
    }

    // Error correction: a group size or overhead of 0 or less switches it off; a code longer
    // than 256 packets does not exist and is refused.
    std::int32_t k = s.fecGroupSize;
    std::int32_t m = s.fecOverhead;
    if (k <= 0 || m <= 0) k = m = 0;
    if (!refuseOnce(std::int64_t{k} + m > 256, std::int64_t{k} + m, lastRefusedFec, "error correction size")) {
        if (k != a.fecGroupSize) {
            a.fecGroupSize = k;
            e.redundancyDelay = k;
        }
        if (m != a.fecOverhead) {
            a.fecOverhead = m;
            e.redundancyOverhead = m;
        }
    }

    // The total rate with the recovery packets, rounded up to whole kbit/s; 64-bit so that
    // large rates and groups cannot overflow.
    std::int64_t w = std::int64_t{std::max(a.bitrate, 0)} * 1000;
    if (a.fecOverhead >= 1 && a.fecGroupSize >= 1) w = w * (a.fecOverhead + a.fecGroupSize) / a.fecGroupSize;
    settings.totalBitrate = saturate32((w + 999) / 1000);
    const std::int32_t limit = saturate32((std::int64_t{s.totalBitrate} + s.rateLimitMargin) * 1000);
    if (limit != a.rateLimit) {
        a.rateLimit = limit;
        e.rateLimit = limit;
    }

    settings.streamKeyPresent =
        !e.getText(EngineSettings::TextStreamKey1).empty() || !e.getText(EngineSettings::TextStreamKey2).empty();
    const bool protection = s.streamProtection && s.streamKeyPresent;
    if (protection != a.streamProtection) {
        a.streamProtection = protection;
        e.streamProtection = protection;
    }

    if (std::strncmp(s.gpsDeviceName, a.gpsDeviceName, EncoderSettings::deviceNameSize - 1) != 0) {
        const std::size_t n = strnlen(s.gpsDeviceName, EncoderSettings::deviceNameSize - 1);
        std::memcpy(a.gpsDeviceName, s.gpsDeviceName, n);
        a.gpsDeviceName[n] = '\0';
        e.setText(EngineSettings::TextNmeaDevice, a.gpsDeviceName);
        gpsResync = true;
        resetNeeded = true;
    }
    if (resetNeeded) e.resetRequested = true;
    if (gpsResync) e.gpsResyncRequested = true;

    if (active != a.active) {
        a.active = active;
        if (active) {
            const auto open = std::count(a.destinationOn.begin(), a.destinationOn.end(), true);
            config.log.logger.log(1, kestrava::logging::Info, "Encoder on: codec version {}, {} kbit/s, {} destination(s)",
                              a.codecVersion, a.bitrate, open);
        } else {
            config.log.logger.log(1, kestrava::logging::Info, "Encoder off");
        }
        controller->postState(active);
        // Off: the next call pushes every setting anew.
        if (!active) a.reset();
    }
}

void EncoderInstance::applyDestination(int row, bool active) {
    const EncoderSettings& s = settings;
    AppliedSettings& a = appliedCopy;
    const bool open = a.destinationOn[row];
    bool changed;
    if (active) {
        changed = open != s.destinationOn[row] ||
                  (open && (textDiffers(a.destinationHost[row], s.destinationHost[row]) ||
                            textDiffers(a.destinationInterface[row], s.destinationInterface[row]) ||
                            a.destinationPort[row] != s.destinationPort[row]));
    } else {
        changed = open;
    }
    if (!changed) return;

    if (a.destinationId[row] >= 0) {
        if (!controller->sender()->queueErase(a.destinationId[row])) {
            // The row stays as it is, so the next call tries the erase again.
            return;
        }
        a.destinationId[row] = AppliedSettings::eraseRequested;
    }
    a.destinationOn[row] = active && s.destinationOn[row];
    if (!a.destinationOn[row]) return;

    copyText(a.destinationHost[row], s.destinationHost[row]);
    copyText(a.destinationInterface[row], s.destinationInterface[row]);
    a.destinationPort[row] = s.destinationPort[row];
    const std::int32_t id = controller->sender()->queueOpen(a.destinationHost[row].data(),
                                                            std::to_string(a.destinationPort[row]),
                                                            a.destinationInterface[row].data(), true, row + 1);
    if (id < 0) {
        // Not open: the next call sees the row as changed and tries again.
        a.destinationOn[row] = false;
        a.destinationId[row] = AppliedSettings::noDestination;
        return;
    }
    a.destinationId[row] = id;
}

}  // namespace kestrava::app
