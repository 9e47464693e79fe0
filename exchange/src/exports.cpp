// The C entry points and the library's load and unload.
#include "qdx_ce.h"

#include "host_callbacks.h"
#include "library_instance.h"
#include "log.h"
#include "process_instance.h"
#include "tcp_transport.h"

namespace qdx {

namespace {

// Owned by this library: made in OnLoad, deleted in OnUnload. The entry points below use it
// directly and so depend on OnLoad having run.
LibraryInstance* g_instance = nullptr;

// The log is opened first so that the later steps can write to it, and the callbacks are reset
// before the instance is built on them.
__attribute__((constructor)) void OnLoad() {
  OpenLogStreamFromEnvironment();
  ProcessCallbacks() = HostCallbacks{};
  g_instance = new LibraryInstance(ProcessCallbacks());
}

// Reverse order of OnLoad: the log closes last, so it is still open while the instance is torn
// down.
__attribute__((destructor)) void OnUnload() {
  delete g_instance;
  g_instance = nullptr;
  CloseLogStream();
}

// The cast relies on OfKind returning a TcpTransport for the Tcp kind. SetNetAddress treats a null
// result as failure.
TcpTransport* Tcp() {
  return static_cast<TcpTransport*>(g_instance->OfKind(static_cast<int>(TransportKind::Tcp)));
}

}  // namespace

LibraryInstance& ProcessInstance() { return *g_instance; }

}  // namespace qdx

using qdx::g_instance;

extern "C" {

int32_t SetPortNum(int32_t kind, uint32_t parameter) {
  return g_instance->SetPortNum(kind, parameter);
}

int32_t SetNetAddress(const char* address) {
  qdx::TcpTransport* tcp = qdx::Tcp();
  return tcp != nullptr && tcp->SetAddress(address) ? 1 : 0;
}

uint32_t SetConnectTimeout(uint32_t milliseconds) {
  return g_instance->SetConnectTimeout(milliseconds);
}

int32_t ServerQDX(void) { return g_instance->ServerQDX(); }
int32_t ClientConnect(void) { return g_instance->ClientConnect(); }
int32_t WaitConnect(uint32_t milliseconds) { return g_instance->WaitConnect(milliseconds); }
int32_t ClientDisconnect(void) { return g_instance->ClientDisconnect(); }

// Returns kind unchanged in every case; for a kind other than the two tested, no callback is
// replaced.
int32_t QdxSetFutureFunction(int32_t kind, QdxFutureFunction function) {
  if (kind == QDX_FUTURE_GET) qdx::ProcessCallbacks().futureGet = function;
  else if (kind == QDX_FUTURE_SET) qdx::ProcessCallbacks().futureSet = function;
  return kind;
}

int32_t QdxSetMainPFunction(QdxMainPFunction function) {
  qdx::ProcessCallbacks().mainP = function;
  return 1;
}

// Returns the function just registered, not the one it replaces.
QdxIndicatorFunction RegisterIndicator(QdxIndicatorFunction function) {
  qdx::ProcessCallbacks().indicator = function;
  return function;
}

int32_t UnregisterIndicator(void) {
  qdx::ProcessCallbacks().indicator = nullptr;
  return 0;
}

}  // extern "C"
