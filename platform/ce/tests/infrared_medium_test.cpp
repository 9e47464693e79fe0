// The stand-in infrared medium: devices coming into and leaving range, the device query and
// connecting to a device's service.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "ce/infrared_medium.h"
#include "ce/temp_dir.h"
#include "ce/unique_fd.h"

namespace ce {
namespace {

// Gives each test its own medium folder, named through CE_IRDA_DIR, and one client socket. The
// folder is only named here, so a test can see the medium before it exists. The member order
// matters: medium_ is built from dir_, so dir_ has to be declared first.
class InfraredMedium : public ::testing::Test {
 protected:
  InfraredMedium() : medium_("CE_IRDA_DIR", (dir_ / "irda").string()) {
    int error = 0;
    socket_ = CreateInfraredSocket(&error);
    // Fatal assertions cannot be used in a constructor, so after a failure the test still runs,
    // with a negative descriptor.
    EXPECT_GE(socket_, 0);
  }
  ~InfraredMedium() override { close(socket_); }

  // Asks for at most `room` ids and returns those the query reports. `found` starts at 99, above
  // the rooms used here, so a query that left it unset would show as a list of surplus ids and not
  // as an empty answer.
  std::vector<InfraredDeviceId> Query(size_t room) {
    std::vector<InfraredDeviceId> ids(room);
    size_t found = 99;
    int error = 0;
    EXPECT_TRUE(QueryInfraredDevices(socket_, ids.data(), room, &found, &error)) << error;
    ids.resize(found);
    return ids;
  }

  testing::TempDir dir_;
  testing::ScopedEnv medium_;
  int socket_ = -1;
};

// A name has two hex digits per byte, in array order; output is upper case, and lower case is
// accepted when parsing. Exactly eight digits are needed: seven, nine, or a G among them are
// refused.
TEST(InfraredNames, DeviceIdsAsHex) {
  EXPECT_EQ(InfraredDeviceName({0x0A, 0xB0, 0x00, 0xFF}), "0AB000FF");
  InfraredDeviceId id{};
  ASSERT_TRUE(ParseInfraredDeviceName("0ab000ff", &id));
  EXPECT_EQ(id, (InfraredDeviceId{0x0A, 0xB0, 0x00, 0xFF}));
  for (const char* bad : {"", "0AB000F", "0AB000FF0", "0AB000FG", ".present"}) {
    EXPECT_FALSE(ParseInfraredDeviceName(bad, &id)) << bad;
  }
}

TEST_F(InfraredMedium, DevicesComeIntoAndLeaveRange) {
  EXPECT_TRUE(Query(1).empty()) << "no medium folder yet: nothing in range";
  int error = 0;
  // The devices arrive in the opposite order of their ids, so the queries below show that the
  // answer is sorted by id, and that room for one yields the lowest id.
  auto second = InfraredDevice::ComeIntoRange({0x20, 0, 0, 1}, &error);
  auto first = InfraredDevice::ComeIntoRange({0x10, 0, 0, 2}, &error);
  ASSERT_TRUE(first && second);
  // The refused duplicate must also leave the first device's presence alone, which the next query
  // shows by still finding both.
  EXPECT_EQ(InfraredDevice::ComeIntoRange({0x10, 0, 0, 2}, &error), nullptr);
  EXPECT_EQ(error, EADDRINUSE) << "one id is in range once";

  EXPECT_EQ(Query(4), (std::vector<InfraredDeviceId>{{0x10, 0, 0, 2}, {0x20, 0, 0, 1}}));
  EXPECT_EQ(Query(1), (std::vector<InfraredDeviceId>{{0x10, 0, 0, 2}})) << "room for one";

  // Destroying the object is what takes a device out of range. Its folder, named by the eight hex
  // digits of the id, goes with it.
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "irda" / "10000002"));
  EXPECT_EQ(Query(4), (std::vector<InfraredDeviceId>{{0x20, 0, 0, 1}}));
  second.reset();
  EXPECT_TRUE(Query(4).empty());
}

TEST_F(InfraredMedium, FoldersOfDeadDevicesAreOutOfRange) {
  // What a peer that was killed leaves behind: the folder, but nobody holding its lock.
  dir_.Write("irda/0A0A0A0A/.present", "");
  // A folder whose name is no device id is passed over and does not make the query fail.
  dir_.Write("irda/not-a-device/.present", "");
  EXPECT_TRUE(Query(4).empty());
  int error = 0;
  // A leftover folder does not block its id. The new device takes it over and is in range, where a
  // living holder would have caused EADDRINUSE.
  auto revived = InfraredDevice::ComeIntoRange({0x0A, 0x0A, 0x0A, 0x0A}, &error);
  ASSERT_NE(revived, nullptr) << error;
  EXPECT_EQ(Query(4).size(), 1u);
}

