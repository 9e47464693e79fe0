// The Bluetooth link and the device selection, against a host callback of the test that keeps
// a real socket as its "Bluetooth link" and records every operation it is asked for.
#include <dlfcn.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bluetooth_setup.h"
#include "bluetooth_transport.h"
#include "ce/temp_dir.h"
#include "library_instance.h"
#include "qdx/link_peer.h"
#include "log.h"

namespace qdx::testing {
namespace {

using std::chrono::seconds;

// One operation as the host saw it; texts are read where the operation passes texts.
struct Asked {
  // The operation's name. What the two texts below hold depends on it: paths or messages as
  // passed, numbers in decimal, or nothing for operations without recorded arguments.
  std::string op;
  std::string first;
  std::string second;
  // Lets the tests compare whole lists of steps, order included, in one expectation.
  bool operator==(const Asked&) const = default;
};

// GoogleTest prints values through this operator, so a failed comparison shows readable steps
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Asked& a) {
  return out << a.op << "(" << a.first << ", " << a.second << ")";
}

// Everything is static because the callback is a plain function pointer without a context
// argument. The state therefore outlives a test and has to be reset before each use, and nothing
// locks it: read it only when no other thread is calling the host.
struct RecordingHost {
  static inline std::vector<Asked> asked;
  static inline std::map<std::string, int> results;  // default 1
  static inline int link = -1;                         // the host's end of its link

  // Forgets the link without closing it; the test that made the socket pair closes both ends.
  static void Reset() {
    asked.clear();
    results.clear();
    link = -1;
  }
  static int Result(const std::string& op) {
    auto it = results.find(op);
    return it == results.end() ? 1 : it->second;
  }
  // Records the request first and answers second, so refused operations show up in the list too.
  static int MainP(const char* operation, intptr_t first, intptr_t second) {
    std::string op = operation;
    // Valid only for operations that pass a pointer in that word. For HDiscoveryBT the first word
    // is a number and must not go through here.
    auto text = [](intptr_t word) { return std::string(reinterpret_cast<const char*>(word)); };
    if (op == "HReadBT" || op == "HWriteBT") {
      asked.push_back({op, "", std::to_string(second)});
      // A refusal returns before the socket is touched, so a read set to fail does not wait for
      // data.
      if (Result(op) == 0) return 0;
      auto* buffer = reinterpret_cast<uint8_t*>(first);
      size_t count = static_cast<size_t>(second);
      // Moves the bytes through the real socket, so a read waits here until the peer has sent
      // them.
      return op == "HReadBT" ? ReadAll(link, buffer, count) : WriteAll(link, buffer, count);
    }
    if (op == "HConnectBT") asked.push_back({op, text(first), text(second)});
    else if (op == "HDiscoveryBT") asked.push_back({op, std::to_string(first), text(second)});
    else if (op == "ConfirmMessage" || op == "Message") asked.push_back({op, text(first), ""});
    else asked.push_back({op, "", ""});
    return Result(op);
  }
  // The operations other than reads and writes.
  static std::vector<Asked> Steps() {
    // Leaves out reads and writes because their number follows the traffic, while the remaining
    // steps can be compared exactly.
    std::vector<Asked> steps;
    for (const Asked& a : asked) {
      if (a.op != "HReadBT" && a.op != "HWriteBT") steps.push_back(a);
    }
    return steps;
  }
};

class BluetoothTest : public ::testing::Test {
 protected:
  BluetoothTest() : root_("CE_ROOT", (dir_ / "root").string()) {
    std::filesystem::create_directories(dir_ / "root");
    // Clears what the previous test left in the static host, before this test's callback can be
    // called.
    RecordingHost::Reset();
    callbacks_.mainP = &RecordingHost::MainP;
  }

