#pragma once

#include <cstdint>

namespace kestrava::test {

// A TCP port on 127.0.0.1 that is free at the moment of the call, for a program that must be
// started on a known port. It is taken below the kernel's ephemeral range, so that no socket bound
// to port 0 or connecting out (other tests run at the same time) can be given it before the
// program binds it.
std::uint16_t freeListenPort();

}  // namespace kestrava::test
