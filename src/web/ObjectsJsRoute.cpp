#include "web/ObjectsJsRoute.h"

#include "params/Param.h"
#include "web/SessionNumber.h"
#include "web/content/ObjectsScript.h"

using kestrava::model::Model;

namespace kestrava::web {

ObjectsJsRoute::ObjectsJsRoute(SessionTable& sessions_, content::InstanceAccess& instance_,
                               const std::atomic<bool>& stop_, std::int32_t instanceIndex_)
    : sessions(sessions_), instance(instance_), stop(stop_), instanceIndex(instanceIndex_) {}

namespace {

// The session the script's query names; 0 (a new one) without a query.
std::int32_t namedSession(std::string_view path) {
    constexpr std::size_t nameLength = 11;  // "/objects.js"
    return path.size() > nameLength && path[nameLength] == '?' ? parseSessionNumber(path.substr(nameLength + 1)) : 0;
}

}  // namespace

bool ObjectsJsRoute::beforeLocks(RouteRequest& request) {
    // A guessed session number waits like one named in "/update", before the locks.
    if (request.resumed) return true;
    const std::int32_t sessionId = namedSession(request.path);
    if (sessionId != 0 && sessionId != SessionTable::noSession && !sessions.knows(sessionId, request.clientAddress) &&
        !sessions.countUnknown(request.clientAddress)) {
        if (request.canPark) {
            request.park = ParkRequest{SessionTable::guessWait, -1, true};
            return false;
        }
        instance.pause(SessionTable::guessWait);
    }
    return true;
}

void ObjectsJsRoute::serve(RouteRequest& request) {
    namespace script = content::objects_script;
    if (stop.load()) return;
    Model& model = *request.model;
    std::int32_t sessionId = namedSession(request.path);

    if (sessionId == 0) {
        const SessionTable::Opened opened = sessions.open(instanceIndex, request.clientAddress);
        sessionId = opened.sessionId;
        // The page that held the record has lost its session: both of its views log out. The
        // one Model this server reaches is already locked here.
        if (opened.previous.inUse() && opened.previous.instanceIndex == instanceIndex) {
            instance.logOut(model, opened.previous.viewIndex);
            instance.logOut(model, opened.previous.viewIndex + 1);
        }
    }
    if (sessionId != SessionTable::noSession && sessions.touch(sessionId, request.clientAddress) < 0) {
        request.reply->sendPlain(script::staleSessionReply);
        return;
    }
    const script::Writer write = [&](std::string_view text) { request.reply->sendPlain(text); };
    script::writeHead(sessionId, write);
    if (stop.load()) return;
    script::TableWriter table(write);
    instance.forEachParam(model, [&](params::Param& p) { table.add(p.id(), p.widgetType()); });
    table.finish();
}

}  // namespace kestrava::web