  // Declared before root_ because members are built in this order and root_ is given a path inside
  // this folder.
  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv root_;
  HostCallbacks callbacks_;
  BluetoothSettings settings_;
};

TEST_F(BluetoothTest, WholeExchangeThroughTheHost) {
  ASSERT_TRUE(OpenLogStream((dir_ / "qdx.log").c_str()));
  // ends[0] serves as the host's Bluetooth link and ends[1] is the remote device, played by the
  // test.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  RecordingHost::link = ends[0];
  settings_.SetFile("\\Storage\\peer.bin");
  settings_.SetPin("S3cr3t-4711");

  LibraryInstance instance(callbacks_);
  // Replaces the transport in slot 3 before it is selected, so the exchange uses this test's file
  // name and PIN.
  instance.transports[3] = std::make_unique<BluetoothTransport>(callbacks_, settings_);
  ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_BLUETOOTH, 0xDEAD), 1) << "the parameter is ignored";
  ASSERT_EQ(instance.Selected()->Kind(), TransportKind::Bluetooth);
  EXPECT_EQ(instance.SetConnectTimeout(1000), 1000u);
  EXPECT_EQ(instance.Selected()->Timeout(), 3000000u) << "Bluetooth keeps its own timeout";

  // The server needs its own thread, since this one plays the peer and both sides wait for each
  // other's frames.
  auto result = std::async(std::launch::async, [&] { return instance.ServerQDX(); });
  int peer = ends[1];
  BytePipe pipe{[peer](const void* d, size_t n) { return WriteAll(peer, d, n); },
                [peer](void* d, size_t n) { return ReadAll(peer, d, n); }};
  RunWholeExchange(pipe, dir_ / "root");
  ASSERT_EQ(result.wait_for(seconds(20)), std::future_status::ready);
  // Once the result is here the server call has returned, so the recorded list can be read without
  // a lock.
  EXPECT_EQ(result.get(), 1);
  close(ends[0]);
  close(ends[1]);

  EXPECT_EQ(RecordingHost::Steps(),
            (std::vector<Asked>{{"HOpenBT", "", ""},
                                {"HConnectBT", "\\Storage\\peer.bin", "S3cr3t-4711"},
                                {"HDisconnectBT", "", ""},
                                {"HCloseBT", "", ""}}));
  // Frames are read as a length word and then the payload, each as one host read.
  ASSERT_GE(RecordingHost::asked.size(), 4u);
  // Entries 0 and 1 are HOpenBT and HConnectBT, so the first read stands at index 2.
  EXPECT_EQ(RecordingHost::asked[2], (Asked{"HReadBT", "", "4"}));
  EXPECT_EQ(RecordingHost::asked[3], (Asked{"HReadBT", "", "8"}));  // "CONNECT" and its zero
  CloseLogStream();
  EXPECT_EQ(HostFileText(dir_ / "qdx.log").find("S3cr3t-4711"), std::string::npos)
      << "the PIN reached the log";
}

TEST_F(BluetoothTest, OpenFailsAsTheHostSays) {
  struct Case {
    const char* name;
    // Operations not named here succeed with 1.
    std::map<std::string, int> results;
    bool registered;
    // What one attempt to open should ask of the host. HCloseBT appears only where HOpenBT had
    // succeeded before the link failed.
    std::vector<Asked> steps;
  } cases[] = {
      {"stack not ready", {{"HOpenBT", 0}}, true, {{"HOpenBT", "", ""}}},
      {"link not made",
       {{"HConnectBT", 0}},
       true,
       {{"HOpenBT", "", ""}, {"HConnectBT", "qdx_bt.bin", ""}, {"HCloseBT", "", ""}}},
      {"no host function", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the results are set, since Reset empties them as well.
    RecordingHost::Reset();
    RecordingHost::results = c.results;
    HostCallbacks callbacks;
    if (c.registered) callbacks.mainP = &RecordingHost::MainP;
    LibraryInstance instance(callbacks);
    instance.transports[3] = std::make_unique<BluetoothTransport>(callbacks, settings_);
    ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_BLUETOOTH, 0), 1);
    EXPECT_EQ(instance.ServerQDX(), 0);
    EXPECT_EQ(instance.ClientConnect(), 0);
    EXPECT_EQ(instance.busy, 0u);
    // ServerQDX and ClientConnect each make one full attempt, so the expected steps appear twice
    // in a row: three steps for "link not made" become six.
    std::vector<Asked> twice = c.steps;
    twice.insert(twice.end(), c.steps.begin(), c.steps.end());
    EXPECT_EQ(RecordingHost::Steps(), twice);
  }
}

