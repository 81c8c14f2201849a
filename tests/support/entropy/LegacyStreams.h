#pragma once

// Test-side reading of the version-0 streams, written from the stream format alone (it shares
// no code with the encoder): the 16-count histogram header, the code built from it, the escapes
// with their raw magnitudes, and the run codes of the third-channel stream.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrava::test::entropy {

struct DecodedStream {
    std::vector<std::int32_t> values;
    std::size_t bytes = 0;  // length of the stream; the next one begins behind it
};

// r: largest magnitude with a code of its own; escapeWidth: raw bits after an escape.
// Throws std::out_of_range when the stream runs past `size` bytes or cannot be read.
DecodedStream decodeLegacyStream(const std::uint8_t* data, std::size_t size, std::size_t count, int r,
                                 int escapeWidth, bool thirdChannel);

// The code the header counts describe, symbol -> code as a string of 0 and 1, for checking.
std::map<std::int32_t, std::string> legacyCodes(const std::vector<int>& counts, int r);

}  // namespace kestrava::test::entropy
