/*
 * Starts and runs one encoder instance. run() sets the CPU's float modes, prints the version,
 * takes the instance lock and builds the model, its common part and its settings store. It then
 * starts the application thread and waits on startedEvent until that thread has loaded the
 * settings and opened the web server. After that the main thread sleeps on mainWake until
 * onConsoleEvent sets quitRequested. Shutdown goes in this order: stopEvent ends the application
 * thread, which stops the tray and the web server and saves changed settings; then the console's
 * view of the instance is cleared, the tray is dropped and the model is stopped.
 */
#include "app/Application.h"

#include "app/AudioLibrary.h"
#include "app/EncoderWebInstance.h"
#include "platform/CrashGuard.h"
#include "app/EngineParts.h"
#include "platform/ErrorState.h"
#include "app/ModelCommon.h"
#include "app/InstanceSettingsTree.h"
#include "app/SettingsWalks.h"
#include "platform/ProgramVersion.h"
#include "audio/soundcard/CompositeFileSignal.h"
#include "app/InstanceContext.h"
#include "model/InstanceLock.h"
#include "model/InstancePaths.h"
#include "model/InstanceTable.h"
#include "model/Model.h"
#include "model/ParSet.h"
#include "model/SettingsFile.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "platform/CpuFeatures.h"
#include "platform/SystemError.h"
#include "platform/ThreadSetup.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using kestrava::logging::StatusError;

namespace kestrava::app {

using kestrava::model::Model;
using kestrava::model::ParSet;
using kestrava::model::instanceTable;


namespace CrashGuard = kestrava::platform::CrashGuard;
namespace ErrorState = kestrava::platform::ErrorState;
namespace ProgramVersion = kestrava::platform::ProgramVersion;

using kestrava::audio::soundcard::CompositeFileSignal;
using kestrava::params::Param;

namespace {

// Priority given to the application thread when run() starts it.
constexpr int lowestPriority = -2;

void setFlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
    // ORs the bit into the current control word, so the other float modes stay as they are; on
    // builds that are not x86 the function does nothing.
    _mm_setcsr(_mm_getcsr() | 0x8000);
#endif
}

}  // namespace

// A null argv0 is stored as an empty string, so later calls can pass argv0.c_str() safely.
Application::Application(const char* argv0_, CommandLineOptions options_)
    : argv0(argv0_ != nullptr ? argv0_ : ""), options(std::move(options_)) {}

// Used when run() never reached its own join. The thread must be told to stop before the join, and
// a std::thread that is still joinable calls std::terminate when it is destroyed.
Application::~Application() {
    if (appThread.joinable()) {
        stopEvent.set();
        appThread.join();
    }
}

// The log line is written under consoleMutex and only while currentModelCommon is set, which lasts
// from the end of buildInstance until just before the model is stopped. stopEvent ends the
// application thread's wait loop, and mainWake ends the main loop in run().
void Application::onConsoleEvent(int) {
    {
        std::lock_guard lock(consoleMutex);
        if (currentModelCommon != nullptr) {
            currentModelCommon->config->log.logger.log(1, kestrava::logging::Info, "Received interrupt signal, shutting down");
        }
    }
    quitRequested = true;
    stopEvent.set();
    mainWake.set();
}

bool Application::lockInstance() {
    using kestrava::model::InstanceLock;
    // The lock sits beside the settings file, so two encoders that share one settings file exclude
    // each other.
    const std::string settingsPath = kestrava::model::initDataFolders(argv0.c_str(), 0).settingsPath;
    instanceLock = std::make_unique<InstanceLock>();
    // locked returns true; heldByOther prints the holder and returns false, so run() exits with
    // exitInstanceInUse; failed falls through to a warning and still returns true.
    switch (instanceLock->acquire(settingsPath)) {
        case InstanceLock::Outcome::locked: return true;
        case InstanceLock::Outcome::heldByOther: {
            // A holderPid of zero or less means the holder has not yet written its pid.
            const std::string holder = instanceLock->holderPid > 0
                                           ? "process " + std::to_string(instanceLock->holderPid)
                                           : "a process that is starting";
            std::fprintf(stderr, "Kestrava cannot start: another encoder (%s) runs with the settings file \"%s\"\n",
                         holder.c_str(), settingsPath.c_str());
            return false;
        }
        case InstanceLock::Outcome::failed: break;
    }
    // A folder that takes no lock file takes no settings either; the encoder still runs.
    std::fprintf(stderr, "Kestrava runs without the instance lock: \"%s\" cannot be locked: %s\n",
                 InstanceLock::lockPath(settingsPath).c_str(),
                 kestrava::platform::describeSystemError(instanceLock->error).c_str());
    return true;
}

