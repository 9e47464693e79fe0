// The answering side fed a byte stream of request frames: the real framing, ServeConnection,
// Dispatch and every handler, on a terminal folder of its own whose symbolic links lead in and
// out. The end of the input is the peer hanging up; whatever the input left open must be closed
// by then, and nothing beside the folder may have changed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "endpoints.h"
#include "framing.h"
#include "fuzz_terminal_root.h"
#include "stream_transport.h"

namespace {

int GetValue(const char* name, char* value) {
  // The host's buffer is 60 bytes; answer with up to 59 characters of the key.
  std::strncpy(value, name, 59);
  value[59] = '\0';
  return 1;
}

int SetValue(const char* name, char* value) {
  return name[0] != '\0' && std::strlen(value) < 60 ? 1 : 0;
}

struct Harness {
  Harness() {
    callbacks.futureGet = &GetValue;
    callbacks.futureSet = &SetValue;
    server = new qdx::ServerEndpoint(callbacks);
    server->transport = &link;
  }
  qdx::fuzz::FuzzTerminalRoot root;
  qdx::HostCallbacks callbacks;
  qdx::fuzz::StreamTransport link;
  qdx::ServerEndpoint* server;  // lives for the whole process, as in the library
};

Harness& TheHarness() {
  static Harness* harness = new Harness;
  return *harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = TheHarness();
  h.root.Reset();
  h.link.Feed(data, size);
  qdx::ServeConnection(*h.server);
  if (h.server->objects.count() != 0) std::abort();  // the loop's end must close everything
  if (!h.root.OutsideUnchanged()) std::abort();       // nor may any input reach past the root
  return 0;
}
