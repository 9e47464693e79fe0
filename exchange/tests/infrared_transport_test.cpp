// The infrared link over the stand-in medium: the six device queries (once with the real
// one-second pauses, otherwise counted through the pause seam), a device arriving in time for
// the last query, connect failures and a whole exchange.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "ce/infrared_medium.h"
#include "ce/temp_dir.h"
#include "infrared_transport.h"
#include "library_instance.h"
#include "qdx/link_peer.h"
#include "log.h"
#include "qdx/connect_attempts.h"

namespace qdx::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// These four bytes are looked for again in the address record, right after its first two.
constexpr ce::InfraredDeviceId kDevice{0x5A, 0x01, 0xC3, 0x7E};

class InfraredTest : public ::testing::Test {
 protected:
  InfraredTest()
      : medium_("CE_IRDA_DIR", (dir_ / "irda").string()),
        root_("CE_ROOT", (dir_ / "root").string()) {
    std::filesystem::create_directories(dir_ / "root");
    // Opened before any test body runs, because the tests read their evidence from this log.
    EXPECT_TRUE(OpenLogStream((dir_ / "qdx.log").c_str()));
  }
  // Runs before the members are destroyed, so the log is closed while its folder still exists.
  ~InfraredTest() override { CloseLogStream(); }
  std::string Log() { return HostFileText(dir_ / "qdx.log"); }

  // Brings the device into range offering `service`; returns the listening socket.
  int BringIntoRange(const char* service = kInfraredServiceName) {
    int error = 0;
    device_ = ce::InfraredDevice::ComeIntoRange(kDevice, &error);
    EXPECT_NE(device_, nullptr) << error;
    // With a null service the device can be found but offers nothing to connect to, which is
    // enough for tests of Open.
    if (!device_ || service == nullptr) return -1;
    int listener = device_->Offer(service, &error);
    EXPECT_GE(listener, 0) << error;
    return listener;
  }

  // Declared first because the two settings below are built from its path. Members are destroyed
  // in reverse, so the folder also outlives them.
  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv medium_;
  ce::testing::ScopedEnv root_;
  std::unique_ptr<ce::InfraredDevice> device_;
};

TEST_F(InfraredTest, NoDeviceMeansSixQueriesASecondApartThenFailure) {
  HostCallbacks callbacks;
  LibraryInstance instance(callbacks);
  // Infrared is selected without any call to SetPortNum.
  ASSERT_EQ(instance.Selected()->Kind(), TransportKind::Infrared);
  auto start = Clock::now();
  EXPECT_EQ(instance.ServerQDX(), 0);
  auto took = Clock::now() - start;
  // Six real pauses of one second come to about 6 seconds; the bound leaves a little room for
  // timer rounding.
  EXPECT_GE(took, milliseconds(5900));
  EXPECT_LT(took, seconds(12));
  std::string log = Log();
  EXPECT_NE(log.find("Server could not be located!"), std::string::npos) << log;
  EXPECT_EQ(log.find("Сокет подготовлен"), std::string::npos) << log;
}

TEST_F(InfraredTest, ADeviceFoundByAnyOfTheSixQueriesIsUsed) {
  struct Case {
    // Counts pauses, not queries: 0 means the device is there before the first query, 2 that it
    // arrives during the pause after the second.
    std::optional<int> arrivesAfterPause;  // none: never
    bool opens;
    int pauses;
  };
  // A pause follows every query, the finding one included.
  for (Case c : {Case{0, true, 1}, Case{2, true, 3}, Case{5, true, 6}, Case{6, false, 6},
                 Case{std::nullopt, false, 6}}) {
    SCOPED_TRACE(c.arrivesAfterPause.value_or(-1));
    // Takes the device of the previous case out of range.
    device_.reset();
    InfraredTransport transport;
    int pauses = 0;
    transport.SetPause([&](uint32_t ms) {
      EXPECT_EQ(ms, 1000u);
      ++pauses;
      // The count goes up first, so a value of 2 brings the device in during pause 2. Query 3
      // finds it and its own pause makes 3. With 5 the last query still finds it; with 6 it comes
      // after the last query and Open fails.
      if (c.arrivesAfterPause && pauses == *c.arrivesAfterPause) BringIntoRange(nullptr);
    });
    // An empty optional does not equal 0, so the case without a device skips this.
    if (c.arrivesAfterPause == 0) BringIntoRange(nullptr);
    EXPECT_EQ(transport.Open(), c.opens);
    EXPECT_EQ(pauses, c.pauses);
    if (c.opens) {
      const uint8_t* record = transport.PeerAddress();
      EXPECT_EQ(record[0], 26);
      EXPECT_EQ(record[1], 0);
      EXPECT_EQ(std::memcmp(record + 2, kDevice.data(), 4), 0);
      EXPECT_STREQ(reinterpret_cast<const char*>(record + 6), "QDX Server v1.00");
      // The service name has 16 characters and starts at offset 6, so its zero byte is at 22. The
      // last byte checked, 31, must be zero as well.
      EXPECT_EQ(record[6 + 16], 0);
      EXPECT_EQ(record[31], 0);
    }
    // Called after a failed Open too, so each case ends its transport in the same way.
    transport.StopTransport();
  }
  // The log runs on through all five cases, so it holds the texts of both outcomes.
  std::string log = Log();
  EXPECT_NE(log.find("Сокет подготовлен"), std::string::npos) << log;
  EXPECT_NE(log.find("Server could not be located!"), std::string::npos) << log;
}

