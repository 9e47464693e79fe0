/*
 * Turns the chosen medium into a link with a terminal on it. MeetTerminal looks at serial first,
 * then infrared, then TCP, gives the PeerLink its descriptor and prints where the terminal can
 * find it before any waiting starts. The wait differs: a pty is watched for a change of line
 * speed, infrared and TCP go through Accept, and a real serial device is not waited for.
 */
#include "peer_media.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "ce/errno_text.h"
#include "ce/unique_fd.h"

namespace qdx::peer {
namespace {

constexpr char kServiceName[] = "QDX Server v1.00";
// A pty starts at this speed; the terminal's set-up switches it to 115200.
constexpr speed_t kPtyIdleSpeed = B9600;

// Raw mode keeps the driver from echoing, editing or translating the binary frames. CLOCAL ignores
// the modem lines, and VMIN 1 with VTIME 0 makes a read block until at least one byte is there.
void MakeRaw(int fd, speed_t speed) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

int OpenSerialLine(const std::string& device, std::string* terminalSide, std::string* error) {
  if (device == "pty") {
    // The holder closes the descriptor on the failure path; release() below passes it to the
    // caller.
    ce::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[128];
    if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 ||
        ptsname_r(master.get(), name, sizeof name) != 0) {
      *error = ce::ErrnoText("cannot make a pseudo-terminal", errno);
      return -1;
    }
    // On Linux both ends of a pty share these settings, so the idle speed set here is what
    // WaitForTerminalOnPty later sees change.
    MakeRaw(master.get(), kPtyIdleSpeed);
    *terminalSide = name;
    return master.release();
  }
  ce::UniqueFd fd(open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    *error = ce::ErrnoText("cannot open " + device, errno);
    return -1;
  }
  // An ordinary file would open just as well, but has no line settings.
  if (!isatty(fd.get())) {
    *error = device + " is not a serial device";
    return -1;
  }
  MakeRaw(fd.get(), B115200);
  // Bytes left from before would otherwise be read as the start of a frame.
  tcflush(fd.get(), TCIOFLUSH);
  *terminalSide = device;
  return fd.release();
}

bool WaitForTerminalOnPty(int line, int waitSeconds, std::string* error) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    termios t{};
    // A speed other than the idle one is the sign that the terminal has set up its end; it is
    // polled for every 20 ms.
    if (tcgetattr(line, &t) == 0 && cfgetospeed(&t) != kPtyIdleSpeed) break;
    if (waitSeconds > 0 && std::chrono::steady_clock::now() > deadline) {
      *error = "no terminal opened the line within " + std::to_string(waitSeconds) + " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Its set-up ends with a purge right after the line settings.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

std::unique_ptr<ce::InfraredDevice> OfferInfraredService(const std::string& id, int* listener,
                                                         std::string* error) {
  ce::InfraredDeviceId device;
  if (!ce::ParseInfraredDeviceName(id, &device)) {
    *error = "an infrared device id is 8 hex digits, got \"" + id + "\"";
    return nullptr;
  }
  int code = 0;
  auto inRange = ce::InfraredDevice::ComeIntoRange(device, &code);
  if (inRange) *listener = inRange->Offer(kServiceName, &code);
  // `code` holds the error of whichever step failed. If Offer failed, returning destroys inRange
  // and takes the device out of range again.
  if (!inRange || *listener < 0) {
    *error = ce::ErrnoText(
        "cannot come into infrared range under " + ce::InfraredMediumFolder().string(), code);
    return nullptr;
  }
  return inRange;
}

}  // namespace qdx::peer

#include <cstdio>

#include "peer_link.h"

namespace qdx::peer {

bool MeetTerminal(PeerLink& link, LinkChoice& choice, int waitSeconds, std::string* error) {
  if (!choice.serial.empty()) {
    std::string terminalSide;
    int line = OpenSerialLine(choice.serial, &terminalSide, error);
    if (line < 0) return false;
    link.UseLine(line);
    std::fprintf(stderr, "qdx-peer: serial line at %s\n", terminalSide.c_str());
    std::fflush(stderr);
    // The line already belongs to the link here, so a failed wait needs no close.
    return choice.serial != "pty" || WaitForTerminalOnPty(line, waitSeconds, error);
  }
  if (!choice.infrared.empty()) {
    int listener = -1;
    // Kept in `choice`, not in a local: the device would leave the range when this function
    // returns.
    choice.inRange = OfferInfraredService(choice.infrared, &listener, error);
    if (!choice.inRange) return false;
    // The link closes the listener it is given once a terminal is accepted, so it gets a duplicate
    // and the descriptor from Offer stays open.
    link.UseListener(dup(listener));
    std::fprintf(stderr, "qdx-peer: in infrared range as %s under %s\n", choice.infrared.c_str(),
                 ce::InfraredMediumFolder().c_str());
    std::fflush(stderr);
    return link.Accept(waitSeconds, error);
  }
  if (!link.Listen(choice.endpoint, error)) return false;
  std::fprintf(stderr, "qdx-peer: listening on %s\n", link.BoundEndpoint().c_str());
  std::fflush(stderr);
  return link.Accept(waitSeconds, error);
}

}  // namespace qdx::peer
