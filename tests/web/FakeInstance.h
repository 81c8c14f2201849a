/*
 * Stands in for the instance behind the web routes. Each call a route makes becomes a text event,
 * added under one mutex, and the test drains those events in call order with taken. Parameters
 * given to add are registered with the owner table, so findParam can look them up by id, and are
 * kept in params, which forEachParam walks in the order added. When built with a server mutex,
 * waits and pauses also record " locked" or " unlocked", so a test can tell whether a route let
 * the server mutex go before blocking.
 */
#pragma once

#include "params/Param.h"
#include "params/ParamTable.h"
#include "web/ServerMutex.h"
#include "web/content/InstanceAccess.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace webtest {

// An instance with a small parameter set, that records what the web routes ask of it, in order.
// Waits and pauses return at once; each notes whether the server mutex was free at that moment.
class FakeInstance : public kestrava::web::content::InstanceAccess {
public:
    explicit FakeInstance(kestrava::web::ServerMutex* serverMutex_ = nullptr) : serverMutex(serverMutex_) {
        // Warnings raised by the parameter table go into the same event list, so taken shows them
        // in order among the route calls.
        owner.onWarning = [this](std::string_view t) { note("warning " + std::string(t)); };
    }

    // Registers a parameter (owned here) and makes it visible in every view.
    template <class P>
    P& add(std::unique_ptr<P> p) {
        // The reference is taken before the pointer moves into params; the object itself does not
        // move, so the returned reference stays valid as long as this instance lives.
        P& ref = *p;
        owner.registerParam(ref);
        ref.updateViewFlags();
        params.push_back(std::move(p));
        return ref;
    }

    void waitForInput(int view, std::chrono::milliseconds timeout) override {
        note("wait " + std::to_string(view) + " " + std::to_string(timeout.count()) + lockState());
    }
    void pause(std::chrono::milliseconds d) override { note("pause " + std::to_string(d.count()) + lockState()); }
    void diagnostic(std::string_view line) override { note("diagnostic " + std::string(line)); }
    void forEachParam(kestrava::model::Model&, const std::function<void(kestrava::params::Param&)>& visit) override {
        for (auto& p : params) visit(*p);
    }
    kestrava::params::Param* findParam(kestrava::model::Model&, std::int32_t id) override {
        return owner.findParam(static_cast<kestrava::ParamId>(id));
    }
    void noteClientAddress(kestrava::model::Model&, int view, std::string_view address) override {
        std::lock_guard lock(mutex);
        addresses[view] = std::string(address);
    }
    void prepareForRedraw(kestrava::model::Model&, int view) override { note("prepare " + std::to_string(view)); }
    void processClientChanges(kestrava::model::Model&) override { note("process"); }
    void logOut(kestrava::model::Model&, int view) override { note("logout " + std::to_string(view)); }

    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        // Swaps in an empty list under the lock, so each event is handed out by exactly one call.
        return std::exchange(events, {});
    }

    // The last client address noted for the view.
    std::string addressOf(int view) {
        std::lock_guard lock(mutex);
        const auto it = addresses.find(view);
        // Gives "none" for a view with no address noted yet.
        return it != addresses.end() ? it->second : std::string("none");
    }

    kestrava::params::ParamTable owner;
    std::vector<std::unique_ptr<kestrava::params::Param>> params;

private:
    std::string lockState() {
        if (serverMutex == nullptr) return "";
        // A zero-length try that succeeds means the mutex was free; it is released at once, so the
        // probe leaves the lock as it found it.
        if (!serverMutex->tryLockFor(std::chrono::milliseconds(0))) return " locked";
        serverMutex->unlock();
        return " unlocked";
    }
    void note(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }

    kestrava::web::ServerMutex* serverMutex;
    std::mutex mutex;
    std::vector<std::string> events;
    std::map<int, std::string> addresses;
};

}  // namespace webtest
