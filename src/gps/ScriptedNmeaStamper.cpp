/*
 * Drives a GpsTimeSync without threads: each block advances a sample count, which becomes virtual
 * nanoseconds at the nominal rate. Every scripted or synthetic NMEA read whose arrival has passed
 * is fed to the reader, and then the virtual clock is set and the block is stamped.
 */
#include "gps/ScriptedNmeaStamper.h"


namespace kestrava::gps {

// No byte source and no reader thread; bytes reach the reader only through feed().
ScriptedNmeaStamper::ScriptedNmeaStamper(kestrava::logging::InstanceLog& log,
                                         const kestrava::logging::EngineSettings& settings_, std::uint32_t inputRate,
                                         NmeaScript script)
    : rate(inputRate), script(std::move(script)), sync(log, settings_, clock, nullptr, false) {}

ScriptedNmeaStamper::ScriptedNmeaStamper(kestrava::logging::InstanceLog& log,
                                         const kestrava::logging::EngineSettings& settings_, std::uint32_t inputRate,
                                         SyntheticNmea synthetic)
    : rate(inputRate), synthetic(synthetic), sync(log, settings_, clock, nullptr, false) {}

// Synthetic reads never run out; a script ends after its last read.
bool ScriptedNmeaStamper::nextRead(NmeaRead& out) {
    if (synthetic) {
        out = synthetic->read(nextSynthetic);
        return true;
    }
    if (nextScripted >= script.reads.size()) return false;
    out = script.reads[nextScripted];
    return true;
}

bool ScriptedNmeaStamper::process(std::uint32_t count, double, float& offset, std::int32_t& second) {
    samples += count;
    // The 128-bit product keeps samples times 1e9 from overflowing int64, which plain arithmetic
    // would do after about 53 hours at 48 kHz.
    const auto now = rate == 0 ? std::int64_t{0}
                              : static_cast<std::int64_t>(static_cast<__int128>(samples) * 1'000'000'000 / rate);
    NmeaRead read;
    // A read not yet due stays for a later block; the index moves only after a read is fed.
    while (nextRead(read) && read.arrivalNs <= now) {
        sync.reader().feed(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size(), read.arrivalNs);
        if (synthetic) {
            ++nextSynthetic;
        } else {
            ++nextScripted;
        }
    }
    clock.ns = now;
    return sync.process(count, static_cast<double>(rate), offset, second);
}

}  // namespace kestrava::gps
