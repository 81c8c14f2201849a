/*
 * Tracks which addresses send packets and records audio loss as segments of packet positions,
 * reporting each change through virtual hooks. KestravaStatus keeps a fixed sender table and a
 * ring of segmentCount loss segments. beginSegment overwrites the oldest slot; addSilence,
 * markMissing and markRecovered then find the segment covering a position and update its counts.
 * The base hooks do nothing. StandaloneKestravaStatus overrides them to post or replace messages
 * in the InstanceLog's status ring, keyed so that a condition or segment updates its own message.
 * Its reports are skipped while log is null.
 */
#include "logging/KestravaStatus.h"

#include "logging/InstanceLog.h"
#include "platform/Clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace kestrava::logging {

// window gets the same rate and block length, and blockLength is kept for the segment arithmetic
// below.
KestravaStatus::KestravaStatus(InstanceLog* log_, std::int32_t sampleRate, std::int32_t blockLength_)
    : log(log_), blockLength(blockLength_), window(sampleRate, blockLength_) {}

std::int64_t KestravaStatus::steadyNow() const { return kestrava::platform::steadyNowNs(); }

namespace {

// Senders of different address families never match, and a family other than IPv4 or IPv6 never
// matches at all.
bool sameSender(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        // The port is not compared: an IPv4 sender that changes its port stays the same sender.
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        // Unlike IPv4, an IPv6 sender that changes its port, flow info or scope counts as a new
        // sender.
        return x.sin6_port == y.sin6_port && x.sin6_flowinfo == y.sin6_flowinfo &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 && x.sin6_scope_id == y.sin6_scope_id;
    }
    return false;
}

}  // namespace

std::string KestravaStatus::addressText(const sockaddr_storage& address) {
    // INET6_ADDRSTRLEN fits either textual form, so one buffer serves both families.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &a.sin_addr, text, sizeof text) != nullptr) return text;
        return "IP address invalid";
    }
    if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text) != nullptr) return text;
        return "IP address invalid";
    }
    return "IP Family invalid";
}

// Timestamps are steady-clock nanoseconds. A known sender is marked active and reported as back
// only if it had timed out. An unknown one takes a free slot. Then every active entry is checked
// for timeout.
void KestravaStatus::onPacketFrom(const sockaddr_storage& address, std::int32_t) {
    const std::int64_t now = steadyNow();
    SenderEntry* found = nullptr;
    for (SenderEntry& entry : senders) {
        if (sameSender(entry.address, address)) {
            found = &entry;
            break;
        }
    }
    if (found != nullptr) {
        if (!found->active) onSenderBack(addressText(found->address));
        found->active = true;
        found->lastSeen = now;
    } else {
        SenderEntry* chosen = nullptr;
        // A new sender takes the inactive entry seen longest ago, skipping entries stamped at or
        // after now. With no such entry the table is full and the sender is not recorded.
        for (SenderEntry& entry : senders) {
            if (entry.active || entry.lastSeen >= now) continue;
            if (chosen == nullptr || entry.lastSeen < chosen->lastSeen) chosen = &entry;
        }
        if (chosen == nullptr) {
            onSenderTableFull();
        } else {
            chosen->active = true;
            chosen->lastSeen = now;
            chosen->address = address;
            onSenderAdded(addressText(chosen->address));
        }
    }
    for (SenderEntry& entry : senders) {
        // Nanoseconds to seconds: an entry last seen 12.5e9 ns ago is 12.5 s old. The entry
        // updated above has age 0, so it cannot time out in the same call.
        if (entry.active && static_cast<double>(now - entry.lastSeen) / 1'000'000'000.0 > senderTimeoutSeconds) {
            onSenderTimedOut(addressText(entry.address));
            entry.active = false;
        }
    }
}

