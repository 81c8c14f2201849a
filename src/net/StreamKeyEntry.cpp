#include "net/StreamKeyEntry.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "net/StreamProtector.h"

using kestrava::logging::EngineSettings;

namespace kestrava::net {

bool offerStreamKey(kestrava::logging::InstanceLog* instanceLog, kestrava::logging::EngineSettings* settings,
                    const std::string& text) {
    // A short-lived protector: it checks the stored key texts as well and reports a bad one.
    const StreamProtector protector(instanceLog, settings);
    if (!protector.isValidKey(text)) return false;
    settings->setText(EngineSettings::TextStreamKey2, text);
    return true;
}

}  // namespace kestrava::net
