#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kestrava::model { class Model; }

namespace kestrava::params {
class Param;
}

namespace kestrava::web::content {

// What the web pages need of the instance they serve. The program that runs the server provides
// it (it knows the Model's parameter set and the input histories); tests give a small fake.
class InstanceAccess {
public:
    virtual ~InstanceAccess() = default;

    // ---- called without any lock held
    // Waits until the input history has a fresh block for the view, at most `timeout`; the
    // outcome does not matter (a time-out goes on like a signal).
    virtual void waitForInput(int view, std::chrono::milliseconds timeout) = 0;
    // Whether the view's fresh block has come, without waiting (taking the signal as the wait
    // does): the server looks at a parked request's view this way. True as well when there is
    // nothing to wait for.
    virtual bool takeInput(int /*view*/) { return true; }
    // The pause after a stale session's reply, which keeps a forgotten page from polling hard.
    virtual void pause(std::chrono::milliseconds duration) = 0;
    // One line for the operator (a malformed request); where it goes is the program's choice.
    virtual void diagnostic(std::string_view line) = 0;

    // ---- called with the instance's Model locked
    // Every parameter of the instance in creation order, those without an id included.
    virtual void forEachParam(kestrava::model::Model& model, const std::function<void(params::Param&)>& visit) = 0;
    // The parameter with the id, or null (ids outside 0..ID_IDCOUNT-1 give null).
    virtual params::Param* findParam(kestrava::model::Model& model, std::int32_t id) = 0;
    // The address of the client that the request in `view` comes from (dotted IPv4): a login
    // from that view is logged and throttled under it.
    virtual void noteClientAddress(kestrava::model::Model& model, int view, std::string_view address) = 0;
    // Gets the parameter set ready to be drawn for a client's view: status texts refreshed, the
    // live displays positioned for the view's pair, enabled states derived again.
    virtual void prepareForRedraw(kestrava::model::Model& model, int view) = 0;
    // After a request: when a client's value was taken, the change goes to the running encoder.
    virtual void processClientChanges(kestrava::model::Model& model) = 0;
    // Ends the login of a client view (its session was taken over by a new page).
    virtual void logOut(kestrava::model::Model& model, int view) = 0;
};

}  // namespace kestrava::web::content
