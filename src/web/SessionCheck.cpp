/*
 * Carries out the two-phase session check of the state-changing routes and writes their
 * per-request diagnostic line. beforeLocks turns the number after the route name into a view
 * through the SessionTable and answers stale sessions with 409. It adds the guessing wait, the
 * stale pause and the input wait either on this thread or as a park request, whose replay brings
 * the request back with resumed set. underLocks then rechecks the session against take-overs and
 * prepares the view. RequestLines collects the lines a request produces, and report meters them
 * per client address.
 */
#include "web/SessionCheck.h"

#include "web/SessionNumber.h"
#include "web/WhiteList.h"

namespace kestrava::web {

namespace {

// A wait of the request: parked when the server can hold the connection, else on this thread.
void waitOrPark(RouteRequest& request, content::InstanceAccess& instance, std::chrono::milliseconds wait,
                bool replay) {
    // The park asks only for time (inputView -1); with replay the message is routed again as
    // resumed, without it the connection just goes on after the wait.
    if (request.canPark) {
        request.park = ParkRequest{wait, -1, replay};
    } else {
        instance.pause(wait);
    }
}

}  // namespace

bool SessionCheck::beforeLocks(RouteRequest& request, std::size_t prefixLength) const {
    // On the second pass, sessionId and view come back from the first pass through the
    // ParkRequest.
    if (request.resumed) {
        // The wait is over; the session was looked up on the first pass.
        if (request.view >= 0) return true;
        request.reply->sendError(409, "SESSION ERROR", staleText);
        // The 409 is already written; the pause after it, when parked, has no replay, so nothing
        // more runs for this request.
        if (!request.fakeMode) waitOrPark(request, instance, stalePause, false);
        return false;
    }
    const std::string_view path = request.path;
    // The number follows the route's name directly, e.g. "/update-1/..." gives -1 (no session,
    // view 29); a path no longer than the prefix passes an empty text.
    request.sessionId = parseSessionNumber(path.size() > prefixLength ? path.substr(prefixLength) : std::string_view{});
    if (request.sessionId == SessionTable::noSession) {
        request.view = SessionTable::sessionlessView;
    } else {
        // touch ages every other record in use, so even a failed lookup shifts the take-over
        // order.
        request.view = sessions.touch(request.sessionId, request.clientAddress);
        if (request.view < 0) {
            // A client that names many unknown sessions is guessing: its answer comes late.
            if (!sessions.countUnknown(request.clientAddress)) {
                // Parked with replay, the resumed pass finds the view still negative and sends the
                // 409 then; on this thread the 1000 ms pause has already passed and the 409
                // follows at once.
                waitOrPark(request, instance, SessionTable::guessWait, true);
                if (request.park.asked()) return false;
            }
            request.reply->sendError(409, "SESSION ERROR", staleText);
            if (!request.fakeMode) waitOrPark(request, instance, stalePause, false);
            return false;
        }
    }
    // In fixed-record mode neither the input wait nor the stale pause happens.
    if (!request.fakeMode) {
        if (request.canPark) {
            // The park ends after 150 ms or at fresh input for the view; its replay then returns
            // true at once from the resumed branch, with no second wait.
            request.park = ParkRequest{inputWait, request.view, true};
            return false;
        }
        instance.waitForInput(request.view, inputWait);
    }
    return true;
}

bool SessionCheck::underLocks(RouteRequest& request) const {
    // Between the check and the locks another page's open() may have taken the record; sessionless
    // requests hold no record and skip this.
    if (request.sessionId != SessionTable::noSession && !sessions.holds(request.sessionId, request.view)) {
        request.reply->sendError(409, "SESSION ERROR", staleText);
        return false;
    }
    // View 0 or below has no page to serve.
    if (request.view <= 0) {
        request.reply->sendError(404, "NOT FOUND", "Page not found");
        return false;
    }
    // Both calls run under the Model lock that Router took: first the view is told its client's
    // dotted address, then it is prepared for redraw.
    instance.noteClientAddress(*request.model, request.view, formatIpv4(request.clientAddress));
    instance.prepareForRedraw(*request.model, request.view);
    return true;
}

}  // namespace kestrava::web

namespace kestrava::web {

void RequestLines::add(std::string_view line) {
    // An empty first line is replaced by the next one rather than counting it as a further line.
    if (first.empty()) {
        first = line;
    } else {
        ++further;
    }
}

std::string RequestLines::summary() const {
    if (further == 0) return first;
    // E.g. lines "X", "Y" and "Z" give "X (and 2 more in the same request)".
    return first + " (and " + std::to_string(further) + " more in the same request)";
}

void SessionCheck::report(const RouteRequest& request, const RequestLines& lines) const {
    const std::string line = lines.summary();
    // No line, nothing counted against the client's allowance.
    if (line.empty()) return;
    const AddressBudget::Verdict verdict = sessions.countLine(request.clientAddress);
    const std::string address = formatIpv4(request.clientAddress);
    // The count dropped in the previous window is written first, ahead of the new window's first
    // line.
    if (verdict.overLastWindow > 0) {
        instance.diagnostic(std::to_string(verdict.overLastWindow) + " warnings caused by " + address +
                            " were suppressed");
    }
    if (verdict.within) {
        instance.diagnostic(line);
    } else if (verdict.firstOver) {
        instance.diagnostic("Further warnings caused by " + address + " are suppressed for up to a minute");
    }
}

}  // namespace kestrava::web
