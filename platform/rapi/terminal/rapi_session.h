#pragma once
// One Remote API session as the device serves it: frames in the device's dialect, each request
// decoded by rapi_wire's device side, served by the Terminal, answered in order. A request the
// terminal cannot read (a malformed body, a command it does not serve) is answered as failed
// (RAPI1: its HRESULT; RAPI2: the last error and a zero result) and the session goes on; a
// frame too long to be a request, a PC that sends no whole request within the idle time, or
// the end of the connection ends it.

#include <cstdint>

#include "rapi/wire/commands.h"
#include "terminal.h"

namespace rapi::terminal {

// The largest request body taken: a write of the largest block and its fields.
inline constexpr size_t kMaxRequestBody = wire::kMaxDataBlock + 4096;

// Serves `fd` until the session ends; `session` owns the handles it opens, which end with it.
void ServeRapiSession(Terminal& terminal, uint32_t session, int fd, wire::Dialect dialect);

// Serves one request body (after its frame header) into `answer` (the frame, header included,
// grown as needed). Exposed for the tests of malformed requests.
void AnswerRequest(Terminal& terminal, uint32_t session, wire::Dialect dialect, std::span<const uint8_t> body,
                   std::vector<uint8_t>* answer);

}  // namespace rapi::terminal
