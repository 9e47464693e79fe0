#pragma once
// A slow link on one machine: a TCP relay that accepts connections on loopback and joins each
// to a target, holding every byte for a set one-way delay and letting bytes onto the "line" no
// faster than a set rate. Kernel delay queues are not available here, so benchmarks and tests
// put this between the two sides of a link instead.
//
// The model per direction: bytes read from the sender queue for the line; the line carries
// them at `bytesPerSecond`; each piece is delivered `oneWayDelay` after the line has carried
// it. At most `queueBytes` wait in the relay (on the line or still to be carried); beyond that
// the relay stops reading and TCP's own flow control holds the sender back.
//
// Threads: Start and Stop on the owner's thread; the relay runs its own threads until Stop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace link_relay {

struct LinkShape {
  std::chrono::microseconds oneWayDelay{0};
  double bytesPerSecond = 0;  // 0: no limit
  size_t queueBytes = 0;      // 0: what the line holds at its rate and delay, plus 1 MiB

  // Both directions' delay from a round trip, and a rate in megabits per second.
  static LinkShape FromRoundTrip(double roundTripMs, double megabitsPerSecond);
  size_t QueueBound() const;
};

class LinkRelay {
 public:
  LinkRelay(LinkShape shape, std::string targetHost, uint16_t targetPort);
  ~LinkRelay();
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  // Listens on `listenHost`:`listenPort` (port 0 picks a free one). False with *error set.
  bool Start(std::string* error, const std::string& listenHost = "127.0.0.1",
             uint16_t listenPort = 0);
  uint16_t port() const;
  // Cuts every joined connection and waits for the relay's threads.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace link_relay
