// The serial port over pseudo-terminal pairs: naming, exclusive opening, emulated timeouts,
// line events and hang-up.
#include <gtest/gtest.h>

#include <sys/eventfd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "ce/pty_pair.h"
#include "ce/serial_port.h"
#include "ce/temp_dir.h"

namespace ce {
namespace {

using Clock = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

// Whole milliseconds, rounded down; the lower limits in the tests are set a little under the
// nominal times.
ms Since(Clock::time_point start) {
  return std::chrono::duration_cast<ms>(Clock::now() - start);
}

// The environment override lasts only for this function, which is enough because the name is
// resolved while opening. A failed open is recorded as a test failure and returned as null, so
// callers still check the pointer.
std::unique_ptr<SerialPort> OpenPty(const testing::PtyPair& pty) {
  testing::ScopedEnv com("CE_COM4", pty.path());
  int error = -1;
  auto port = OpenSerialPort("COM4", &error);
  EXPECT_NE(port, nullptr) << std::strerror(error);
  if (port) {
    EXPECT_TRUE(port->SetLine(SerialLine{}));
  }
  return port;
}

TEST(SerialPort, ComNamesMapToDevices) {
  // A CE_COMn variable overrides the device, but an empty one counts as unset, so COM5 still falls
  // back to /dev/ttyS4. The default for COMn is ttyS(n-1), in either letter case. COM0, COMx and a
  // bare COM are not port names and pass through unchanged, as does a device path.
  testing::ScopedEnv set("CE_COM3", "/dev/pts/77");
  testing::ScopedEnv empty("CE_COM5", "");
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM3", "/dev/pts/77"},  {"COM1", "/dev/ttyS0"}, {"COM5", "/dev/ttyS4"},
      {"COM9", "/dev/ttyS8"},   {"com2", "/dev/ttyS1"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM", "COM"},           {"COM0", "COM0"},       {"COMx", "COMx"},
  };
  for (const Case& c : cases) EXPECT_EQ(SerialDevicePath(c.name), c.path) << c.name;
}

TEST(SerialPort, OpensOnlyAnExistingTerminalNotShared) {
  testing::TempDir dir;
  int error = 0;
  {
    testing::ScopedEnv com("CE_COM6", (dir / "absent").string());
    EXPECT_EQ(OpenSerialPort("COM6", &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir / "absent")) << "opening must not create";
  }
  {
    // A regular file exists and can be opened, so the refusal has to come from checking that it is
    // a terminal.
    testing::ScopedEnv com("CE_COM6", dir.Write("plain", "x").string());
    EXPECT_EQ(OpenSerialPort("COM6", &error), nullptr);
    EXPECT_EQ(error, ENOTTY);
  }
  testing::PtyPair pty;
  auto first = OpenPty(pty);
  ASSERT_NE(first, nullptr);
  // The second open uses the device path instead of the COM name, so the exclusion must hold for
  // the device and not for the name.
  EXPECT_EQ(OpenSerialPort(pty.path(), &error), nullptr) << "a second open shares the port";
  EXPECT_EQ(error, EBUSY);
  first.reset();
  EXPECT_NE(OpenSerialPort(pty.path(), &error), nullptr) << "closing releases the port";
}

TEST(SerialPort, ReadTimeoutRules) {
  testing::PtyPair pty;
  auto port = OpenPty(pty);
  ASSERT_NE(port, nullptr);
  uint8_t buffer[16];
  size_t got = 99;

  // Total: multiplier per byte asked for plus the constant; nothing came, 0 bytes is no error.
  port->SetTimeouts({0, 20, 100, 0, 0});
  auto start = Clock::now();
  EXPECT_TRUE(port->Read(buffer, 10, &got, Deadline::Never()));
  EXPECT_EQ(got, 0u);
  EXPECT_GE(Since(start), ms(290));
  EXPECT_LT(Since(start), ms(2000));

  // Interval: after the first characters a silence of the interval ends the read, long before
  // the total.
  port->SetTimeouts({150, 0, 10000, 0, 0});
  ASSERT_TRUE(pty.Write("abc", 3));
  start = Clock::now();
  EXPECT_TRUE(port->Read(buffer, sizeof buffer, &got, Deadline::Never()));
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
  EXPECT_GE(Since(start), ms(140));
  EXPECT_LT(Since(start), ms(5000));

  // A full buffer ends the read at once, the interval notwithstanding.
  ASSERT_TRUE(pty.Write("0123456789", 10));
  usleep(50 * 1000);
  start = Clock::now();
  EXPECT_TRUE(port->Read(buffer, 10, &got, Deadline::Never()));
  EXPECT_EQ(got, 10u);
  EXPECT_LT(Since(start), ms(140));

  // Characters that keep coming within the interval keep the read going.
  auto writer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 4; ++i) {
      usleep(60 * 1000);
      pty.Write("z", 1);
    }
  });
  EXPECT_TRUE(port->Read(buffer, sizeof buffer, &got, Deadline::Never()));
  writer.get();
  EXPECT_EQ(got, 4u);
}

