#pragma once

namespace kestrava::codec {

// What an encoder's encodeBlock() did with a block.
enum class BlockResult {
    Coded,        // codes written; the third channel has a code other than 0
    ThirdSilent,  // codes written; every third-channel code is 0, so the frame leaves that stream out
    Refused,      // nothing written: the encoder is stopped or not ready, or the block is too long
};

// The kernels' answer for the third channel: nonzero when every code was 0.
constexpr BlockResult codedBlock(unsigned thirdSilent) {
    return thirdSilent != 0 ? BlockResult::ThirdSilent : BlockResult::Coded;
}

}  // namespace kestrava::codec
