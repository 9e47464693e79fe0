// The link manager against simulated devices over real loopback sockets: both handshake
// styles in each lock case, sessions, pings, devices that vanish or lie, and connections that
// say nothing.

#include <arpa/inet.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ce/peer_allow_list.h"
#include "rapi/device_info.h"
#include "rapi/older_info.h"
#include "rapi/link_client.h"
#include "link_fixture.h"
#include "rapi/link_io.h"

namespace rapi::link::testing {
namespace {

using device::LinkStyle;

class LinkManagerTest : public LinkFixture {
 protected:
  // The mode is set with chmod after the file is written, so the umask of whoever runs the tests
  // cannot alter it. An ASSERT here leaves only this helper, not the test that called it.
  void WritePasswordFile(const std::string& password, mode_t mode) {
    options.passwordFile = dir.Write("password", password + "\n").string();
    ASSERT_EQ(chmod(options.passwordFile.c_str(), mode), 0);
  }
  // A session through the manager, and the device's answer on it.
  std::string SessionAnswer(const std::string& selector, const std::string& line) {
    OpenedSession session;
    std::string why;
    // A refusal comes back as text too, so a test can compare either outcome with one expected
    // string.
    if (!manager->Open(selector, &session, &why)) return "no session: " + why;
    // The session closes when this returns, so each call opens a new one and raises the device's
    // session number by one.
    return Ask(session.socket.get(), line);
  }
};

// The devices stay plugged in from case to case, so the list grows by one each round and the last
// checks have three to choose from.
TEST_F(LinkManagerTest, Wm5DevicesComeInEachLockCaseAndGiveSessions) {
  const struct {
    DeviceLock lock;
    // The OS version decides the dialect expected below: 5.1 and 5.2 give RAPI2, 5.0 gives RAPI1.
    uint32_t osMajor, osMinor;
    const char* dialect;
    int passwords;
  } cases[] = {
      {DeviceLock::kNone, 5, 1, "RAPI2", 0},
      {DeviceLock::kUnlockOnDevice, 5, 2, "RAPI2", 0},
      {DeviceLock::kPassword, 5, 0, "RAPI1", 1},
  };
  WritePasswordFile("тайна", 0600);
  StartManager();
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    DeviceLinkOptions o = DeviceOptions(n, LinkStyle::kWm5, c.lock);
    o.info.osMajor = c.osMajor;
    o.info.osMinor = c.osMinor;
    o.password = "тайна";
    // Plug gets a copy, because the options are needed again for the GUID.
    DeviceLink* device = Plug(o);
    if (c.lock == DeviceLock::kUnlockOnDevice) {
      // A device to be unlocked on its own screen is listed before it can be used. The order
      // matters: first the listed state, then the device having been asked, then a refused
      // session, and only then the unlocking.
      ASSERT_TRUE(WaitListed(Name(n), "unlock it on the device"));
      ASSERT_TRUE(device->WaitFor([](const auto& s) { return s.unlockAsked; }, Soon()));
      EXPECT_EQ(SessionAnswer(Name(n), "early"), "no session: device \"" + Name(n) + "\": unlock it on the device");
      device->UnlockOnScreen();
    }
    ASSERT_TRUE(WaitListed(Name(n), "connected")) << n << "\n" << Log();
    // The device numbers its own sessions, so #1, #2 and #3 show that name, address and GUID all
    // reach the same device, and that the refused "early" never got to it.
    EXPECT_EQ(SessionAnswer(Name(n), "hello"), Name(n) + " #1: hello");
    EXPECT_EQ(SessionAnswer(Address(n), "again"), Name(n) + " #2: again") << "by address";
    EXPECT_EQ(SessionAnswer(FormatGuid(o.info.guid), "guid"), Name(n) + " #3: guid") << "by GUID";
    // Still one password after three sessions: a device of this style asks on its control
    // connection alone.
    EXPECT_EQ(device->Status().passwordsTried, c.passwords);

    std::vector<ListedDevice> listed;
    std::string why;
    ASSERT_TRUE(ListDevices(options.socketPath, Soon(), &listed, &why)) << why;
    ASSERT_EQ(listed.size(), static_cast<size_t>(n));
    // The newest device is expected last, as the list keeps the order in which they came.
    const ListedDevice& d = listed.back();
    EXPECT_EQ(d.name, Name(n));
    EXPECT_EQ(d.model, "MC3190");
    EXPECT_EQ(d.platform, "PocketPC");
    EXPECT_EQ(d.os, std::to_string(c.osMajor) + "." + std::to_string(c.osMinor));
    EXPECT_EQ(d.dialect, c.dialect);
    EXPECT_EQ(d.address, Address(n));
    EXPECT_EQ(d.guid, FormatGuid(o.info.guid));
    EXPECT_EQ(d.state, "connected");
    // The time itself differs from run to run, so only its length is checked.
    EXPECT_EQ(d.since.size(), 20u) << d.since;
  }
  // With three devices to choose from the manager must refuse and not pick one.
  EXPECT_EQ(SessionAnswer("", "which"), "no session: 3 devices are connected: name one by name, GUID or address");
  EXPECT_EQ(SessionAnswer("терминал-9", "x"), "no session: no device терминал-9 is connected");
  EXPECT_EQ(Log().find("тайна"), std::string::npos) << "the password is never logged";
}

class OlderLockTest : public LinkManagerTest, public ::testing::WithParamInterface<DeviceLock> {};

// Older devices work the other way round for sessions: the manager connects to the device's own
// port, so the device has to listen before the manager starts and is told that port.
TEST_P(OlderLockTest, OlderDevicesComeArePingedAndGiveSessionsOnTheirOwnPort) {
  const bool locked = GetParam() == DeviceLock::kPassword;
  // Mode 0400 is stricter than 0600 and must be accepted as well.
  WritePasswordFile("1234", 0400);
  DeviceLinkOptions o = DeviceOptions(1, LinkStyle::kOlder, GetParam());
  o.password = "1234";
  // A key whose low byte is zero would leave the password as it is under the XOR, and a side that
  // forgot the mask would go unnoticed.
  o.passwordKey = 0x3c;
  DeviceLink* device = StartManagerWithOlderDevice(o);
  ASSERT_TRUE(WaitListed(Name(1), "connected")) << Log();
  EXPECT_EQ(SessionAnswer("", "hello"), Name(1) + " #1: hello");
  EXPECT_EQ(SessionAnswer(Address(1), "again"), Name(1) + " #2: again");
  // Once on the control connection, then once on each session connection.
  EXPECT_EQ(device->Status().passwordsTried, locked ? 3 : 0);
  EXPECT_EQ(device->Status().passwordsRefused, 0);
  // More than the three unanswered pings that get a device dropped, so a manager that missed the
  // answers would have let it go by now. At 20 ms apart this takes about a tenth of a second.
  ASSERT_TRUE(device->WaitFor([](const auto& s) { return s.pingsSeen >= 5; }, Soon()));
  EXPECT_TRUE(WaitListed(Name(1), "connected")) << "answered pings keep it";

  std::vector<ListedDevice> listed;
  std::string why;
  ASSERT_TRUE(ListDevices(options.socketPath, Soon(), &listed, &why)) << why;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].os, "4.20");
  EXPECT_EQ(listed[0].dialect, "RAPI1");
  // The older information packet has no GUID, so the list shows a dash in its place.
  EXPECT_EQ(listed[0].guid, "-");
  EXPECT_EQ(listed[0].model, "PPT8800");
}

