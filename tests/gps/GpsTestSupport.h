/*
 * Test doubles and helpers for the GPS tests. The fake clock advances its own time on sleep, and
 * the scripted source records each open path and hands out queued reads. Two builders make
 * checksummed NMEA sentences and RMC sentences for a second of the day. A test instance with a
 * captured log lets tests wait for the logger and search what it wrote.
 */
#pragma once

#include "support/WaitUntil.h"
#include "gps/GpsClock.h"
#include "gps/NmeaByteSource.h"
#include "support/TestInstance.h"
#include "support/CapturedLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gpstest {

// A clock the test moves; sleeping advances it instead of waiting.
class FakeClock final : public kestrava::gps::GpsClock {
public:
    std::int64_t steadyNs() override { return ns.load(); }
    // Adds whole seconds of the steady time: ns 2.5e9 with utcBase 100 gives 102.
    std::int64_t utcSeconds() override { return utcBase + ns.load() / 1'000'000'000; }
    // Code that waits by sleeping runs at once, and 250 ms adds 250,000,000 ns.
    void sleepMs(int milliseconds) override { ns.fetch_add(std::int64_t{milliseconds} * 1'000'000); }
    // Truncates toward zero, so 1.5 gives 1,500,000,000 ns.
    void setSeconds(double s) { ns.store(static_cast<std::int64_t>(s * 1e9)); }

    std::atomic<std::int64_t> ns{0};
    std::int64_t utcBase = 0;
};

// Reads handed out as the test scripted them; nothing scripted reads as a time-out.
class ScriptedSource final : public kestrava::gps::NmeaByteSource {
public:
    struct Read {
        ReadResult::Status status = ReadResult::Data;
        std::string bytes;
        int error = 0;
    };

    // Every path is recorded, even failing ones, and the device counts as open only when openError
    // is 0.
    OpenResult open(const std::string& path, std::int32_t) override {
        opened.push_back(path);
        OpenResult r;
        r.error = openError;
        isOpenNow = openError == 0;
        return r;
    }
    void close() override { isOpenNow = false; }
    bool isOpen() const override { return isOpenNow; }
    ReadResult read(std::uint8_t* buffer, std::size_t capacity) override {
        ReadResult r;
        if (reads.empty()) return r;
        Read next = reads.front();
        reads.pop_front();
        r.status = next.status;
        r.error = next.error;
        // Scripted bytes beyond the capacity are dropped, not kept: 100 bytes into a 64-byte
        // buffer return 64 and lose 36.
        r.count = std::min(capacity, next.bytes.size());
        std::copy_n(next.bytes.begin(), r.count, buffer);
        return r;
    }

    int openError = 0;
    bool isOpenNow = false;
    std::vector<std::string> opened;
    std::deque<Read> reads;
};

// "$" + body + "*hh" with the right checksum.
inline std::string sentence(const std::string& body) {
    unsigned sum = 0;
    // The checksum XORs the body bytes: "AB" gives 0x41 ^ 0x42 = 0x03, so the tail is "*03\r\n".
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// An RMC sentence for a second of the day.
inline std::string rmc(std::int32_t second, const char* talker = "GP") {
    char body[96];
    // Splits the second of day into hhmmss: 3723 becomes 010203.
    std::snprintf(body, sizeof body, "%sRMC,%02d%02d%02d.00,A,4807.038,N,01131.000,E,0.0,0.0,110326,,,A", talker,
                  second / 3600, second / 60 % 60, second % 60);
    return sentence(body);
}

// An instance's engine pieces whose log is recorded.
struct LoggedGpsConfig {
    LoggedGpsConfig() {
        // The Debug level lets debug texts reach the sink, which is added before the logger is
        // enabled.
        sink->minLevel = kestrava::logging::Debug;
        config.log.logger.addSink(sink);
        config.log.logger.enable();
    }

    // Every text logged so far (waits for the logger thread to pass a marker).
    std::vector<std::string> logged() {
        // Each marker is numbered, so a marker from an earlier call cannot end this wait.
        const std::string marker = "--marker " + std::to_string(++markers) + "--";
        config.log.logger.log(1, kestrava::logging::Info, marker);
        std::vector<std::string> texts;
        const auto deadline = std::chrono::steady_clock::now() + kestrava::test::patience;
        for (;;) {
            texts = sink->texts();
            if (!texts.empty() && texts.back() == marker) break;
            // Past the deadline, whatever was captured is returned, even without the marker.
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::yield();
        }
        std::vector<std::string> result;
        for (const auto& t : texts) {
            // Markers from every earlier call are removed as well.
            if (t.rfind("--marker ", 0) == 0) continue;
            result.push_back(t);
        }
        return result;
    }
    std::size_t count(const std::string& part) {
        // Goes through logged(), so it also waits for a marker, and counts each text containing
        // `part` once.
        const auto texts = logged();
        return static_cast<std::size_t>(
            std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; }));
    }

    kestrava::test::TestInstance config{192000, 2040};
    std::shared_ptr<kestrava::test::CapturedLog> sink = std::make_shared<kestrava::test::CapturedLog>();

private:
    int markers = 0;
};

}  // namespace gpstest
