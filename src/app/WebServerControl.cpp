/*
 * Builds the encoder's web server, an HTTP server on the instance table that uses this object as
 * its host interface. The log viewer and static-file routes are plugged in at construction.
 * start() fills in the server config and rescans the static folders before the server starts, and
 * stop() and the destructor stop it. While the server runs, it calls back through the host methods
 * for the white list, for warnings, for guarded tasks and for the instance access.
 */
#include "app/WebServerControl.h"

#include "platform/CrashGuard.h"
#include "logging/Logger.h"
#include "model/InstanceTable.h"
#include "web/HttpServer.h"
#include "web/LogViewer.h"
#include "web/StaticFileRoute.h"

namespace kestrava::app {

using kestrava::model::instanceTable;

namespace CrashGuard = kestrava::platform::CrashGuard;

namespace {

// The web server of the encoder, with the crash guard, the log and the live white list of the
// instance behind the server's host interface.
class EncoderWebServer : public WebServerControl, public kestrava::web::ServerHost {
public:
    EncoderWebServer(kestrava::logging::Logger& logger_, std::function<std::string()> whiteList_,
                     std::shared_ptr<kestrava::web::content::InstanceAccess> instance_)
        : logger(logger_), whiteList(std::move(whiteList_)), instance(std::move(instance_)), server(*this, instanceTable()) {
        using Route = kestrava::web::Router::Route;
        // Both log routes share one LogViewer, and both static routes below share one
        // StaticFileRoute.
        server.router().plug(Route::LogList, &logViewer);
        server.router().plug(Route::LogFile, &logViewer);
        server.router().plug(Route::Favicon, &staticFiles);
        server.router().plug(Route::Static, &staticFiles);
    }
    // Stopping the server here, before any member is destroyed, keeps its workers off routes that
    // are being freed.
    ~EncoderWebServer() override { server.stop(); }

    void start(std::int32_t instanceIndex, std::int32_t port, const std::string& whiteListNow) override {
        // Kept as the fallback text for a server built without a white-list callback.
        startWhiteList = whiteListNow;
        kestrava::web::HttpServer::Config config;
        config.instanceIndex = instanceIndex;
        // The cast keeps only the low 16 bits, so the port must be in 0..65535; 65536 would become
        // 0.
        config.port = static_cast<std::uint16_t>(port);
        // A ".web" folder counts from a start on (the server is stopped here).
        staticFiles.scanFolders();
        server.start(config);
    }
    void stop() override { server.stop(); }

    // An empty callback makes every connection see the text given at the last start().
    std::string whiteListText() override { return whiteList ? whiteList() : startWhiteList; }
    void warn(std::string_view text) override { logger.log(1, kestrava::logging::Warning, text); }
    // Returns whatever the crash guard's run returns for the task.
    bool runGuarded(const char* taskName, const std::function<void()>& body) override {
        return CrashGuard::run(taskName, body);
    }
    // Null when the server was built without an instance; the shared pointer keeps the object
    // alive while the server can return it.
    kestrava::web::content::InstanceAccess* instanceAccess() override { return instance.get(); }

private:
    kestrava::logging::Logger& logger;
    std::function<std::string()> whiteList;
    std::string startWhiteList;
    std::shared_ptr<kestrava::web::content::InstanceAccess> instance;
    // The routes outlive the server, whose workers use them.
    kestrava::web::StaticFileRoute staticFiles;
    kestrava::web::LogViewer logViewer;
    kestrava::web::HttpServer server;
};

}  // namespace

std::unique_ptr<WebServerControl> makeWebServer(kestrava::logging::Logger& logger,
                                                std::function<std::string()> whiteListText,
                                                std::shared_ptr<kestrava::web::content::InstanceAccess> instance) {
    return std::make_unique<EncoderWebServer>(logger, std::move(whiteListText), std::move(instance));
}

}  // namespace kestrava::app