INSTANTIATE_TEST_SUITE_P(Locks, OlderLockTest, ::testing::Values(DeviceLock::kNone, DeviceLock::kPassword));

// Silence alone must end the connection: the device keeps its socket open and only stops
// answering.
TEST_F(LinkManagerTest, AnOlderDeviceThatStopsAnsweringPingsIsDropped) {
  DeviceLink* device = StartManagerWithOlderDevice(DeviceOptions(1, LinkStyle::kOlder));
  ASSERT_TRUE(WaitListed(Name(1), "connected"));
  // Some pings are let through first, so the drop is due to the later silence and not to a device
  // that never answered.
  ASSERT_TRUE(device->WaitFor([](const auto& s) { return s.pingsSeen >= 2; }, Soon()));
  device->AnswerPings(false);
  ASSERT_TRUE(WaitCount(0));
  // The device's side ends a little after the list is empty; waiting for it makes the status read
  // below final.
  ASSERT_TRUE(device->WaitFor([](const auto& s) { return !s.ended.empty(); }, Soon()));
  // Two pings before the silence and three without an answer make five.
  EXPECT_GE(device->Status().pingsSeen, 5);
  EXPECT_NE(Log().find("left: it did not answer 3 pings"), std::string::npos) << Log();
}

TEST_F(LinkManagerTest, ADeviceThatVanishesLeavesTheList) {
  // The older one comes first because the helper that plugs it in also starts the manager, which
  // must know the session port by then.
  DeviceLink* older = StartManagerWithOlderDevice(DeviceOptions(1, LinkStyle::kOlder));
  DeviceLink* wm5 = Plug(DeviceOptions(2, LinkStyle::kWm5));
  ASSERT_TRUE(WaitListed(Name(1), "connected"));
  ASSERT_TRUE(WaitListed(Name(2), "connected"));
  wm5->Unplug();
  ASSERT_TRUE(WaitCount(1));
  // While both were there the manager would have asked which was meant, so this answer also shows
  // that the other one is truly gone.
  EXPECT_EQ(SessionAnswer("", "left"), Name(1) + " #1: left") << "the one that stays is the only one";
  older->Unplug();
  ASSERT_TRUE(WaitCount(0));
  EXPECT_EQ(SessionAnswer("", "x"), "no session: no device is connected");
  EXPECT_NE(Log().find("device \"" + Name(2) + "\""), std::string::npos);
  EXPECT_NE(Log().find("left: it closed its connection"), std::string::npos) << Log();
}

