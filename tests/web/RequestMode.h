#pragma once

namespace webtest {

// How a route's request arrives: a plain HTTP request, a WebSocket frame, or remote control's
// fixed-record mode.
enum class RequestMode { Plain, WebSocket, Fake };

}  // namespace webtest
