/*
 * Builds the sender chain from the instance context and passes destination add and erase requests
 * straight to the UDP output's submit calls.
 */
#include "app/EncoderOutput.h"

namespace kestrava::app {


// Members are built in declaration order: udp first, then transport taking it, then frames taking
// transport.
EncoderOutput::EncoderOutput(InstanceContext& config)
    : udp(&config.log, &config.engine, &config.values), transport(&config.log, &config.engine, udp),
      frames(transport) {}

std::int32_t EncoderOutput::queueOpen(const std::string& host, const std::string& port,
                                      const std::string& interfaceName, bool qos, int number) {
    return udp.submitAdd(host, port, interfaceName, qos, number);
}

bool EncoderOutput::queueErase(std::int32_t destinationId) { return udp.submitErase(destinationId); }

}  // namespace kestrava::app
