#pragma once
// Sessions asked of WM5-style devices and not yet come: each has an ID (counting up from 1,
// one count for the whole manager, so that devices sharing an address never share an ID) and
// the address its connection must come from.
//
// Threads: any; every call locks. Await blocks its caller only.

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <map>

#include "ce/deadline.h"
#include "ce/mutex.h"
#include "ce/unique_fd.h"

namespace rapi::link {

class PendingSessions {
 public:
  // A fresh ID, awaited from `from`.
  uint32_t Register(in_addr from);
  // Takes `connection` (and returns true) when it is the awaited session `id` from `from`.
  bool Fulfill(in_addr from, uint32_t id, ce::UniqueFd& connection);
  // The connection of session `id`, or an invalid one when `deadline` passed or Stop was
  // called first. The ID is forgotten either way.
  ce::UniqueFd Await(uint32_t id, ce::Deadline deadline);
  // Forgets `id` (its request could not be sent).
  void Cancel(uint32_t id);
  // Every waiter returns empty-handed, now and later.
  void Stop();

 private:
  struct Pending {
    in_addr from;
    ce::UniqueFd connection;
  };
  ce::Mutex mutex_;
  std::condition_variable arrived_;
  std::map<uint32_t, Pending> pending_ CE_GUARDED_BY(mutex_);
  uint32_t next_ CE_GUARDED_BY(mutex_) = 1;
  bool stopped_ CE_GUARDED_BY(mutex_) = false;
};

}  // namespace rapi::link
