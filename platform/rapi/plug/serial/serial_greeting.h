#pragma once
// An older terminal's USB serial line before PPP: the line set raw at 115200, the terminal's
// "CLIENT" awaited, and "CLIENTSERVER" answered; pppd then takes the line.

#include <string>
#include <vector>

#include "ce/deadline.h"

namespace rapi::serial {

inline constexpr const char* kClientWord = "CLIENT";
inline constexpr const char* kServerAnswer = "CLIENTSERVER";

// 115200 baud, 8 bits, no parity, raw, modem lines ignored. False with *why.
bool SetLine(int fd, std::string* why);

// Reads until the terminal said "CLIENT" (whatever came before it), then answers. False with
// *why when it did not say it by `deadline`, the line failed, or the answer could not go.
bool Greet(int fd, ce::Deadline deadline, std::string* why);

// pppd's ipparam for the lines this program starts: the ip-up.d and ip-down.d scripts
// (rapi-ppp-link) tell the link managers of those lines alone.
inline constexpr const char* kPppIpParam = "orvel-rapi";

struct PppOptions {
  std::string pppd = "/usr/sbin/pppd";
  std::string local = "192.168.131.102", remote = "192.168.131.201";
  std::string linkName;  // ppp's linkname: the line's name, so the link can be found again
};
// pppd's command line, the line being its standard input.
std::vector<std::string> PppCommand(const PppOptions& options);

}  // namespace rapi::serial