// Each way a password can fail leaves the device listed but locked, with the reason as its state.
// Files that others may read or write are refused before anything is sent, so the device counts no
// attempt; only the wrong password reaches it.
TEST_F(LinkManagerTest, APasswordThatIsNotAcceptedLeavesTheDeviceLocked) {
  const struct {
    const char* what;
    const char* password;  // in the file; null: no file
    mode_t mode;
    int tried;
    std::string state;
  } cases[] = {
      {"wrong password", "0000", 0600, 1, "locked: the device refused the password"},
      {"file others may read", "1234", 0644, 0, "may be read or written by others (mode 0644): make it 0600 or stricter"},
      {"file others may write", "1234", 0622, 0, "(mode 0622)"},
      {"no file", nullptr, 0, 0, "locked: it asks for a password and no --password-file was given"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    // The options outlast each case, and the last case needs the path of the one before it gone.
    options.passwordFile.clear();
    if (c.password != nullptr) WritePasswordFile(c.password, c.mode);
    StartManager();
    DeviceLinkOptions o = DeviceOptions(n, LinkStyle::kWm5, DeviceLock::kPassword);
    o.password = "1234";
    DeviceLink* device = Plug(o);
    // Waits for the state and not for its text, because the text is what the case is about and a
    // wrong one should fail at once with its wording shown.
    ASSERT_TRUE(manager->devices().WaitFor([&](const auto& all) {
      return all.size() == 1 && all[0]->State() == DeviceState::kLocked;
    }, Soon())) << Log();
    const std::string state = StateText(*manager->devices().Snapshot()[0]);
    // Searched for and not compared whole, as some reasons have more text around the part that the
    // case gives.
    EXPECT_NE(state.find(c.state), std::string::npos) << state;
    EXPECT_EQ(device->Status().passwordsTried, c.tried);
    EXPECT_EQ(device->Status().connected, false);
    // Whoever asks for a session is told the same reason that the list shows.
    EXPECT_EQ(SessionAnswer("", "x"), "no session: device \"" + Name(n) + "\": " + state);
    EXPECT_EQ(Log().find("1234"), std::string::npos) << "the password is never logged";
    device->Unplug();
    // The next round starts a manager of its own, so that it takes the new password file and its
    // list begins empty, as the wait for exactly one device needs.
    manager.reset();
  }
}

// The records are spoiled after encoding, since the encoder would not write a false count. Each
// liar must be turned away with its address and the bad field in the log, must never be listed,
// and must not keep the manager from serving the next device.
TEST_F(LinkManagerTest, ADeviceWhoseFieldsLieIsTurnedAwayByName) {
  DeviceLinkOptions honest = DeviceOptions(9, LinkStyle::kWm5);
  std::vector<uint8_t> record = EncodeDeviceInfo(honest.info);
  std::vector<uint8_t> longName = record;
  // The count starts after 16 bytes of GUID and 8 of OS version. It is little-endian and the name
  // is short, so changing the low byte alone makes it 200.
  longName[24] = 200;  // the name's count of characters, past the end of the record
  std::vector<uint8_t> olderPacket = EncodeOlderInfo(honest.olderInfo);
  // The bytes f0 01 read as 0x01f0, which is 496; the two upper bytes of the offset are already
  // zero.
  olderPacket[kOlderModelOffsetAt] = 0xf0;
  olderPacket[kOlderModelOffsetAt + 1] = 0x01;
  const struct {
    const char* what;
    LinkStyle style;
    std::vector<uint8_t> info;
    // Replaces the length the device announces. With 0x7fffffff the manager must refuse on the
    // number alone, before making room for or waiting for that many bytes.
    std::optional<uint32_t> length;
    std::string why;
  } cases[] = {
      {"name count past the record", LinkStyle::kWm5, longName, {}, "device name: 200 characters said, "},
      {"a record longer than any", LinkStyle::kWm5, {}, 0x7fffffff, "device information of 2147483647 bytes (at most 65536)"},
      {"a model name past the packet", LinkStyle::kOlder, olderPacket, {}, "model name: offset 496 past the packet"},
      {"an undersize packet", LinkStyle::kOlder, std::vector<uint8_t>(20, 0), {}, "an information packet of 20 bytes (at least 36)"},
  };
  StartManager();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceLinkOptions o = DeviceOptions(++n, c.style);
    o.rawInfo = c.info;
    o.rawLength = c.length;
    DeviceLink* liar = Plug(o);
    // The end of the connection is the sign that the manager has made up its mind, so the log is
    // read only after it.
    ASSERT_TRUE(liar->WaitFor([](const auto& s) { return !s.ended.empty(); }, Soon())) << Log();
    EXPECT_NE(Log().find("turned away the " + std::string(c.style == LinkStyle::kOlder ? "older " : "") +
                         "device at " + Address(n) + ":"), std::string::npos) << Log();
    EXPECT_NE(Log().find(c.why), std::string::npos) << Log();
    EXPECT_TRUE(manager->devices().Snapshot().empty());
  }
  // The same manager, after four refusals, takes a device that tells the truth.
  Plug(honest);
  ASSERT_TRUE(WaitListed(Name(9), "connected")) << "the manager serves on";
  EXPECT_EQ(SessionAnswer("", "still"), Name(9) + " #1: still");
}

