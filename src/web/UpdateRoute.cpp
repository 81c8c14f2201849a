/*
 * Serves an "/update" request once the session check passes: the body's groups are read one by
 * one, the low 16 bits of each group's first number pick a parameter, and its widget update writes
 * words into the slot's word writer, closed by the end word. Whenever more than partWords words
 * have gathered they go out as a part, and one last part with the final flag follows the read. Bad
 * characters give one diagnostic line, handed to the check's report, and the instance then passes
 * the client's changes on. Each slot reuses its own body reader and word writer across its
 * requests, and both are cleared or overwritten at the start.
 */
#include "web/UpdateRoute.h"

#include "params/Param.h"
#include "params/WidgetUpdate.h"
#include "params/ids/ParamId.h"
#include "platform/ErrorState.h"

#include <fmt/format.h>

#include <algorithm>

using kestrava::model::Model;

namespace ErrorState = kestrava::platform::ErrorState;

namespace kestrava::web {

namespace {

// Sent ahead of all words, and only on plain HTTP outside fake mode; a WebSocket reply carries its
// status in the reserve that sendPart leaves free instead.
constexpr std::string_view plainHeader =
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n";

}  // namespace

UpdateRoute::UpdateRoute(SessionTable& sessions, content::InstanceAccess& instance_)
    : check(sessions, instance_), instance(instance_) {}

// 7 is the length of "/update", the same prefix that UpdateBody::bodyOf skips.
bool UpdateRoute::beforeLocks(RouteRequest& request) { return check.beforeLocks(request, 7); }

void UpdateRoute::sendPart(RouteRequest& request, params::WordWriter& words, bool final) {
    ReplyOutput& reply = *request.reply;
    const std::vector<std::uint16_t>& all = words.data();
    // The words go behind the reserve where the frame header and status are written; a part
    // larger than the buffer goes out as several frames of the same message.
    constexpr std::size_t room = (ReplyOutput::bufferSize - ReplyOutput::binaryDataOffset) / 2;
    // Counts words already sent across frames; the loop always runs at least once, so an empty
    // final part still reaches the WebSocket check below.
    std::size_t done = 0;
    do {
        const std::size_t n = std::min(room, all.size() - done);
        std::uint8_t* bytes = reply.buffer() + ReplyOutput::binaryDataOffset;
        for (std::size_t k = 0; k < n; ++k) {
            // Each 16-bit word goes out low byte first: the end word 9999 (0x270F) becomes the
            // bytes 0x0F, 0x27.
            bytes[2 * k] = static_cast<std::uint8_t>(all[done + k] & 0xFF);
            bytes[2 * k + 1] = static_cast<std::uint8_t>(all[done + k] >> 8);
        }
        // The final flag goes only on the frame that ends the words, so an oversized last part is
        // still one message split over several frames.
        done += n;
        // An empty reply is nothing at all on plain HTTP, and a frame with the status alone on
        // a WebSocket.
        if (n > 0 || reply.webSocket()) reply.sendBinary(bytes, 2 * n, final && done == all.size(), 0);
    } while (done < all.size());
    // Cleared so the next part, or the next request on this slot, starts empty.
    words.clear();
}

void UpdateRoute::serve(RouteRequest& request) {
    if (!check.underLocks(request)) return;
    Model& model = *request.model;
    // The header must precede the first part, which may already be sent from inside the group
    // callback below.
    if (!request.webSocketMode && !request.fakeMode) request.reply->sendPlain(plainHeader);

    // The modulo keeps any slot number inside the array; slot numbers that differ by a multiple of
    // workerCount share one state.
    const std::size_t slotIndex = static_cast<std::size_t>(request.slot) % slots.size();
    SlotState& slot = slots[slotIndex];
    // Drops any words left from the slot's previous request.
    slot.words.clear();
    RequestLines lines;
    const params::RequestContext context{request.view, canvas.get()};
    const std::string_view body = UpdateBody::bodyOf(request.path);
    const UpdateBody::Result result = slot.body.read(body, [&](std::span<const std::int32_t> group) {
        // Only the low 16 bits name the widget: 0x2001A gives id 0x1A, 26.
        const std::int32_t id = group[0] & 0xFFFF;
        params::Param* p = isParamIdIndex(id) ? instance.findParam(model, id) : nullptr;
        if (p == nullptr) {
            // An unknown id is logged and its group skipped; later groups are still applied.
            ErrorState::record(ErrorState::WebNotice, fmt::format("HttpServer: Got unknown widget ID: {}", id));
            return;
        }
        // A widget whose update gives false gets no end word, so it adds nothing to the reply.
        if (!params::applyWidgetUpdate(*p, context, group, slot.words)) return;
        slot.words.word(endWord);
        // The size check comes after the end word, so every part ends on a widget boundary; a part
        // may exceed partWords by one widget's words.
        if (slot.words.size() > partWords) sendPart(request, slot.words, false);
    });
    sendPart(request, slot.words, true);
    // Only a body with bad characters adds a line; a clean body reports no lines.
    if (result.badCharacters > 0) lines.add(UpdateBody::diagnostic(body, result));
    check.report(request, lines);
    // Runs after the reply and the report, so the client's changes are handed on only once the
    // request is fully answered.
    instance.processClientChanges(model);
}

}  // namespace kestrava::web
