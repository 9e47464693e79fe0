/*
 * Pairs sockets that devices open with IDs given out earlier: Register makes a slot, Await sleeps
 * on it, Fulfill moves the socket in from another thread, and Await or Cancel removes the slot.
 */
#include "pending_sessions.h"

#include "rapi/handshake_layout.h"

namespace rapi::link {

uint32_t PendingSessions::Register(in_addr from) {
  ce::MutexLock lock(mutex_);
  uint32_t id = next_++;
  if (next_ == 0) next_ = kFirstSessionId;
  pending_[id] = Pending{from, {}};
  return id;
}

bool PendingSessions::Fulfill(in_addr from, uint32_t id, ce::UniqueFd& connection) {
  {
    ce::MutexLock lock(mutex_);
    auto it = pending_.find(id);
    // A slot takes one connection only; on false the caller still owns the one it offered.
    if (it == pending_.end() || it->second.from.s_addr != from.s_addr || it->second.connection) {
      return false;
    }
    it->second.connection = std::move(connection);
  }
  // Waiters for different IDs share this condition variable, so waking just one could wake the
  // wrong one.
  arrived_.notify_all();
  return true;
}

ce::UniqueFd PendingSessions::Await(uint32_t id, ce::Deadline deadline) {
  ce::MutexLock lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return {};
  while (!it->second.connection && !stopped_ && !deadline.Passed()) {
    if (deadline.never()) lock.Wait(arrived_);
    else lock.WaitUntil(arrived_, deadline.when());
  }
  // A connection already in the slot is handed over even after Stop or the deadline.
  ce::UniqueFd connection = std::move(it->second.connection);
  pending_.erase(it);
  return connection;
}

void PendingSessions::Cancel(uint32_t id) {
  ce::MutexLock lock(mutex_);
  pending_.erase(id);
}

void PendingSessions::Stop() {
  {
    ce::MutexLock lock(mutex_);
    stopped_ = true;
  }
  arrived_.notify_all();
}

}  // namespace rapi::link