TEST(SerialPort, WriteReachesThePeerAndPurgeDropsInput) {
  testing::PtyPair pty;
  auto port = OpenPty(pty);
  ASSERT_NE(port, nullptr);
  port->SetTimeouts({0, 25, 2000, 25, 2000});
  size_t written = 0;
  ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>("hello"), 5, &written));
  EXPECT_EQ(written, 5u);
  char got[5];
  ASSERT_TRUE(pty.Read(got, 5));
  EXPECT_EQ(std::memcmp(got, "hello", 5), 0);

  ASSERT_TRUE(pty.Write("stale", 5));
  usleep(50 * 1000);
  EXPECT_TRUE(port->Purge());
  port->SetTimeouts({0, 0, 100, 0, 0});
  uint8_t buffer[8];
  size_t count = 9;
  EXPECT_TRUE(port->Read(buffer, sizeof buffer, &count, Deadline::Never()));
  EXPECT_EQ(count, 0u);
}

TEST(SerialPort, EventsCancelAndHangUp) {
  testing::PtyPair pty;
  auto port = OpenPty(pty);
  ASSERT_NE(port, nullptr);
  port->SetEventMask(kEventRxChar | kEventRlsd);

  int cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  uint32_t events = 0;
  auto waiting = std::async(std::launch::async, [&] { return port->WaitEvent(&events, cancel, Deadline::Never()); });
  EXPECT_EQ(waiting.wait_for(ms(200)), std::future_status::timeout) << "no event yet";
  uint64_t one = 1;
  ASSERT_EQ(write(cancel, &one, sizeof one), 8);
  ASSERT_EQ(waiting.wait_for(ms(5000)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  close(cancel);

  ASSERT_TRUE(pty.Write("x", 1));
  ASSERT_TRUE(port->WaitEvent(&events, -1, Deadline::Never()));
  EXPECT_EQ(events, uint32_t{kEventRxChar});
  // Level, not edge: the character still waits, so the next wait ends at once.
  ASSERT_TRUE(port->WaitEvent(&events, -1, Deadline::Never()));
  EXPECT_TRUE(events & kEventRxChar);

  pty.HangUp();
  ASSERT_TRUE(port->WaitEvent(&events, -1, Deadline::Never()));
  EXPECT_TRUE(events & kEventHangUp);
  uint8_t buffer[4];
  size_t got = 0;
  port->SetTimeouts({3000, 25, 2000, 0, 0});
  auto start = Clock::now();
  EXPECT_FALSE(port->Read(buffer, sizeof buffer, &got, Deadline::Never()));
  EXPECT_LT(Since(start), ms(2000)) << "a hung-up line must not wait for the timeouts";
}

TEST(SerialPort, DeadlinesEndWaitsAndReads) {
  testing::PtyPair pty;
  auto port = OpenPty(pty);
  ASSERT_NE(port, nullptr);
  port->SetEventMask(kEventRxChar);
  uint32_t events = 9;
  auto start = Clock::now();
  errno = 0;
  EXPECT_FALSE(port->WaitEvent(&events, -1, Deadline::After(ms(200))));
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(events, 0u);
  EXPECT_GE(Since(start), ms(200));

  // A read whose own rules would wait 10 s for more ends at the deadline with what came.
  port->SetTimeouts({10000, 0, 10000, 0, 0});
  ASSERT_TRUE(pty.Write("ab", 2));
  uint8_t buffer[8];
  size_t got = 0;
  start = Clock::now();
  EXPECT_TRUE(port->Read(buffer, sizeof buffer, &got, Deadline::After(ms(200))));
  EXPECT_EQ(got, 2u);
  EXPECT_GE(Since(start), ms(200));
  // An event that has come is reported whatever the deadline.
  ASSERT_TRUE(pty.Write("c", 1));
  ASSERT_TRUE(port->WaitEvent(&events, -1, Deadline::After(ms(5000))));
  EXPECT_EQ(events, uint32_t{kEventRxChar});
  EXPECT_TRUE(port->WaitEvent(&events, -1, Deadline::After(ms(0)))) << "a passed deadline still sees a waiting character";
}

}  // namespace
}  // namespace ce
