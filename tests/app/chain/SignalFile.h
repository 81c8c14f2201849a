#pragma once

#include <string>
#include <vector>

namespace kestrava::test {

// The fake sound card's file input: one 32-bit float per record, played in a loop.
void writeSignalFile(const std::string& path, const std::vector<float>& samples);

// One second at 192 kHz of the composite test signal (pilot, stereo tone, RDS).
std::vector<float> compositeTestSecond();

}  // namespace kestrava::test
