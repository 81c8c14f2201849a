#pragma once

// Most-significant-bit-first reading of one entropy stream; reading past the end of the data
// throws, so a damaged stream is refused rather than read out of bounds.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace kestrava::test::entropy {

class StreamBits {
public:
    StreamBits(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    unsigned bit() {
        if (position >= size * 8) throw std::out_of_range("stream ends early");
        const unsigned b = (data[position / 8] >> (7 - position % 8)) & 1u;
        ++position;
        return b;
    }
    std::uint64_t bits(int width) {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) value = (value << 1) | bit();
        return value;
    }
    // A stream ends with zero bits up to its last byte's end; anything else is not a stream.
    void endOfStream() {
        while (position % 8 != 0) {
            if (bit() != 0) throw std::out_of_range("padding bits are not zero");
        }
    }
    // Bytes from the stream's start through its last bit: the next stream starts there.
    std::size_t bytesUsed() const { return (position + 7) / 8; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

}  // namespace kestrava::test::entropy