// One silent connection on each port must not hold up a device that comes after them, as it would
// if the manager did its handshakes one at a time.
TEST_F(LinkManagerTest, AConnectionThatSaysNothingHoldsOnlyItself) {
  StartManager();
  int error = 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(manager->controlPort());
  ce::UniqueFd silent = ConnectTcp(to, nullptr, Soon(), &error);
  to.sin_port = htons(manager->olderControlPort());
  ce::UniqueFd silentOlder = ConnectTcp(to, nullptr, Soon(), &error);
  ASSERT_TRUE(silent && silentOlder);
  Plug(DeviceOptions(1, LinkStyle::kWm5));
  ASSERT_TRUE(WaitListed(Name(1), "connected"));
  EXPECT_EQ(SessionAnswer("", "meanwhile"), Name(1) + " #1: meanwhile");
  pollfd p{silent.get(), POLLIN, 0};
  // A closed connection would count as readable and make poll return 1. Zero shows that it is
  // still open, and the fixture gives a handshake 3 seconds, far more than the steps above should
  // take.
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the silent one is still waited for, within its handshake time";
}

TEST_F(LinkManagerTest, AConnectionThatSaysNothingIsClosedAtTheHandshakeTimeout) {
  // Shortened from the fixture's 3 seconds, as the test has to sit through it once for each port.
  options.handshakeTimeout = std::chrono::milliseconds(200);
  StartManager();
  for (uint16_t port : {manager->controlPort(), manager->olderControlPort()}) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    int error = 0;
    ce::UniqueFd silent = ConnectTcp(to, nullptr, Soon(), &error);
    ASSERT_TRUE(silent);
    const auto start = std::chrono::steady_clock::now();
    uint8_t byte;
    // The status kClosed, and not a timeout of the read itself, shows that the manager ended the
    // connection.
    EXPECT_EQ(ce::ReadExact(silent.get(), std::span<uint8_t>(&byte, 1), ce::IoLimit::Within(kPatience)).status,
              ce::IoStatus::kClosed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, options.handshakeTimeout) << "not before its time";
  }
  EXPECT_NE(Log().find("that said nothing: no answer in time"), std::string::npos) << Log();
  EXPECT_NE(Log().find("turned away the older device at 127.0.0.1"), std::string::npos) << Log();
}

