#pragma once
// `qdx-host serve` on the library's own links: out to the peer over TCP, on a serial port, or
// in the stand-in infrared range. Loads the library, registers the named values and answers
// one connection with ServerQDX.

#include <cstdint>
#include <string>

namespace qdx::host {

struct ServeLink {
  enum class Kind { kTcp, kSerial, kInfrared };
  Kind kind = Kind::kTcp;
  std::string address;      // TCP: the peer's dotted IPv4 address
  uint32_t port = 2000;     // TCP port, or the serial port's number (COMn)
  std::string device;       // serial: a device path given for COM1, or empty
  std::string root;         // CE_ROOT, or empty
  std::string library = "libqdx_ce.so";
  bool libraryGiven = false;
  bool haveTimeout = false;
  uint32_t timeoutMs = 0;
  bool verbose = false;     // the library's log shown on standard error as it is written
};

// --serial's value: "COM1" to "COM9" (the device in $CE_COMn, else /dev/ttyS<n-1>), or a
// device path, which is served as COM1 (CE_COM1 is set to it when serving). False for
// anything else.
bool ParseSerialPort(const std::string& text, ServeLink* link);

// Exit code: 0 once a connection ran to its end, 1 otherwise (the cause on standard error).
int ServeOnLink(const ServeLink& link);

class LibraryLog;

// After ServerQDX returned 1, from the library's messages logged since `log`'s mark: removes
// and names the files the peer created and never closed, says when the link to `peer` ended
// without "Disconnect"; 0 when neither happened, else 1. ServerQDX's result cannot tell.
int ConnectionOutcome(LibraryLog& log, const std::string& peer);

}  // namespace qdx::host