bool Application::buildInstance() {
    AudioInputChoice input;
    if (options.fakeInput) {
        // Read whole before anything starts: a missing, empty or unsuitable file stops the
        // start-up, and so does a console signal while it is read.
        CompositeFileSignal file(*options.fakeInput, &quitRequested);
        if (file.empty()) {
            std::fprintf(stderr, "Kestrava cannot start: --fake-input: %s\n", file.error().c_str());
            return false;
        }
        input.fakeSoundcard = true;
        input.fakeSignal = file;
    }
    // listInputDevices is copied out here because parts is moved into ModelCommon just below;
    // findDefaultInputDevice is kept for the application thread.
    EngineParts parts = engineParts(std::move(input));
    findDefaultInputDevice = parts.findDefaultInputDevice;
    const auto listInputDevices = parts.listInputDevices;
    currentModel = std::make_unique<Model>();
    ModelCommon* common = nullptr;
    try {
        // A throwing constructor, or a null result, returns false; run() then stops and drops the
        // half-built model.
        common = new ModelCommon(currentModel.get(), argv0.c_str(), std::move(parts));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Kestrava cannot start: %s\n", e.what());
        return false;
    }
    if (common == nullptr) {
        std::fprintf(stderr, "Kestrava cannot start: the instance could not be allocated\n");
        return false;
    }
    currentModel->modelCommon = common;
    auto* parSet = new ParSet(*currentModel);
    currentModel->parSet = parSet;
    InstanceContext& config = *common->config;
    try {
        // With no device-listing function, the settings are declared with an empty device list.
        kestrava::app::declareInstanceSettings(
            *parSet, *common,
            listInputDevices ? listInputDevices(config) : std::vector<kestrava::audio::soundcard::SoundcardEntry>{});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Kestrava cannot start: the settings cannot be declared: %s\n", e.what());
        return false;
    }
    // The handlers capture config by reference, so they rely on common outliving the store.
    parSet->reportProblem = [&config](std::string_view text) {
        config.log.logger.log(1, kestrava::logging::Error, "{}", text);
        config.log.statusMessages.postStatusText(StatusError, text);
    };
    parSet->onWarning = [&config](std::string_view text) {
        config.log.logger.log(1, kestrava::logging::Warning, "{}", text);
    };
    // These flags are set before autosave starts and before the model is registered, so neither
    // sees stale values.
    currentModel->settingsChanged = false;
    currentModel->running = true;
    currentModel->autosaveStop = false;
    currentModel->startAutosave();
    instanceTable().registerModel(currentModel->index, currentModel.get());
    {
        std::lock_guard lock(consoleMutex);
        currentModelCommon = common;
    }
    // The port is read each time the tray asks, so a port changed later is shown.
    tray = makeHeadlessTrayPresenter(common->config->log.logger, [common] { return common->webPort.load(); });
    return true;
}