// A device opens its sessions by connecting to the control port and sending the id it was given.
// One that was never given out must be refused without harm to the device it seems to come from.
TEST_F(LinkManagerTest, ASessionConnectionWithAnUnknownIdIsClosed) {
  StartManager();
  Plug(DeviceOptions(1, LinkStyle::kWm5));
  ASSERT_TRUE(WaitListed(Name(1), "connected"));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // Comes from the address of the connected device, so that the id is the only thing wrong with
  // it. The port stays zero and the system picks one.
  inet_pton(AF_INET, Address(1).c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(manager->controlPort());
  int error = 0;
  ce::UniqueFd stranger = ConnectTcp(to, &from, Soon(), &error);
  ASSERT_TRUE(stranger);
  ASSERT_TRUE(WriteU32s(stranger.get(), {999}, ce::IoLimit::Within(kPatience)).done());
  uint8_t byte;
  EXPECT_EQ(ce::ReadExact(stranger.get(), std::span<uint8_t>(&byte, 1), ce::IoLimit::Within(kPatience)).status,
            ce::IoStatus::kClosed);
  EXPECT_NE(Log().find("unknown session id 999"), std::string::npos) << Log();
  // Still number 1: the stray connection never became a session of the device.
  EXPECT_EQ(SessionAnswer("", "after"), Name(1) + " #1: after") << "the device's own sessions still come";
}

TEST_F(LinkManagerTest, OnlyTheAllowedMayConnect) {
  ce::PeerAllowList allowed("rapi-link-manager", log.get());
  std::string why;
  ASSERT_TRUE(allowed.Add(Address(1), &why)) << why;
  options.allowed = &allowed;
  StartManager();
  // Made but not plugged in through the helper, which expects success; that is why the port is set
  // by hand on the next line.
  DeviceLink* stranger = Make(DeviceOptions(2, LinkStyle::kWm5));
  stranger->options().manager.sin_port = htons(manager->controlPort());
  EXPECT_FALSE(stranger->Plug(&why)) << "closed before a byte is read";
  Plug(DeviceOptions(1, LinkStyle::kWm5));
  ASSERT_TRUE(WaitListed(Name(1), "connected"));
  // The refused device left no entry behind, not even a locked one.
  EXPECT_EQ(manager->devices().Snapshot().size(), 1u);
  // The refusal is logged with the address, so that whoever runs the manager can see whom to
  // allow.
  EXPECT_NE(Log().find(Address(2)), std::string::npos) << Log();
  manager.reset();  // before the list it asks goes
}

// The test stands in for the sleeping device with a plain UDP socket at the address the device
// will later connect from. UDP and TCP ports are separate, so the two do not clash.
TEST_F(LinkManagerTest, TheTriggerByteWakesTheDeviceUntilItComes) {
  ce::UniqueFd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  inet_pton(AF_INET, Address(1).c_str(), &at.sin_addr);
  ASSERT_EQ(bind(udp.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t size = sizeof at;
  // The socket was bound to port 0, so the port that was really given has to be read back before
  // it can serve as the trigger's target.
  getsockname(udp.get(), reinterpret_cast<sockaddr*>(&at), &size);
  options.triggers = {at};
  StartManager();
  for (int i = 0; i < 2; ++i) {  // the first at the start, the next a trigger interval later
    pollfd p{udp.get(), POLLIN, 0};
    ASSERT_EQ(ce::PollUntil(p, Soon()), 1);
    uint8_t datagram[8];
    // The buffer is larger than the one byte expected, so a longer datagram would show in the
    // count and not be cut to fit.
    EXPECT_EQ(recv(udp.get(), datagram, sizeof datagram, 0), 1);
    EXPECT_EQ(datagram[0], kTriggerByte);
  }
  Plug(DeviceOptions(1, LinkStyle::kWm5));
  EXPECT_TRUE(WaitListed(Name(1), "connected"));
}

}  // namespace
}  // namespace rapi::link::testing
