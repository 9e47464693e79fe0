#pragma once
// Who may connect to a program that listens: the addresses given with --allow ADDR[/BITS], or
// everyone with --allow any. The services behind our listeners ask no password, so a listener
// beyond loopback must name who may come, and everyone else is turned away at accept.
//
// An IPv4 address is compared as its IPv4-mapped IPv6 form (::ffff:a.b.c.d), so an IPv4 entry
// matches a peer that arrives IPv4-mapped on an IPv6 socket, and "::/0" matches everyone.
//
// Threads: Add before serving; MayListenOn, Admit and Allows from any thread.

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ce {

class PeerAllowList {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // A refused address is named on `log` at most once in this long.
  static constexpr std::chrono::seconds kRefusalLogInterval{60};

  // `program` prefixes every line written to `log`; `clock` paces the refusal lines.
  explicit PeerAllowList(std::string program, std::FILE* log = stderr,
                         Clock clock = std::chrono::steady_clock::now);

  // Adds one --allow value: "any", or a numeric IPv4 or IPv6 address with an optional prefix
  // length (/0../32, /0../128; host bits beyond it are ignored). False with *error saying what
  // is wrong; the list is unchanged then.
  bool Add(std::string_view value, std::string* error);

  bool empty() const { return entries_.empty() && !everyone_; }

  // Whether a peer at `address` (AF_INET or AF_INET6) matches an entry. Other families and an
  // empty list match nothing.
  bool Allows(const sockaddr* address) const;

  // Called before binding `address`. Loopback needs no entry; anything else needs at least
  // one. False, with one line on the log saying why and how to allow, when the program must
  // not listen there. With "any", writes a warning line and returns true.
  bool MayListenOn(const sockaddr* address) const;

  // The accept hook: true when the peer on the accepted descriptor `fd` may be served (always
  // so for an empty list, which MayListenOn kept on loopback). Otherwise closes `fd` before
  // anything is read, names the address on the log unless it was named within the last
  // kRefusalLogInterval, and returns false.
  bool Admit(int fd, const sockaddr* peer);

 private:
  using Address = std::array<uint8_t, 16>;  // IPv6, IPv4 mapped
  struct Entry {
    Address prefix;
    int bits;
  };

  std::string program_;
  std::FILE* log_;
  Clock clock_;
  std::vector<Entry> entries_;
  bool everyone_ = false;
  std::mutex mutex_;  // guards lastNamed_
  std::map<Address, std::chrono::steady_clock::time_point> lastNamed_;
};

}  // namespace ce
