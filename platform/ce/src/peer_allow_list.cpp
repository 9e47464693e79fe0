/*
 * Decides which peers may connect and logs the refusals. Addresses are held as 16 bytes, with IPv4
 * in its mapped IPv6 form, so one prefix comparison serves both families. Add fills the list,
 * MayListenOn checks a listening address against it, and Admit applies it to an accepted
 * connection. The mutex covers only the record of logged refusals, not the list itself.
 */
#include "ce/peer_allow_list.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ce {
namespace {

using Address = std::array<uint8_t, 16>;

constexpr int kMappedPrefixBits = 96;  // ::ffff:0:0/96 holds the IPv4 addresses
// Past this many remembered addresses, those named long enough ago are forgotten.
constexpr size_t kForgetAbove = 256;

Address MappedIPv4(const in_addr& v4) {
  Address a{};
  a[10] = a[11] = 0xFF;
  std::memcpy(a.data() + 12, &v4, 4);
  return a;
}

bool IsMappedIPv4(const Address& a) {
  return std::all_of(a.begin(), a.begin() + 10, [](uint8_t b) { return b == 0; }) && a[10] == 0xFF &&
         a[11] == 0xFF;
}

bool ToAddress(const sockaddr* address, Address* out) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4;
    // Copying into a local of the right type avoids reading through a pointer that may be
    // misaligned for it.
    std::memcpy(&v4, address, sizeof v4);
    *out = MappedIPv4(v4.sin_addr);
    return true;
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    std::memcpy(out->data(), &v6.sin6_addr, 16);
    return true;
  }
  return false;
}

bool InPrefix(const Address& a, const Address& prefix, int bits) {
  size_t whole = static_cast<size_t>(bits / 8);
  if (std::memcmp(a.data(), prefix.data(), whole) != 0) return false;
  int rest = bits % 8;
  // Needed for 128 bits too, where a[whole] would lie past the end of the array.
  if (rest == 0) return true;
  auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (prefix[whole] & mask);
}

bool IsLoopback(const Address& a) {
  static const Address kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const Address kLoopback4 = MappedIPv4(in_addr{htonl(INADDR_LOOPBACK)});
  return a == kLoopback6 || InPrefix(a, kLoopback4, kMappedPrefixBits + 8);
}

std::string Text(const Address& a) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (IsMappedIPv4(a)) {
    inet_ntop(AF_INET, a.data() + 12, text, sizeof text);
  } else {
    inet_ntop(AF_INET6, a.data(), text, sizeof text);
  }
  return text;
}

std::string Text(const sockaddr* address) {
  Address a{};
  return ToAddress(address, &a) ? Text(a) : "an address that is not IP";
}

}  // namespace

PeerAllowList::PeerAllowList(std::string program, std::FILE* log, Clock clock)
    : program_(std::move(program)), log_(log), clock_(std::move(clock)) {}

// Accepts "any", a bare address or ADDR/BITS. On failure the list is unchanged and error, which
// must not be null, receives the message.
bool PeerAllowList::Add(std::string_view value, std::string* error) {
  if (value == "any") {
    everyone_ = true;
    return true;
  }
  size_t slash = value.find('/');
  std::string host(value.substr(0, slash));
  bool six = host.find(':') != std::string::npos;
  Entry entry{};
  if (six) {
    in6_addr v6{};
    // An emptied host marks a failed parse for either family, and the shared check below reports
    // it.
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) host.clear();
    std::memcpy(entry.prefix.data(), &v6, 16);
  } else {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1) host.clear();
    entry.prefix = MappedIPv4(v4);
  }
  if (host.empty()) {
    *error = "--allow " + std::string(value) +
             ": expected ADDR[/BITS] with a numeric IPv4 or IPv6 address, or \"any\"";
    return false;
  }
  int maxBits = six ? 128 : 32;
  int bits = maxBits;
  if (slash != std::string_view::npos) {
    std::string_view digits = value.substr(slash + 1);
    // At most three digits keeps std::stoi within range; 999 still converts and is then turned
    // down by the maxBits check.
    bool number = !digits.empty() && digits.size() <= 3 &&
                  std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    bits = number ? std::stoi(std::string(digits)) : -1;
    if (bits < 0 || bits > maxBits) {
      *error = "--allow " + std::string(value) + ": BITS must be a number from 0 to " +
               std::to_string(maxBits);
      return false;
    }
  }
  entry.bits = six ? bits : kMappedPrefixBits + bits;
  entries_.push_back(entry);
  return true;
}

bool PeerAllowList::Allows(const sockaddr* address) const {
  Address a{};
  // This test comes before everyone_, so an address that is not IP is not allowed even under
  // "any".
  if (!ToAddress(address, &a)) return false;
  if (everyone_) return true;
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return InPrefix(a, e.prefix, e.bits); });
}

bool PeerAllowList::MayListenOn(const sockaddr* address) const {
  Address a{};
  // The loopback rule concerns IP only; other address families may be listened on without an
  // entry.
  if (!ToAddress(address, &a)) return true;
  if (everyone_) {
    std::fprintf(log_,
                 "%s: warning: --allow any: everyone who reaches %s may connect, and nothing asks "
                 "for a password\n",
                 program_.c_str(), Text(a).c_str());
    std::fflush(log_);
    return true;
  }
  if (!entries_.empty() || IsLoopback(a)) return true;
  std::fprintf(log_,
               "%s: not listening on %s: beyond loopback anyone could connect and nothing asks for "
               "a password; name who may with --allow 192.168.1.0/24, or serve everyone with "
               "--allow any\n",
               program_.c_str(), Text(a).c_str());
  std::fflush(log_);
  return false;
}

// On refusal the descriptor is already closed, so the caller must not use or close it again.
bool PeerAllowList::Admit(int fd, const sockaddr* peer) {
  if (empty() || Allows(peer)) return true;
  close(fd);
  Address a{};
  ToAddress(peer, &a);  // a peer that is not IP shares one all-zero slot
  auto now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  if (lastNamed_.size() > kForgetAbove) {
    // Only entries whose interval has run out are dropped. Their next refusal would be logged
    // anyway, so forgetting them does not change the log.
    std::erase_if(lastNamed_, [&](const auto& named) { return now - named.second >= kRefusalLogInterval; });
  }
  auto [it, fresh] = lastNamed_.try_emplace(a, now);
  // A silenced refusal leaves the stored time alone, so a peer that keeps trying is still logged
  // once per interval.
  if (!fresh && now - it->second < kRefusalLogInterval) return false;
  it->second = now;
  std::fprintf(log_, "%s: refused a connection from %s (not in --allow)\n", program_.c_str(),
               Text(peer).c_str());
  std::fflush(log_);
  return false;
}

}  // namespace ce
