#pragma once

#include "app/CommandLineOptions.h"
#include "app/TrayPresenter.h"
#include "app/WebServerControl.h"
#include "platform/AutoResetEvent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kestrava::app { struct InstanceContext; }
namespace kestrava::model { class InstanceLock; }
namespace kestrava::model { class Model; }
namespace kestrava::model { class ParSet; }

namespace kestrava::app {

class ModelCommon;

// The process: builds the one instance (instance 0), runs the application thread, waits on the
// main thread until a stop is requested, and takes everything down in the opposite order.
class Application {
public:
    Application(const char* argv0, CommandLineOptions options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The exit status when another encoder runs the same instance (its settings file): distinct,
    // so that a service manager does not restart into the same refusal.
    static constexpr int exitInstanceInUse = 3;

    // The main body; returns the process's exit code (0 after a normal stop, 1 when start-up
    // could not complete, exitInstanceInUse when another encoder holds the instance).
    int run();
    // A console control event (any thread): logs it, requests the stop and wakes the main thread.
    void onConsoleEvent(int signal);

private:
    // Takes the instance lock before any file of the instance is read or written; false when
    // another encoder holds it (then said on standard error).
    bool lockInstance();
    bool buildInstance();
    void applicationThread();
    // The "--web-port" and "--web-whitelist" options: set the two settings and apply them
    // (the server has not opened yet).
    void takeWebOptions(const std::optional<std::string>& port, const std::optional<std::string>& whiteList);
    // A first run (no settings file, no ".bak") starts from the given file: it is copied into place.
    void useInitialSettings(const std::string& initialPath, const std::string& settingsPath);
    void startWebServer();
    void stopWebServer();

    const std::string argv0;
    const CommandLineOptions options;
    std::atomic<bool> quitRequested{false};
    kestrava::platform::AutoResetEvent stopEvent;
    kestrava::platform::AutoResetEvent startedEvent;
    kestrava::platform::AutoResetEvent mainWake;
    std::function<std::int32_t(kestrava::app::InstanceContext&)> findDefaultInputDevice;
    std::unique_ptr<kestrava::model::Model> currentModel;
    std::mutex consoleMutex;  // the handler never logs on a ModelCommon being taken down
    ModelCommon* currentModelCommon = nullptr;
    kestrava::model::ParSet* currentParSet = nullptr;
    std::mutex webServerMutex;
    std::unique_ptr<WebServerControl> currentWebServer;
    std::unique_ptr<TrayPresenter> tray;
    std::unique_ptr<kestrava::model::InstanceLock> instanceLock;
    std::thread appThread;
};

}  // namespace kestrava::app
