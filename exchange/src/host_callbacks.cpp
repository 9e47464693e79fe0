/*
 * Keeps one process-wide table of host functions, created with empty slots on first use.
 */
#include "host_callbacks.h"

namespace qdx {

HostCallbacks& ProcessCallbacks() {
  static HostCallbacks callbacks;
  return callbacks;
}

}  // namespace qdx
