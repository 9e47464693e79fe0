#pragma once
// The suite's former private framing of the Remote API, served beside the real wire until its
// last client is gone.

#include <cstdint>
#include <span>

#include "rapi_wire.h"
#include "terminal.h"

namespace rapi::terminal {

// Serves one request of `session` (Hello excepted: the server answers it); the answer body's size.
size_t ServeOldRequest(Terminal& terminal, uint32_t session, wire::Reader& in, wire::Op op,
                       std::span<uint8_t> answer) noexcept;

}  // namespace rapi::terminal
