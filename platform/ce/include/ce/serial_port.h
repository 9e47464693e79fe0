#pragma once
// The terminal's serial ports. "COMn" is the device named by $CE_COMn when it is set, else
// /dev/ttyS<n-1>. The port is a terminal device opened exclusively; line events and the
// terminal's read and write timeouts are emulated over poll().
//
// Threads: one thread uses a port at a time, except that WaitEvent may be ended from another
// thread through its cancel descriptor.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ce/deadline.h"

namespace ce {

// Line events, with the terminal's bit values.
enum SerialEvent : uint32_t {
  kEventRxChar = 0x0001,    // a character is waiting to be read
  kEventRxFlag = 0x0002,    // the event character was received
  kEventTxEmpty = 0x0004,   // the last character left the transmit buffer
  kEventCts = 0x0008,       // CTS changed
  kEventDsr = 0x0010,       // DSR changed
  kEventRlsd = 0x0020,      // carrier detect changed
  kEventBreak = 0x0040,     // a break was received
  kEventErr = 0x0080,       // a line error
  kEventRing = 0x0100,      // ring indicator
  // Ours: the other side hung up (a pseudo-terminal's other end closed). Reported whatever
  // the mask, since the line is gone.
  kEventHangUp = 0x8000'0000,
};

// The terminal's timeouts record, in milliseconds. A read ends when the buffer is full, when
// `readInterval` passes between two characters (after the first), or when
// readTotalMultiplier * capacity + readTotalConstant has passed; it may bring 0 bytes.
// A write ends when all is written or writeTotalMultiplier * count + writeTotalConstant has
// passed. A field of 0 turns its rule off.
struct SerialTimeouts {
  uint32_t readInterval = 0;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;
};

// The line settings the exchange sets; everything else stays as the device had it.
struct SerialLine {
  uint32_t baud = 115200;
  uint8_t dataBits = 8;  // 5..8
  bool parity = false;
  uint8_t stopBits = 1;  // 1 or 2
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Binary mode, no parity checking, no CTS/DSR or XON/XOFF flow control, DSR sensitivity off,
  // then the line's speed and framing. False if the device refuses.
  virtual bool SetLine(const SerialLine& line) = 0;
  virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;
  // Drops what waits in the transmit and the receive buffer.
  virtual bool Purge() = 0;
  virtual bool SetEventMask(uint32_t mask) = 0;
  // Waits for an event of the mask (or a hang-up) and reports them. `cancelFd` (or -1) ends
  // the wait with false (ECANCELED) when it becomes readable, `deadline` with false
  // (ETIMEDOUT) once it has passed; false also on an error (errno set).
  virtual bool WaitEvent(uint32_t* events, int cancelFd, Deadline deadline) = 0;
  // Reads by the timeouts' rules, ending at `deadline` too with what has come; *count may be 0.
  // False only on an error (errno set).
  virtual bool Read(uint8_t* buffer, size_t capacity, size_t* count, Deadline deadline) = 0;
  // Writes by the timeouts' rules; *written < count when the write timed out. False on error.
  virtual bool Write(const uint8_t* data, size_t count, size_t* written) = 0;
  // The descriptor, for the log's "handle".
  virtual int Handle() const = 0;
};

// "COMn" -> $CE_COMn, else /dev/ttyS<n-1>; any other name is taken as a device path.
std::string SerialDevicePath(const std::string& name);

// Opens the named port for reading and writing, not shared, existing devices only (a regular
// file is refused). Null with *error set to the errno on failure.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name, int* error);

}  // namespace ce
