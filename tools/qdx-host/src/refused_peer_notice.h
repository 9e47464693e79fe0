#pragma once
// While the library waits for a link: says once, as soon as the library logs it, that the peer
// refused the connection and until when the library tries again ("qdx-host: the PC peer at
// 127.0.0.1:2000 refused the connection; trying again until 14:05:09 (Ctrl+C to stop)").

#include <cstdint>
#include <string>

#include "library_log.h"

namespace qdx::host {

class RefusedPeerNotice {
 public:
  // Just before the library starts to connect, which then tries for `timeoutMs`. `peer` names
  // the peer as the line shows it.
  RefusedPeerNotice(LibraryLog& log, std::string peer, uint32_t timeoutMs);
  // Once the wait is over: nothing more is said.
  ~RefusedPeerNotice();
  RefusedPeerNotice(const RefusedPeerNotice&) = delete;
  RefusedPeerNotice& operator=(const RefusedPeerNotice&) = delete;

 private:
  LibraryLog& log_;
};

}  // namespace qdx::host
