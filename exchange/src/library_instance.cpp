/*
 * Turns the host's calls into work on one selected transport. ServerQDX opens the link, serves a
 * whole connection and stops the link within a single call, while ClientConnect only starts
 * connecting and leaves WaitConnect and ClientDisconnect to the host. The busy flag marks a link
 * in use and keeps it from being opened again or swapped for another kind.
 */
#include "library_instance.h"

#include "framing.h"
#include "log.h"

namespace qdx {

LibraryInstance::LibraryInstance(HostCallbacks& callbacks) : server(callbacks) {
  for (int kind = 0; kind < kTransportKinds; ++kind) {
    transports[kind] = MakeTransport(static_cast<TransportKind>(kind));
  }
  // Infrared is the choice until the host calls SetPortNum.
  Select(OfKind(static_cast<int>(TransportKind::Infrared)));
}

int32_t LibraryInstance::SetPortNum(int32_t kind, uint32_t parameter) {
  // Refused while busy because ClientDisconnect stops whichever transport is selected; a switch
  // would leave the open one running.
  if (busy != 0) return 0;
  Transport* transport = OfKind(kind);
  if (transport == nullptr || !transport->SetPortParameter(parameter)) return 0;
  Select(transport);
  return 1;
}

uint32_t LibraryInstance::SetConnectTimeout(uint32_t milliseconds) {
  // Goes to every transport, not just the selected one, so the timeout survives a later
  // SetPortNum.
  for (auto& transport : transports) {
    if (transport) transport->SetTimeout(milliseconds);
  }
  return milliseconds;
}

int32_t LibraryInstance::ServerQDX() {
  Transport* transport = Selected();
  // The asking side's link and its connect thread are not to be opened again under it.
  if (busy != 0 || transport == nullptr || !transport->OpenLink()) return 0;
  // A thread that fails to start is no return by itself: the link is stopped and the wait below
  // decides the result.
  if (!transport->StartConnectThread()) transport->StopTransport();
  if (!transport->WaitConnected(transport->Timeout())) {
    transport->StopTransport();
    return 0;
  }
  // Set only once connected, so the failed wait above leaves the instance free for another try.
  busy = 1;
  // ServerQDX's result cannot tell how the connection ended: the log line is the host's one
  // word on it.
  switch (ServeConnection(server)) {
    case ConnectionEnd::kDisconnected:
      break;
    case ConnectionEnd::kLostBetweenFrames:
      LogMessage("ServeConnection: the link ended between requests without Disconnect");
      break;
    case ConnectionEnd::kLostInFrame:
      LogMessage("ServeConnection: the link ended inside a request");
      break;
  }
  // The peer's files and searches are already closed by ServeConnection. The result is 1 even if
  // the link was lost.
  transport->StopTransport();
  busy = 0;
  return 1;
}

int32_t LibraryInstance::ClientConnect() {
  Transport* transport = Selected();
  if (busy != 0 || transport == nullptr || !transport->OpenLink()) return 0;
  // The call still returns 1 if the thread did not start; the host learns the outcome from
  // WaitConnect.
  if (!transport->StartConnectThread()) transport->StopTransport();
  busy = 1;
  return 1;
}

int32_t LibraryInstance::WaitConnect(uint32_t milliseconds) {
  Transport* transport = Selected();
  // A failed wait leaves busy set, so the host must call ClientDisconnect before ClientConnect can
  // work again.
  return transport != nullptr && transport->WaitConnected(milliseconds) ? 1 : 0;
}

int32_t LibraryInstance::ClientDisconnect() {
  if (busy == 0) return 0;
  if (Transport* transport = Selected()) transport->StopTransport();
  busy = 0;
  return 1;
}

}  // namespace qdx