void KestravaStatus::onSequence(std::uint64_t, std::int32_t, bool, bool) {}
void KestravaStatus::checkReception(std::int64_t) {}
void KestravaStatus::onStreamBack(std::int64_t, std::int32_t) {}
void KestravaStatus::onVersionMismatch(std::int32_t) {}
void KestravaStatus::onStreamSwitch() {}
void KestravaStatus::onOutputOverflow() {}
void KestravaStatus::onBufferReset(float, float) {}
void KestravaStatus::onLatePackets(float) {}
void KestravaStatus::onAudioLoss(const LossSegment&) {}
void KestravaStatus::onSenderAdded(const std::string&) {}
void KestravaStatus::onSenderTimedOut(const std::string&) {}
void KestravaStatus::onSenderBack(const std::string&) {}
void KestravaStatus::onSenderTableFull() {}
// The flag is copied into each new segment and marks any segment updated while it is raised.
void KestravaStatus::setSegmentFlag(bool flag) { cpuLoadHigh = flag; }
void KestravaStatus::onInputLevel(bool levelOff, float) { inputLevelOff = levelOff; }

void KestravaStatus::storeTiming(const GpsSyncStatus& status) {
    // The block goes to the log, where the status page reads it; with no log it is dropped.
    if (log != nullptr) log->storeGpsStatus(status);
}

bool KestravaStatus::segmentCovers(const LossSegment& s, std::uint64_t position) const {
    if (!s.used()) return false;
    // A segment may wrap past the top of the position range. Start 4294966000 with end 1000 covers
    // 4294966500 and 500, but not 5000.
    if (s.start <= s.end) return position >= s.start && position <= s.end;
    return position >= s.start || position <= s.end;
}

void KestravaStatus::beginSegment(std::uint64_t start, std::uint64_t end) {
    // The write index walks the ring, so a new segment overwrites the oldest slot. number keeps
    // counting, so old and new segments never share a message key.
    LossSegment& s = segments[segmentWriteIndex];
    segmentWriteIndex = (segmentWriteIndex + 1) % segmentCount;
    s.start = start;
    s.end = end;
    s.number = segmentCount_++;
    s.late = 0;
    s.recoveredLate = 0;
    s.missing = 0;
    s.silenceMs = 0.0f;
    s.cpuLoadHigh = cpuLoadHigh;
    // Reported at once, so the segment's message appears before any count changes.
    onAudioLoss(s);
}

void KestravaStatus::addSilence(float ms, std::uint64_t position, std::int32_t) {
    const std::uint32_t blockLength = log != nullptr ? static_cast<std::uint32_t>(this->blockLength) : 0;
    for (int k = 0; k < segmentCount; ++k) {
        LossSegment& s = segmentInSearchOrder(k);
        if (!s.used()) continue;
        // Silence may fall up to blockLength plus 3071 positions after a segment's end, computed
        // in 32 bits. End 1000 with blockLength 2040 gives 6111, while end 4294967000 wraps to
        // 4815, so the wrap-around test applies. With no log the allowance is 3071 alone.
        const std::uint64_t b = static_cast<std::uint32_t>(blockLength + static_cast<std::uint32_t>(s.end) + 3071u);
        const bool inside = s.start <= b ? (position >= s.start && position <= b) : (position >= s.start || position <= b);
        if (inside) {
            s.silenceMs += ms;
            onAudioLoss(s);
            return;
        }
    }
    // Silence near no segment is reported as late packets on its own.
    onLatePackets(ms);
}

void KestravaStatus::markMissing(std::uint64_t first, std::uint64_t after) {
    const std::int64_t blockLength = log != nullptr ? this->blockLength : 0;
    if (blockLength <= 0) return;
    // The gap is taken in 32 bits and counted in whole blocks: first 0, after 6120 and blockLength
    // 2040 give n 3. A gap below one block marks nothing.
    const std::int64_t n = static_cast<std::int64_t>(static_cast<std::uint32_t>(after - first)) / blockLength;
    if (n <= 0) return;
    // p is first plus the n blocks, 6120 in that example. Each segment covering p gains one
    // missing packet per pass, n in all, with a report after each.
    const std::uint64_t p = static_cast<std::uint32_t>(first) + static_cast<std::uint64_t>(n * blockLength);
    for (std::int64_t i = 0; i < n; ++i) {
        for (int k = 0; k < segmentCount; ++k) {
            LossSegment& s = segmentInSearchOrder(k);
            if (!segmentCovers(s, p)) continue;
            ++s.missing;
            if (cpuLoadHigh) s.cpuLoadHigh = true;
            onAudioLoss(s);
        }
    }
}

