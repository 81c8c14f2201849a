/*
 * Writes samples as a raw float file and produces one second of the composite test signal at
 * 192000 samples per second.
 */
#include "SignalFile.h"

#include "audio/soundcard/CompositeTestSignal.h"

#include <fstream>

namespace kestrava::test {

void writeSignalFile(const std::string& path, const std::vector<float>& samples) {
    // The samples are written as raw native-order floats, four bytes each, with no header. A
    // stream that fails to open writes nothing and reports nothing.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
}

std::vector<float> compositeTestSecond() {
    kestrava::audio::soundcard::CompositeTestSignal generator(192000);
    std::vector<float> samples(192000);
    generator.generate(samples.data(), samples.size());
    return samples;
}

}  // namespace kestrava::test