int Application::run() {
    kestrava::platform::useAvx2Routines();
    setFlushToZero();
    ErrorState::reset();
    CrashGuard::installFaultReporter();

    std::printf("This is Kestrava %s/build %s.\n", ProgramVersion::versionText().c_str(),
                ProgramVersion::buildIdentifier().c_str());
    std::printf("%s\n\n", AudioLibrary::versionText());
    std::fflush(stdout);

    // The lock is taken before anything is built, so a second instance stops without touching the
    // settings.
    if (!lockInstance()) return exitInstanceInUse;
    if (!buildInstance()) {
        if (currentModel) currentModel->stop();
        currentModel.reset();
        return 1;
    }
    kestrava::platform::setCurrentThreadPriority(0);

    // run() blocks until the application thread sets startedEvent. After that, currentParSet is
    // set and the settings are loaded, which the save below relies on.
    appThread = kestrava::platform::startThread({"application", lowestPriority, 0, kestrava::platform::FloatMode::Keep},
                                      [this] { applicationThread(); });
    startedEvent.wait();

    if (options.webPort || options.webWhiteList) {
        // The options were taken before the server opened; they are kept for the next start.
        auto& common = static_cast<ModelCommon&>(*currentModel->modelCommon);
        // Saves the file so that the command-line web options are still set at the next start.
        currentParSet->saveSettingsFile(common.instancePaths->settingsPath);
    }

    // The main loop: nothing to dispatch on a host without a desktop; it waits for a stop request.
    while (!quitRequested) mainWake.wait();

    stopEvent.set();
    appThread.join();
    {
        std::lock_guard lock(consoleMutex);
        // Cleared before the model stops, so a late console signal no longer logs through the
        // freed common part.
        currentModelCommon = nullptr;
    }
    tray.reset();
    currentModel->stop();
    currentModel.reset();
    return 0;
}

void Application::applicationThread() {
    // A stop requested during start-up is kept (quitRequested is not cleared): start-up runs to
    // its end and the first wait below ends it.
    Model& model = *currentModel;
    auto& common = static_cast<ModelCommon&>(*model.modelCommon);
    InstanceContext& config = *common.config;

    // -1 when there is no lookup function, which is reported just below like a failed lookup.
    const std::int32_t device = findDefaultInputDevice ? findDefaultInputDevice(config) : -1;
    common.encoderSettings->defaultInputDevice = device;
    if (device < 0) {
        config.log.statusMessages.postStatusText(StatusError, "Cannot retrieve default soundcard");
        config.log.logger.log(1, kestrava::logging::Error, "Cannot retrieve default soundcard");
    }
    // The default device is the input setting until a loaded setting names another. Its row
    // shows it too: the store walk copies the row, and a file without the setting keeps the row.
    if (common.encoderSettings->inputDevice < 0) {
        common.encoderSettings->inputDevice = device;
        // Skipped when the row is missing or is not a PEnum.
        if (auto* row = dynamic_cast<kestrava::params::PEnum*>(model.parSet->findParam(kestrava::NOSAVEPARAM_INPUT1_Device))) {
            row->setValue(device);
        }
    }

    currentParSet = model.parSet;
    config.log.statusMessages.attachDisplay(currentParSet->statusDisplay());
    const std::string& settingsPath = common.instancePaths->settingsPath;
    // Runs before the load, so on a first run the copied file is the one loaded.
    if (options.initialSettings) useInitialSettings(*options.initialSettings, settingsPath);
    currentParSet->loadSettingsFile(settingsPath);
    common.settingsLoaded = true;
    common.encoderInstance->parSet = currentParSet;
    // Pushes the loaded row values into the instance's working settings before the web server
    // reads them.
    kestrava::app::applyRows(*currentParSet, common);
    // The command line's web options count before the server first opens, so that it never
    // listens on the stored port when another was asked for.
    if (options.webPort || options.webWhiteList) takeWebOptions(options.webPort, options.webWhiteList);
    startWebServer();
    // Releases run(), which has been waiting since the thread started.
    startedEvent.set();

    tray->addTrayIcon();
    tray->startTrayThread();

    // The loop body is empty: it wakes once a second and ends as soon as stopEvent is set.
    while (!stopEvent.waitFor(std::chrono::milliseconds(1000))) {
    }

    tray->stopTrayThread();
    tray->removeTrayIcon();
    const bool changed = model.settingsChanged;
    stopWebServer();
    // The file is written only when something changed during the run.
    if (changed) currentParSet->saveSettingsFile(settingsPath);
    config.log.logger.log(1, kestrava::logging::Info, "Kestrava stopping.");
}