void KestravaStatus::markRecovered(std::uint64_t position, std::int32_t, bool recovered) {
    // Only the first covering segment in search order changes: one missing packet becomes late, or
    // recovered-but-late when recovered is set.
    for (int k = 0; k < segmentCount; ++k) {
        LossSegment& s = segmentInSearchOrder(k);
        if (!segmentCovers(s, position)) continue;
        --s.missing;
        if (recovered) {
            ++s.recoveredLate;
        } else {
            ++s.late;
        }
        if (cpuLoadHigh) s.cpuLoadHigh = true;
        onAudioLoss(s);
        return;
    }
}

// ---- the stand-alone form ----

void StandaloneKestravaStatus::onSequence(std::uint64_t position, std::int32_t, bool firstFlag, bool secondFlag) {
    // Positions reach the packet window only while a log is attached.
    if (log != nullptr) window.enter(position, firstFlag, secondFlag);
}

void StandaloneKestravaStatus::checkReception(std::int64_t seconds) {
    if (log == nullptr) return;
    // State 2 marks reception as lost; onStreamBack sets it to 1.
    window.receptionState = 2;
    auto& ring = log->statusMessages;
    // Under a minute the time is shown in seconds; 75 seconds show as 1m15s.
    if (seconds < 60) {
        ring.replaceTimedStatusMessage(StatusKey::ReceptionLost, StatusNotice, StatusKey::ReceptionLost,
                                       "Receiving no Kestrava packets since {}s", seconds);
    } else {
        ring.replaceTimedStatusMessage(StatusKey::ReceptionLost, StatusNotice, StatusKey::ReceptionLost,
                                       "Receiving no Kestrava packets since {}m{:02}s",
                                       static_cast<std::int32_t>(seconds / 60), seconds % 60);
    }
}

void StandaloneKestravaStatus::onStreamBack(std::int64_t seconds, std::int32_t undecodable) {
    if (log == nullptr) return;
    // The message is written under ReceptionLost but given the StreamBack key. Here seconds are
    // not padded, so 65 seconds show as 1m5s.
    window.receptionState = 1;
    auto& ring = log->statusMessages;
    if (seconds < 60) {
        ring.replaceTimedStatusMessage(
            StatusKey::ReceptionLost, StatusNotice, StatusKey::StreamBack,
            "Received no Kestrava packets during {}s - Stream is back (received {} undecodable packets in the meantime)",
            seconds, undecodable);
    } else {
        ring.replaceTimedStatusMessage(StatusKey::ReceptionLost, StatusNotice, StatusKey::StreamBack,
                                       "Received no Kestrava packets during {}m{}s - Stream is back (received {} "
                                       "undecodable packets in the meantime)",
                                       static_cast<std::int32_t>(seconds / 60), seconds % 60, undecodable);
    }
}

void StandaloneKestravaStatus::onVersionMismatch(std::int32_t version) {
    if (log == nullptr) return;
    // The shown version is one above the packet's value: a value of 2 shows as 3.
    log->statusMessages.replaceTimedStatusMessage(
        StatusKey::VersionMismatch, StatusError, StatusKey::VersionMismatch,
        "Packet received is from a different version of Kestrava! Packet version is {}. Cannot decode.", version + 1);
}

void StandaloneKestravaStatus::onStreamSwitch() {
    if (log != nullptr) log->statusMessages.postStatusText(StatusInfo, "Switching to another stream");
    // Set even without a log. The next loss report with neither missing nor late packets is then
    // dropped.
    streamSwitched = true;
}