// Any local user may make the medium first and plant links in it: a device coming into range
// refuses a linked medium, device folder or presence file, and writes or deletes nothing
// where the link leads.
TEST_F(InfraredMedium, LinksPlantedInTheMediumLeadNowhere) {
  testing::TempDir victim;
  victim.Write("a.txt", "a");
  victim.Write("b.txt", "b");
  // Names are sorted before comparing because directory iteration has no set order. The check sees
  // entries added or removed, not changed contents.
  auto untouched = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(victim.path())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names == std::vector<std::string>{"a.txt", "b.txt"};
  };
  std::filesystem::create_directories(dir_ / "irda" / "0B0B0B0B");
  std::filesystem::create_directory_symlink(victim.path(), dir_ / "irda" / "0A0B0C0D");
  // The link's target does not exist. Creating the presence file through the link would therefore
  // make `present` in the victim folder, which untouched() would see as a third name.
  std::filesystem::create_symlink(victim / "present", dir_ / "irda" / "0B0B0B0B" / ".present");
  struct Case {
    const char* what;
    InfraredDeviceId id;
  };
  for (const Case& c : {Case{"a device folder that is a link", {0x0A, 0x0B, 0x0C, 0x0D}},
                        Case{"a presence file that is a link", {0x0B, 0x0B, 0x0B, 0x0B}}}) {
    int error = 0;
    EXPECT_EQ(InfraredDevice::ComeIntoRange(c.id, &error), nullptr) << c.what;
    // A link has its own error, so a caller can tell it from an id already in range, which gives
    // EADDRINUSE.
    EXPECT_EQ(error, ELOOP) << c.what;
    EXPECT_TRUE(untouched()) << c.what;
  }
  EXPECT_TRUE(Query(4).empty());

  // From here on the medium itself is the link, so a device folder made through it would land in
  // the victim folder.
  testing::ScopedEnv linkedMedium("CE_IRDA_DIR", (dir_ / "linked").string());
  std::filesystem::create_directory_symlink(victim.path(), dir_ / "linked");
  int error = 0;
  EXPECT_EQ(InfraredDevice::ComeIntoRange({1, 1, 1, 1}, &error), nullptr);
  EXPECT_EQ(error, ELOOP);
  EXPECT_TRUE(untouched()) << "a device folder was made where the medium's link leads";
}

TEST_F(InfraredMedium, QueryFailsOnABadSocket) {
  InfraredDeviceId id;
  size_t found = 0;
  int error = 0;
  EXPECT_FALSE(QueryInfraredDevices(-1, &id, 1, &found, &error));
  EXPECT_EQ(error, EBADF);
  // A regular file is an open descriptor of the wrong kind, so the error changes from EBADF to
  // ENOTSOCK.
  int file = open((dir_ / "x").c_str(), O_CREAT | O_RDWR, 0600);
  EXPECT_FALSE(QueryInfraredDevices(file, &id, 1, &found, &error));
  EXPECT_EQ(error, ENOTSOCK);
  close(file);
}

TEST_F(InfraredMedium, ConnectReachesTheNamedService) {
  int error = 0;
  auto device = InfraredDevice::ComeIntoRange({1, 2, 3, 4}, &error);
  ASSERT_NE(device, nullptr);
  int listener = device->Offer("QDX Server v1.00", &error);
  ASSERT_GE(listener, 0) << error;
  // An overlong name is refused with EINVAL instead of being cut short, and the service offered
  // before it stays reachable, as the connect below shows.
  EXPECT_EQ(device->Offer(std::string(25, 's'), &error), -1) << "longer than the record holds";
  EXPECT_EQ(error, EINVAL);

  // The two failing attempts use the same socket as the successful one after them, so a missing
  // service or device must leave the socket fit for another connect.
  EXPECT_FALSE(
      ConnectInfraredSocket(socket_, {1, 2, 3, 4}, "Other Service", -1, Deadline::Never(), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(
      ConnectInfraredSocket(socket_, {9, 9, 9, 9}, "QDX Server v1.00", -1, Deadline::Never(), &error));

  ASSERT_TRUE(
      ConnectInfraredSocket(socket_, {1, 2, 3, 4}, "QDX Server v1.00", -1, Deadline::Never(), &error))
      << error;
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(send(socket_, "ping", 4, 0), 4);
  char got[4];
  // A stream may deliver the four bytes in pieces; MSG_WAITALL waits for all of them.
  ASSERT_EQ(recv(peer, got, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::memcmp(got, "ping", 4), 0);
  close(peer);
}

TEST_F(InfraredMedium, AConnectToAFullQueueEndsAtItsDeadline) {
  int error = 0;
  auto device = InfraredDevice::ComeIntoRange({1, 2, 3, 4}, &error);
  ASSERT_NE(device, nullptr);
  ASSERT_GE(device->Offer("QDX Server v1.00", &error), 0) << error;
  // Connections nobody accepts, until the queue is full.
  std::vector<UniqueFd> queued;
  for (;;) {
    // This bound ends the test if connects never start to fail, instead of letting the loop run
    // on.
    ASSERT_LT(queued.size(), 10000u);
    UniqueFd next(CreateInfraredSocket(&error));
    ASSERT_TRUE(next.valid());
    // A deadline of 0 ms still lets a connect through while the queue has room, so the loop fills
    // the queue without waiting. The ETIMEDOUT check after the loop confirms that it ended for
    // that reason and not for another error.
    if (!ConnectInfraredSocket(next.get(), {1, 2, 3, 4}, "QDX Server v1.00", -1,
                               Deadline::After(std::chrono::milliseconds(0)), &error)) {
      break;
    }
    queued.push_back(std::move(next));
  }
  EXPECT_EQ(error, ETIMEDOUT);
  const auto start = std::chrono::steady_clock::now();
  // `queued` keeps its clients open and nobody accepts, so the queue stays full and this attempt
  // has to wait out its whole 200 ms.
  EXPECT_FALSE(ConnectInfraredSocket(socket_, {1, 2, 3, 4}, "QDX Server v1.00", -1,
                                     Deadline::After(std::chrono::milliseconds(200)), &error));
  EXPECT_EQ(error, ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace ce