TEST_F(InfraredTest, AServiceNotOfferedYetIsTriedAgainUntilItIs) {
  BringIntoRange("Some Other Service");
  InfraredTransport transport;
  ConnectAttempts attempts(transport);
  transport.SetPause([](uint32_t) {});
  transport.SetTimeout(30000);
  ASSERT_TRUE(transport.Open());
  const auto start = Clock::now();
  ASSERT_TRUE(transport.StartConnectThread());
  ASSERT_TRUE(attempts.WaitForAttempts(3, seconds(20)));
  EXPECT_GE(Clock::now() - start, milliseconds(2 * kConnectRetryPauseMs)) << "tried again at once";
  EXPECT_FALSE(transport.WaitConnected(0));
  int error = 0;
  int listener = device_->Offer(kInfraredServiceName, &error);
  ASSERT_GE(listener, 0) << error;
  EXPECT_TRUE(transport.WaitConnected(20000));
  EXPECT_TRUE(transport.StopTransport());
  std::string log = Log();
  // One line for the run of failures.
  const std::string failed = "Connecting to the server failed. Error: 2";
  ASSERT_NE(log.find(failed), std::string::npos) << log;
  EXPECT_EQ(log.find(failed), log.rfind(failed)) << log;
}

TEST_F(InfraredTest, ConnectFailsWithoutTheServiceOnceStopped) {
  BringIntoRange("Some Other Service");
  InfraredTransport transport;
  ConnectAttempts attempts(transport);
  transport.SetPause([](uint32_t) {});
  ASSERT_TRUE(transport.Open());
  ASSERT_TRUE(transport.StartConnectThread());
  ASSERT_TRUE(attempts.WaitForAttempts(1, seconds(20)));
  EXPECT_FALSE(transport.WaitConnected(0));
  EXPECT_TRUE(transport.StopTransport());
  // Read only once the connect thread has ended: it writes the text.
  EXPECT_STREQ(transport.ErrorText(), "Connecting to the server failed. Error: 2");
  EXPECT_TRUE(transport.StopTransport());  // nothing is released twice
}

TEST_F(InfraredTest, WholeExchangeWithTheDeviceInRange) {
  int listener = BringIntoRange();
  HostCallbacks callbacks;
  LibraryInstance instance(callbacks);
  ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_INFRARED, 0), 1);
  auto* infrared = static_cast<InfraredTransport*>(instance.Selected());
  ASSERT_EQ(infrared->Kind(), TransportKind::Infrared);
  int pauses = 0;
  // Set before ServerQDX starts on its own thread, since that thread calls it.
  infrared->SetPause([&](uint32_t) { ++pauses; });
  instance.SetConnectTimeout(5000);
  // ServerQDX returns only when the exchange is over, so it runs aside while this thread plays the
  // device. The future is declared after what the lambda refers to, and its destructor waits, so
  // those objects outlive the call.
  auto result = std::async(std::launch::async, [&] { return instance.ServerQDX(); });

  pollfd p{listener, POLLIN, 0};
  // A limited wait, so a terminal that does not connect fails the test here instead of blocking it
  // in accept4.
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "the terminal never connected";
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  BytePipe pipe{[peer](const void* d, size_t n) { return WriteAll(peer, d, n); },
                [peer](void* d, size_t n) { return ReadAll(peer, d, n); }};
  RunWholeExchange(pipe, dir_ / "root");
  // Checked before this side closes, so the close that is seen comes from the terminal.
  EXPECT_TRUE(SeesClose(peer));
  close(peer);
  ASSERT_EQ(result.wait_for(seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), 1);
  // The first query finds the device, and a pause follows even that one.
  EXPECT_EQ(pauses, 1);
  std::string log = Log();
  for (const char* text : {"Сокет подготовлен", "Connect socket", "Close socket"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
}

TEST(InfraredSetup, ModeFlag) {
  HostCallbacks callbacks;
  LibraryInstance instance(callbacks);
  auto* infrared = static_cast<InfraredTransport*>(instance.OfKind(0));
  ASSERT_NE(infrared, nullptr);
  EXPECT_EQ(infrared->ModeFlag(), 1u);
  ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_TCP, 2000), 1);
  // 2 is not a valid mode. The refusal has to come before any change, so both the selected
  // transport and the flag keep their values.
  EXPECT_EQ(instance.SetPortNum(QDX_TRANSPORT_INFRARED, 2), 0);
  EXPECT_EQ(instance.Selected()->Kind(), TransportKind::Tcp) << "a refused value selects nothing";
  EXPECT_EQ(infrared->ModeFlag(), 1u);
  EXPECT_EQ(instance.SetPortNum(QDX_TRANSPORT_INFRARED, 0), 1);
  EXPECT_EQ(instance.Selected(), infrared);
  EXPECT_EQ(infrared->ModeFlag(), 0u);
  EXPECT_EQ(instance.SetPortNum(QDX_TRANSPORT_INFRARED, 1), 1);
  EXPECT_EQ(infrared->ModeFlag(), 1u);
}

}  // namespace
}  // namespace qdx::testing
