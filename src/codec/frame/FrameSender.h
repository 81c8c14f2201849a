#pragma once

#include <cstdint>

namespace kestrava::codec::frame {

// The transport sender as the encode step sees it: one coded frame in, one transport packet out.
// The transport sender implements it (or an adapter around it); tests record the calls.
class FrameSender {
public:
    // What the encode step decides for the transport header of one frame; the sender adds the
    // stream position. The same fields as the transport's header record, which this layer
    // does not see.
    struct Fields {
        std::int32_t version = 3;
        bool resetBlock = false;  // the frame starts with a reset packet
        bool differenceCoding = false;
        bool thirdChannelSilent = false;
        bool sourceFlag = false;
        bool stamped = false;        // gpsOffset and gpsSecond hold a time stamp
        float gpsOffset = 0.0f;      // samples at 192,000 per second
        std::int32_t gpsSecond = 0;  // second of day
        float level = 1.0f;          // peak of the block, 1.0 full scale
        std::uint32_t sampleCount = 0;
    };

    virtual ~FrameSender() = default;
    // Puts the transport header in front of `frame` and queues the packet. Returns the packet
    // length (header plus frame), or 0 when the packet was not sent (too long, refused); the
    // sender has logged why. Called on the encoder feed thread only.
    virtual std::uint32_t sendFrame(const std::uint8_t* frame, std::uint32_t frameLength, const Fields& fields) = 0;
};

}  // namespace kestrava::codec::frame