TEST_F(BluetoothTest, ReadsAndWritesAreWholeOrFail) {
  BluetoothTransport transport(callbacks_, settings_);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  RecordingHost::link = ends[0];
  // The four bytes are waiting in the socket before Receive asks for them, so a single thread is
  // enough for this test.
  ASSERT_TRUE(WriteAll(ends[1], "abcd", 4));
  uint8_t buffer[4];
  size_t got = 0;
  ASSERT_TRUE(transport.Receive(buffer, 4, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_TRUE(transport.Send(buffer, 4));
  RecordingHost::results = {{"HReadBT", 0}, {"HWriteBT", 0}};
  EXPECT_FALSE(transport.Receive(buffer, 4, &got));
  // The count goes back to 0 on failure; it still held 4 from the read before.
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(transport.Send(buffer, 4));
  close(ends[0]);
  close(ends[1]);

  // Without a host function nothing is read or sent, and Close still succeeds.
  HostCallbacks none;
  BluetoothTransport orphan(none, settings_);
  EXPECT_FALSE(orphan.Receive(buffer, 4, &got));
  EXPECT_FALSE(orphan.Send(buffer, 4));
  EXPECT_TRUE(orphan.Close());
}

TEST_F(BluetoothTest, ConnectionWaitEndsAtOnce) {
  BluetoothTransport transport(callbacks_, settings_);
  ASSERT_TRUE(transport.Open());
  ASSERT_TRUE(transport.StartConnectThread());
  EXPECT_TRUE(transport.WaitConnected(5000));
  EXPECT_TRUE(transport.StopTransport());
  // A whole exchange also shows four steps: open, connect, disconnect and close. Starting the
  // connect thread and waiting for it must add none.
  EXPECT_EQ(RecordingHost::Steps().size(), 4u) << "Connect asked the host for something";
}

TEST(BluetoothSettings, PinAndFileNameAreCutToTheirBuffers) {
  BluetoothSettings s;
  EXPECT_STREQ(s.pin, "");
  EXPECT_STREQ(s.file, "qdx_bt.bin");
  struct Case {
    std::string given;
    // The PIN keeps at most 99 characters and the file name at most 199, so 100 characters lose
    // one as a PIN and none as a file name.
    size_t keptPin;
    size_t keptFile;
  } cases[] = {{"0000", 4, 4}, {std::string(99, 'p'), 99, 99}, {std::string(100, 'p'), 99, 100},
               {std::string(199, 'f'), 99, 199}, {std::string(5000, 'x'), 99, 199}};
  for (const Case& c : cases) {
    const char* pin = s.SetPin(c.given.c_str());
    // Compares addresses, not texts: the caller gets a pointer into the settings, whose content
    // changes with the next SetPin.
    EXPECT_EQ(pin, s.pin) << "the library's copy is returned";
    EXPECT_EQ(std::string(pin), c.given.substr(0, c.keptPin));
    EXPECT_EQ(std::string(s.SetFile(c.given.c_str())), c.given.substr(0, c.keptFile));
  }
  EXPECT_STREQ(s.SetFile(""), "qdx_bt.bin");
  // Sets another name first, so that the return to the default on null can be seen.
  s.SetFile("x.bin");
  EXPECT_STREQ(s.SetFile(nullptr), "qdx_bt.bin");
  EXPECT_STREQ(s.SetPin(nullptr), "");
}

TEST_F(BluetoothTest, DeviceSelection) {
  struct Case {
    const char* name;
    // Whether "qdx_bt.bin" is already there, which decides if the user is asked before anything
    // else happens.
    bool settingsFileExists;
    std::map<std::string, int> results;
    int32_t result;
    std::vector<Asked> steps;
  };
  const Asked open{"HOpenBT", "", ""};
  const Asked discover{"HDiscoveryBT", "10", "qdx_bt.bin"};
  const Asked configured{"Message", "Connection is configured.", ""};
  const Asked close{"HCloseBT", "", ""};
  const Asked confirm{"ConfirmMessage", "Connection is already configured. Continue?", ""};
  // Only a discovery result of exactly 1 brings the "configured" message. With 0 or 2 the stack is
  // closed without it, yet the selection still returns 1. It returns 0 when the user declines or
  // the stack does not open.
  const Case cases[] = {
      {"configured", false, {}, 1, {open, discover, configured, close}},
      {"nothing found", false, {{"HDiscoveryBT", 0}}, 1, {open, discover, close}},
      {"found two", false, {{"HDiscoveryBT", 2}}, 1, {open, discover, close}},
      {"stack not ready", false, {{"HOpenBT", 0}}, 0, {open}},
      {"user declines", true, {{"ConfirmMessage", 0}}, 0, {confirm}},
      {"user agrees", true, {}, 1, {confirm, open, discover, configured, close}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier case wrote, such as the file of "user declines"; removing a file
    // that is not there is no error.
    std::filesystem::remove(dir_ / "root" / "qdx_bt.bin");
    if (c.settingsFileExists) dir_.Write("root/qdx_bt.bin", "peer");
    RecordingHost::Reset();
    RecordingHost::results = c.results;
    EXPECT_EQ(SelectQDXDevice(callbacks_), c.result);
    EXPECT_EQ(RecordingHost::asked, c.steps);
  }
}

TEST_F(BluetoothTest, SelectionLooksForTheDefaultFileWhateverTheHostSet) {
  // A file by the host's own name exists, "qdx_bt.bin" does not: no question is asked.
  ProcessBluetoothSettings().SetFile("custom.bin");
  dir_.Write("root/custom.bin", "peer");
  EXPECT_EQ(SelectQDXDevice(callbacks_), 1);
  // front() and the index below need a filled list, so the test stops here if the host was not
  // asked at all.
  ASSERT_FALSE(RecordingHost::asked.empty());
  EXPECT_EQ(RecordingHost::asked.front().op, "HOpenBT");
  EXPECT_EQ(RecordingHost::asked[1], (Asked{"HDiscoveryBT", "10", "qdx_bt.bin"}));
  ProcessBluetoothSettings().SetFile(nullptr);

  // No host function: 0, already at the question when the file exists.
  HostCallbacks none;
  EXPECT_EQ(SelectQDXDevice(none), 0);
  dir_.Write("root/qdx_bt.bin", "peer");
  EXPECT_EQ(SelectQDXDevice(none), 0);
}

// The C entry points as a host sees them, through the loaded library.
TEST_F(BluetoothTest, ExportsOfTheLoadedLibrary) {
  void* library = dlopen(QDX_CE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using SetText = const char* (*)(const char*);
  // dlsym gives untyped addresses, so nothing checks these signatures against the library: they
  // must change together with its exports.
  auto setPin = reinterpret_cast<SetText>(dlsym(library, "SetQDXPinBT"));
  auto setFile = reinterpret_cast<SetText>(dlsym(library, "SetQDXFileBT"));
  auto select = reinterpret_cast<int32_t (*)()>(dlsym(library, "SelectQDXDeviceBT"));
  auto setMainP = reinterpret_cast<int32_t (*)(QdxMainPFunction)>(dlsym(library, "QdxSetMainPFunction"));
  ASSERT_TRUE(setPin && setFile && select && setMainP);

  std::string longPin(300, '7');
  const char* pin = setPin(longPin.c_str());
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(std::string(pin), std::string(99, '7'));
  EXPECT_STREQ(setFile(""), "qdx_bt.bin");
  // Runs before a host function is registered, so the list of the recording host stays empty for
  // the count below.
  EXPECT_EQ(select(), 0) << "no host function: the stack cannot be opened";
  setMainP(&RecordingHost::MainP);
  EXPECT_EQ(select(), 1);
  // Open, discovery, message and close. The root folder of this test has no settings file, so no
  // question comes first.
  EXPECT_EQ(RecordingHost::asked.size(), 4u);
  // Takes the test's function back out before the library is let go, so no pointer to it stays
  // registered.
  setMainP(nullptr);
  dlclose(library);
}

}  // namespace
}  // namespace qdx::testing
