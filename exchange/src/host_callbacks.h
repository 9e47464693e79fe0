#pragma once
// The host's functions, process-wide. The library stores each pointer unchanged and calls it
// on the thread that runs the operation; an empty slot is skipped by each caller.

#include "qdx_ce.h"

namespace qdx {

struct HostCallbacks {
  QdxIndicatorFunction indicator = nullptr;
  QdxFutureFunction futureGet = nullptr;  // (name, 60-byte value buffer)
  QdxFutureFunction futureSet = nullptr;  // (name, value)
  QdxMainPFunction mainP = nullptr;
};

HostCallbacks& ProcessCallbacks();

}  // namespace qdx