void StandaloneKestravaStatus::onOutputOverflow() {
    if (log != nullptr) log->statusMessages.postStatusText(StatusWarning, "MPX Output buffer full, overwriting samples");
}

void StandaloneKestravaStatus::onBufferReset(float fillMs, float fullScaleMs) {
    if (log == nullptr) return;
    // Fill as a share of full scale: 150 ms of 300 ms shows as 50.00%.
    const float percent = fillMs / fullScaleMs * 100.0f;
    log->statusMessages.postTimedStatusMessage(StatusNotice, StatusKey::None,
                                                  "Buffer out of range ({:.2f}% / {:.0f}ms full) - resetting",
                                                  static_cast<double>(percent), static_cast<double>(fillMs));
}

void StandaloneKestravaStatus::onLatePackets(float ms) {
    if (log == nullptr) return;
    const float seconds = ms / 1000.0f;
    log->statusMessages.postTimedStatusMessage(StatusNotice, StatusKey::None,
                                                  "Audio loss\nPackets arrived too late\n{:.3f} Seconds of silence",
                                                  static_cast<double>(seconds));
}

void StandaloneKestravaStatus::onAudioLoss(const LossSegment& segment) {
    // The flag is cleared before the log check, so the first loss report after a switch consumes
    // it even with no log.
    if (streamSwitched) {
        streamSwitched = false;
        if (segment.missing == 0 && segment.late == 0) return;
    }
    if (log == nullptr) return;
    // snprintf cuts the text to 254 characters plus the terminator.
    char text[255];
    const char* suffix = segment.cpuLoadHigh ? "\nCPU load possibly too high" : "";
    const double silence = static_cast<double>(segment.silenceMs / 1000.0f);
    const auto start = static_cast<unsigned long long>(segment.start);
    const auto end = static_cast<unsigned long long>(segment.end);
    if (segment.recoveredLate == 0) {
        std::snprintf(text, sizeof text,
                      "Audio loss\n%d Packets missing / %d Packets too late\nPlayed %.3f seconds of silence\n%llu - %llu%s",
                      segment.missing, segment.late, silence, start, end, suffix);
    } else {
        std::snprintf(text, sizeof text,
                      "Audio loss\n%d Packets missing / %d Packets too late / %d Recovered but too late\nPlayed %.3f "
                      "seconds of silence\n%llu - %llu %s",
                      segment.missing, segment.late, segment.recoveredLate, silence, start, end, suffix);
    }
    // The key comes from the segment number, so each update of a segment replaces that segment's
    // own message instead of adding one.
    const std::int32_t key = StatusKey::lossSegment(segment.number);
    log->statusMessages.replaceStatusText(key, StatusNotice, key, text);
}

void StandaloneKestravaStatus::onInputLevel(bool levelOff, float measured) {
    if (log == nullptr) return;
    auto& ring = log->statusMessages;
    const double percent = static_cast<double>(measured * 100.0f);
    // measured is a fraction of full scale. 1.25 reads as too high, decrease by 25.00%; 0.8 as too
    // low, increase by 20.00%. Without levelOff the level is reported as OK at Info level.
    if (levelOff && measured >= 1.0f) {
        ring.replaceTimedStatusMessage(StatusKey::InputLevel, StatusNotice, StatusKey::InputLevel,
                                       "Input level too high! Measured {:.2f}%, decrease input gain with {:.2f}%.",
                                       percent, static_cast<double>((measured - 1.0f) * 100.0f));
    } else if (levelOff) {
        ring.replaceTimedStatusMessage(StatusKey::InputLevel, StatusNotice, StatusKey::InputLevel,
                                       "Input level too low! Measured {:.2f}%, increase input gain with {:.2f}%.",
                                       percent, static_cast<double>((1.0f - measured) * 100.0f));
    } else {
        ring.replaceTimedStatusMessage(StatusKey::InputLevel, StatusInfo, StatusKey::InputLevel,
                                       "Input level is now OK. Measured {:.2f}%", percent);
    }
}

}  // namespace kestrava::logging
