/*
 * Builds local web addresses and a tray presenter for hosts without a desktop. That presenter logs
 * the three web addresses when the icon would be added and whenever the port changes. Its thread
 * and removal calls do nothing.
 */
#include "app/TrayPresenter.h"

#include "logging/Logger.h"

namespace kestrava::app {

namespace {

class HeadlessTrayPresenter : public TrayPresenter {
public:
    HeadlessTrayPresenter(kestrava::logging::Logger& logger_, std::function<std::int32_t()> webPort_)
        : logger(logger_), webPort(std::move(webPort_)) {}

    void addTrayIcon() override { logAddresses(); }
    void startTrayThread() override {}
    void stopTrayThread() override {}
    void removeTrayIcon() override {}
    void webPortChanged() override { logAddresses(); }

private:
    void logAddresses() {
        // The port is read through the callback on every call, so the lines logged after a port
        // change show the new port.
        const std::int32_t port = webPort();
        logger.log(1, kestrava::logging::Info, "Open web interface: {}", localWebAddress(port, "/"));
        logger.log(1, kestrava::logging::Info, "View log files: {}", localWebAddress(port, "/log/"));
        logger.log(1, kestrava::logging::Info, "About Kestrava: {}", localWebAddress(port, "/About.html"));
    }

    kestrava::logging::Logger& logger;
    std::function<std::int32_t()> webPort;
};

}  // namespace

std::string localWebAddress(std::int32_t port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::unique_ptr<TrayPresenter> makeHeadlessTrayPresenter(kestrava::logging::Logger& logger,
                                                         std::function<std::int32_t()> webPort) {
    return std::make_unique<HeadlessTrayPresenter>(logger, std::move(webPort));
}

}  // namespace kestrava::app
