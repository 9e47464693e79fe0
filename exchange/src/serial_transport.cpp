#include "serial_transport.h"

#include <cerrno>
#include <cstdio>

#include "log.h"

namespace qdx {
namespace {

// The line's timeouts: 3 s between characters, 25 ms per byte plus 2 s for a whole read or
// write (about ten times the time 115200 baud needs).
constexpr ce::SerialTimeouts kLineTimeouts{3000, 25, 2000, 25, 2000};

constexpr uint32_t kConnectEvents = ce::kEventRxChar | ce::kEventRxFlag | ce::kEventCts |
                                    ce::kEventDsr | ce::kEventRlsd | ce::kEventBreak |
                                    ce::kEventErr | ce::kEventRing;
constexpr uint32_t kReceiveEvents = ce::kEventRxChar | ce::kEventRlsd;

}  // namespace

SerialTransport::SerialTransport() : SerialTransport(&ce::OpenSerialPort) {}

SerialTransport::SerialTransport(PortOpener opener) : opener_(std::move(opener)) {}

SerialTransport::~SerialTransport() { EndConnectThread(); }

bool SerialTransport::SetPortParameter(uint32_t portNumber) {
  if (portNumber < 1 || portNumber > 9) return false;
  portNumber_ = portNumber;
  return true;
}

bool SerialTransport::Open() {
  port_.reset();
  char name[16];
  std::snprintf(name, sizeof name, "COM%u", portNumber_);
  int error = 0;
  port_ = opener_(name, &error);
  if (!port_) {
    LogMessage("nPort %s not open.", name);
    SetErrorText("Невозможно открыть порт COM%u", portNumber_);
    return false;
  }
  LogMessage("Open %s,handle=%08X", name, static_cast<unsigned>(port_->Handle()));
  // As on the terminal, a device that refuses a setting is used as it is.
  ce::SerialLine line;  // 115200 baud, 8 data bits, no parity, 1 stop bit
  port_->SetLine(line);
  port_->SetTimeouts(kLineTimeouts);
  port_->Purge();
  return true;
}

bool SerialTransport::Connect() {
  if (!port_) return false;
  port_->SetEventMask(kConnectEvents);
  uint32_t events = 0;
  // Whatever the event, the line is alive; StopTransport (the wake-up) or the timeout ends the
  // wait.
  return port_->WaitEvent(&events, WakeFd(), ConnectDeadline());
}

bool SerialTransport::Receive(uint8_t* buffer, size_t capacity, size_t* count) {
  *count = 0;
  if (!port_) return false;
  port_->SetEventMask(kReceiveEvents);
  // A quiet line fails like a socket's wait that runs out.
  uint32_t events = 0;
  if (!port_->WaitEvent(&events, -1, ReceiveDeadline())) return false;
  if (events & ce::kEventRlsd) return false;
  // The read waits on for more after the first byte: it counts as part of the frame that byte
  // may begin, and is bounded as the rest of that frame is.
  const auto arrived = ce::Deadline::Clock::now();
  size_t got = 0;
  if (!port_->Read(buffer, capacity, &got, ReceiveDeadline())) return false;
  if (got > 0) NoteFirstByte(arrived);
  if (got == 0 && (events & ce::kEventHangUp)) return false;
  *count = got;
  return true;
}

bool SerialTransport::Send(const uint8_t* data, size_t count) {
  size_t written = 0;
  // A write cut short by its timeout would leave half a frame on the line, which the peer
  // cannot resynchronise from: that fails like an error.
  if (!port_ || !port_->Write(data, count, &written) || written != count) {
    LogMessage("Ошибка записи порта");
    return false;
  }
  return true;
}

bool SerialTransport::Close() {
  port_.reset();
  return true;
}

}  // namespace qdx
