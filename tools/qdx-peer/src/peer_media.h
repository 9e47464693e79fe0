#pragma once
// The links other than TCP on which the peer meets a terminal: a serial line (a device, or a
// pseudo-terminal made here for a terminal on this machine) and the stand-in infrared medium.

#include <memory>
#include <string>

#include "ce/infrared_medium.h"

namespace qdx::peer {

// Opens DEVICE raw at 115200 baud 8N1, blocking. DEVICE "pty" makes a pseudo-terminal pair
// instead: the peer keeps one end, *terminalSide names the device a terminal opens (its
// CE_COMn). -1 with *error set on failure.
int OpenSerialLine(const std::string& device, std::string* terminalSide, std::string* error);

// For a line made with "pty": waits until the terminal has opened and set up its end, so that
// nothing sent is dropped by the terminal's purge. waitSeconds 0 waits without limit.
bool WaitForTerminalOnPty(int line, int waitSeconds, std::string* error);

// Brings the device ID (8 hex digits) into infrared range offering "QDX Server v1.00"; the
// listening socket goes to *listener. Destroying the result takes the device out of range.
std::unique_ptr<ce::InfraredDevice> OfferInfraredService(const std::string& id, int* listener,
                                                         std::string* error);

}  // namespace qdx::peer

namespace qdx::peer {

class PeerLink;

// Where the peer meets the terminal: a serial line, the infrared medium, or else TCP.
struct LinkChoice {
  std::string serial;    // a device, "pty", or empty
  std::string infrared;  // a device id, or empty
  std::string endpoint;  // ADDRESS:PORT for TCP
  std::unique_ptr<ce::InfraredDevice> inRange;  // held while the exchange runs
};

// Opens the chosen link, tells on standard error where the terminal finds it, and waits for
// the terminal. False with *error set.
bool MeetTerminal(PeerLink& link, LinkChoice& choice, int waitSeconds, std::string* error);

}  // namespace qdx::peer
