#pragma once

#include "model/CommonBase.h"
#include "app/EncoderInstance.h"
#include "settings/EncoderSettings.h"
#include "app/EngineParts.h"
#include "net/NetworkInterfaceCache.h"

#include <functional>
#include <memory>
#include <string>

namespace kestrava::app { struct InstanceContext; }
namespace kestrava::logging { class StandaloneKestravaStatus; }

namespace kestrava::app {

// The encoder's working objects of an instance, brought up in a fixed order: the instance
// context (its log with the logger thread), the link status, the live settings record and the
// encoder composition with its controller thread. Torn down in the opposite order.
// A part that cannot be made stops the construction with an exception; what was built is
// taken down again.
class KestravaParameters : public kestrava::model::CommonBase {
public:
    KestravaParameters(kestrava::model::Model* owner, const char* argv0, EngineParts parts);
    ~KestravaParameters() override;

    std::int32_t networkInterfaceCount() override;
    kestrava::net::NetworkInterface getNetworkInterface(std::int32_t n) override;

    struct AlignedDelete {
        void operator()(kestrava::settings::EncoderSettings* p) const { delete p; }
    };

    std::shared_ptr<kestrava::app::InstanceContext> config;
    std::shared_ptr<kestrava::logging::StandaloneKestravaStatus> status;
    std::unique_ptr<kestrava::settings::EncoderSettings, AlignedDelete> encoderSettings;
    std::unique_ptr<EncoderInstance> encoderInstance;
    // Used from web workers under the web server's mutex; it has no lock of its own.
    std::unique_ptr<kestrava::net::NetworkInterfaceCache> networkInterfaces;
    // Where the GPS device choices look for this machine's USB and ACM serial devices.
    std::string serialDeviceFolder = "/dev";

private:
    std::function<void()> stopAudioLibrary;
};

}  // namespace kestrava::app
