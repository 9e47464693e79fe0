#pragma once
// SIGTERM and SIGINT as a descriptor: the handler only marks an eventfd readable, so the
// serving loop can poll it beside its listener. One per process, kept until it exits.

#include "ce/unique_fd.h"

namespace rapi::terminal {

class StopSignal {
 public:
  // Installs the handlers; false (errno set) when the descriptor could not be made.
  bool Install();
  // Readable once a stop signal arrived.
  int fd() const { return fd_.get(); }

 private:
  ce::UniqueFd fd_;
};

}  // namespace rapi::terminal
