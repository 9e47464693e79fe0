/*
 * Opens a terminal device by port name and serves reads, writes and event waits on its
 * non-blocking descriptor. OpenSerialPort resolves the name, checks and locks the device, then
 * hands the descriptor to the port object. Read and Write try the system call first and poll only
 * when it yields nothing, bounded by the stored timeouts. WaitEvent compares the modem lines with
 * the state kept from the previous look. Failures come back as false or null, with the reason in
 * errno or *error.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>

#include "ce/deadline.h"
#include "ce/serial_port.h"
#include "ce/unique_fd.h"

namespace ce {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

constexpr uint32_t kMaxWord = 0xFFFFFFFFu;
// How often modem lines are looked at while waiting, on devices that have them.
constexpr int kModemPollMs = 20;

std::optional<speed_t> SpeedOf(uint32_t baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return std::nullopt;
  }
}

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(UniqueFd fd) : fd_(std::move(fd)) {
    // A successful call also records the starting state, so the first WaitEvent reports changes
    // since opening, not lines that were already up.
    hasModemLines_ = ioctl(fd_.get(), TIOCMGET, &lines_) == 0;
  }

  bool SetLine(const SerialLine& line) override {
    termios t{};
    if (tcgetattr(fd_.get(), &t) != 0) return false;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL: carrier never gates reading; its changes are watched through the modem lines.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL;
    switch (line.dataBits) {
      case 5: t.c_cflag |= CS5; break;
      case 6: t.c_cflag |= CS6; break;
      case 7: t.c_cflag |= CS7; break;
      default: t.c_cflag |= CS8; break;
    }
    if (line.parity) t.c_cflag |= PARENB;
    if (line.stopBits == 2) t.c_cflag |= CSTOPB;
    // With both at zero a read does not wait for bytes. Read treats a zero result like EAGAIN and
    // does its waiting in poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // Looked up before tcsetattr, so an unsupported rate leaves the device's settings as they
    // were.
    std::optional<speed_t> speed = SpeedOf(line.baud);
    if (!speed) {
      errno = EINVAL;
      return false;
    }
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
    return tcsetattr(fd_.get(), TCSANOW, &t) == 0;
  }

  bool SetTimeouts(const SerialTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }

  bool Purge() override { return tcflush(fd_.get(), TCIOFLUSH) == 0; }

  bool SetEventMask(uint32_t mask) override {
    mask_ = mask;
    return true;
  }

  bool WaitEvent(uint32_t* events, int cancelFd, Deadline deadline) override {
    *events = 0;
    for (;;) {
      uint32_t found = ModemLineEvents();
      // POLLIN is asked for only when the mask wants it; otherwise unread bytes would wake the
      // poll at once on every round and the loop would spin. Hang-up and errors are reported even
      // with no events requested.
      pollfd p[2] = {{fd_.get(), static_cast<short>((mask_ & kEventRxChar) ? POLLIN : 0), 0},
                     {cancelFd, POLLIN, 0}};
      // Modem lines have no descriptor event: they are looked at again every few milliseconds.
      const Deadline wake = hasModemLines_ ? deadline.Sooner(Deadline::After(Millis(kModemPollMs))) : deadline;
      int ready = PollUntil(std::span<pollfd>(p, cancelFd >= 0 ? 2 : 1), wake);
      if (ready < 0) return false;
      if (cancelFd >= 0 && (p[1].revents & POLLIN)) {
        errno = ECANCELED;
        return false;
      }
      if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) found |= kEventHangUp;
      if (p[0].revents & POLLIN) found |= kEventRxChar;
      // Hang-up passes whatever the mask says: poll keeps reporting it, so filtering it out would
      // leave the loop spinning until the deadline.
      found &= mask_ | kEventHangUp;
      if (found != 0) {
        *events = found;
        return true;
      }
      // The poll may have ended only for the next modem look, so the caller's own deadline
      // decides. Testing it last gives even an expired deadline one look for events.
      if (deadline.Passed()) {
        errno = ETIMEDOUT;
        return false;
      }
    }
  }

  // Ends at the earliest of the caller's deadline, the total limit and the gap since the last
  // byte. Running out of time is still success, with *count holding what came, possibly 0.
  bool Read(uint8_t* buffer, size_t capacity, size_t* count, Deadline deadline) override {
    *count = 0;
    const SerialTimeouts& t = timeouts_;
    const bool totalRule = t.readTotalMultiplier != 0 || t.readTotalConstant != 0;
    // Interval "all ones" with no total: return at once with whatever is waiting.
    const bool immediate = t.readInterval == kMaxWord && !totalRule;
    // All ones together with a total rule stays an ordinary interval of about 49 days, so in
    // practice the total limit ends the read.
    const bool intervalRule = t.readInterval != 0 && !immediate;
    const auto start = Clock::now();
    // Multiplier 2, capacity 100 and constant 50 give 250 ms, counted from the start and not
    // extended by arriving bytes.
    const auto totalDeadline =
        start + Millis(uint64_t{t.readTotalMultiplier} * capacity + t.readTotalConstant);
    auto lastByte = start;
    size_t got = 0;
    bool hungUp = false;
    while (got < capacity) {
      ssize_t n = read(fd_.get(), buffer + got, capacity - got);
      if (n > 0) {
        got += static_cast<size_t>(n);
        lastByte = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return Fail(got, count);
      if (hungUp) {
        errno = EIO;  // the line is gone and nothing is left to read
        return Fail(got, count);
      }
      if (immediate) break;
      Deadline end = deadline;
      if (totalRule) end = end.Sooner(Deadline::At(totalDeadline));
      // The gap counts only once a byte has arrived; silence before the first byte is bounded by
      // the other limits alone.
      if (intervalRule && got > 0) end = end.Sooner(Deadline::At(lastByte + Millis(t.readInterval)));
      if (end.Passed()) break;
      pollfd p{fd_.get(), POLLIN, 0};
      int ready = PollUntil(p, end);
      if (ready < 0) return Fail(got, count);
      // Only noted here: the loop reads again to drain bytes that arrived before the hang-up, and
      // fails with EIO once a read finds nothing.
      if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp = true;
    }
    *count = got;
    return true;
  }

  // The limit is fixed once for the whole call. When it passes, the result is true with *written
  // below count; with no total rule the wait has no end.
  bool Write(const uint8_t* data, size_t count, size_t* written) override {
    *written = 0;
    const SerialTimeouts& t = timeouts_;
    const bool totalRule = t.writeTotalMultiplier != 0 || t.writeTotalConstant != 0;
    const Deadline end = totalRule ? Deadline::After(Millis(uint64_t{t.writeTotalMultiplier} * count +
                                                          t.writeTotalConstant))
                                   : Deadline::Never();
    size_t sent = 0;
    while (sent < count) {
      ssize_t n = write(fd_.get(), data + sent, count - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        *written = sent;
        return false;
      }
      if (end.Passed()) break;
      pollfd p{fd_.get(), POLLOUT, 0};
      if (PollUntil(p, end) < 0) {
        *written = sent;
        return false;
      }
    }
    *written = sent;
    return true;
  }

  int Handle() const override { return fd_.get(); }

 private:
  bool Fail(size_t got, size_t* count) {
    *count = got;
    return false;
  }

  // Changes of the modem lines since they were last looked at, as events.
  uint32_t ModemLineEvents() {
    if (!hasModemLines_) return 0;
    int now = 0;
    if (ioctl(fd_.get(), TIOCMGET, &now) != 0) return 0;
    int changed = now ^ lines_;
    // Stored whatever the mask holds, so a change the mask leaves out is used up and a later
    // SetEventMask does not bring it back.
    lines_ = now;
    uint32_t events = 0;
    if (changed & TIOCM_CD) events |= kEventRlsd;
    if (changed & TIOCM_CTS) events |= kEventCts;
    if (changed & TIOCM_DSR) events |= kEventDsr;
    if ((changed & TIOCM_RI) && !(now & TIOCM_RI)) events |= kEventRing;  // trailing edge
    return events;
  }

  UniqueFd fd_;
  bool hasModemLines_ = false;
  int lines_ = 0;
  uint32_t mask_ = 0;
  SerialTimeouts timeouts_;
};

bool ParseComName(const std::string& name, int* number) {
  if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "com") != 0)) {
    return false;
  }
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    // The bound is tested before multiplying, so n never exceeds 1000 * 10 + 9 = 10009 and cannot
    // overflow.
    if (name[i] < '0' || name[i] > '9' || n > 1000) return false;
    n = n * 10 + (name[i] - '0');
  }
  if (n < 1) return false;
  *number = n;
  return true;
}

}  // namespace

// "COM3" gives the value of CE_COM3 if that is set and not empty, else /dev/ttyS2. A name of
// another form is taken as a path unchanged.
std::string SerialDevicePath(const std::string& name) {
  int number = 0;
  if (!ParseComName(name, &number)) return name;
  std::string variable = "CE_COM" + std::to_string(number);
  if (const char* device = std::getenv(variable.c_str()); device != nullptr && *device != '\0') {
    return device;
  }
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name, int* error) {
  std::string path = SerialDevicePath(name);
  // O_NONBLOCK keeps the open from waiting for carrier; O_NOCTTY keeps the device from becoming
  // the controlling terminal.
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    *error = errno;
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd.get())) {
    *error = ENOTTY;
    return nullptr;
  }
  // Not shared: the advisory lock holds between processes (root included), TIOCEXCL keeps
  // other users' opens out.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    *error = EBUSY;
    return nullptr;
  }
  ioctl(fd.get(), TIOCEXCL);
  *error = 0;
  return std::make_unique<PosixSerialPort>(std::move(fd));
}

}  // namespace ce
