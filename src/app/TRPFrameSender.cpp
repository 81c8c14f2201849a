/*
 * Copies the encode step's frame fields one by one into the transport's header type, then hands
 * the frame and that header to the transport sender.
 */
#include "app/TRPFrameSender.h"

#include "transport/TRPSender.h"

namespace kestrava::app {

std::uint32_t TRPFrameSender::sendFrame(const std::uint8_t* frame, std::uint32_t frameLength, const Fields& fields) {
    kestrava::transport::FrameHeaderFields header;
    header.version = fields.version;
    header.resetBlock = fields.resetBlock;
    header.differenceCoding = fields.differenceCoding;
    header.thirdChannelSilent = fields.thirdChannelSilent;
    header.sourceFlag = fields.sourceFlag;
    header.stamped = fields.stamped;
    header.gpsOffset = fields.gpsOffset;
    header.gpsSecond = fields.gpsSecond;
    header.level = fields.level;
    header.sampleCount = fields.sampleCount;
    // The sender's return value is passed back to the encode step unchanged.
    return sender.sendFrame(frame, frameLength, header);
}

}  // namespace kestrava::app
