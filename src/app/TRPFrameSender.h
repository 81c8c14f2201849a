#pragma once

#include "codec/frame/FrameSender.h"

namespace kestrava::transport { class TRPSender; }

namespace kestrava::app {

// The encode step's view of the transport sender: forwards every frame unchanged, so the
// encode step never depends on how the transport packs and protects it.
class TRPFrameSender final : public kestrava::codec::frame::FrameSender {
public:
    explicit TRPFrameSender(kestrava::transport::TRPSender& sender) : sender(sender) {}
    std::uint32_t sendFrame(const std::uint8_t* frame, std::uint32_t frameLength, const Fields& fields) override;

private:
    kestrava::transport::TRPSender& sender;
};

}  // namespace kestrava::app