void Application::startWebServer() {
    auto& common = static_cast<ModelCommon&>(*currentModel->modelCommon);
    std::lock_guard lock(webServerMutex);
    // The server reads the white-list setting itself, under the settings' lock, at every connection.
    const auto* whiteList = dynamic_cast<const kestrava::params::PString*>(
        currentParSet->findParam(kestrava::PARAM_WebServer_Whitelist));
    // Without an encoder instance the server gets no history to serve.
    auto instance = common.encoderInstance
                        ? std::make_shared<EncoderWebInstance>(common.encoderInstance->sharedRawHistory(),
                                                               common.encoderInstance->sharedHistory())
                        : nullptr;
    currentWebServer = makeWebServer(
        common.config->log.logger,
        [whiteList, &common] { return whiteList != nullptr ? whiteList->current() : common.webWhiteList; },
        std::move(instance));
    // makeWebServer may return null; then no server starts and stopWebServer has nothing to stop.
    if (currentWebServer) currentWebServer->start(currentModel->index, common.webPort, common.webWhiteList);
}

void Application::stopWebServer() {
    // Takes the same mutex as startWebServer, so a start and a stop never overlap.
    std::lock_guard lock(webServerMutex);
    if (currentWebServer) currentWebServer->stop();
    currentWebServer.reset();
}

void Application::takeWebOptions(const std::optional<std::string>& port,
                                 const std::optional<std::string>& whiteList) {
    auto& common = static_cast<ModelCommon&>(*currentModel->modelCommon);
    // The options were checked when they were read; the rows take them as the dialog's fields.
    if (Param* p = currentParSet->findParam(kestrava::PARAM_WebserverPort); p != nullptr && port) {
        // The option text is parsed as though it were read from the settings file.
        p->setFromSaveText(0, *port);
    }
    if (Param* p = currentParSet->findParam(kestrava::PARAM_WebServer_Whitelist); p != nullptr && whiteList) {
        p->setFromSaveText(0, *whiteList);
    }
    // Copies the new row values into common, so startWebServer uses the requested port and white
    // list.
    kestrava::app::applyRows(*currentParSet, common);
}

void Application::useInitialSettings(const std::string& initialPath, const std::string& settingsPath) {
    auto& common = static_cast<ModelCommon&>(*currentModel->modelCommon);
    kestrava::logging::Logger& logger = common.config->log.logger;
    auto& fs = kestrava::model::posixSettingsFileSystem();
    using Kind = kestrava::model::SettingsFileSystem::Kind;
    // Either file existing, even just the backup, means this is not a first run.
    if (fs.kind(settingsPath) != Kind::missing ||
        fs.kind(kestrava::model::SettingsFile::backupPath(settingsPath)) != Kind::missing) {
        return;  // not a first run: the instance's own file counts
    }
    std::string text;
    // Reads at most SettingsFile::maxFileBytes. On failure the error is logged and printed, and
    // the start-up goes on with defaults.
    if (const int error = fs.readFile(initialPath, kestrava::model::SettingsFile::maxFileBytes, text); error != 0) {
        logger.log(1, kestrava::logging::Error, "The initial settings \"{}\" cannot be read: {}; starting from defaults",
                   initialPath, kestrava::platform::describeSystemError(error));
        std::fprintf(stderr, "The initial settings \"%s\" cannot be read: %s; starting from defaults\n",
                     initialPath.c_str(), kestrava::platform::describeSystemError(error).c_str());
        return;
    }
    // The copy is written as an ordinary settings file, which loadSettingsFile then reads.
    const auto saved = kestrava::model::SettingsFile().save(settingsPath, text);
    if (!saved.ok) {
        logger.log(1, kestrava::logging::Error, "{}", saved.problem);
        return;
    }
    logger.log(1, kestrava::logging::Info, "First run: the settings of \"{}\" were copied to \"{}\"", initialPath,
               settingsPath);
}

}  // namespace kestrava::app
