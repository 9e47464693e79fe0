// The library as a host meets it: loaded with dlopen, reached only through its exports.
#include <dlfcn.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "qdx_ce.h"
#include "qdx/test_support.h"

namespace {

// RTLD_NOW resolves the library's functions at load, so a missing one gives a null handle here
// instead of a failure at the first call. RTLD_LOCAL keeps its symbols out of the global scope. A
// constructor cannot use ASSERT, so each test checks handle_ first.
class Loaded : public ::testing::Test {
 protected:
  Loaded() { handle_ = dlopen(QDX_CE_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
  ~Loaded() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // Nothing checks F against the export: it must match the declaration in qdx_ce.h. A missing name
  // gives a null pointer, which must not be called.
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_;
};

TEST_F(Loaded, ShowsOnlyItsExports) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  for (const char* name : {"SetPortNum", "SetNetAddress", "SetConnectTimeout", "ServerQDX",
                           "ClientConnect", "WaitConnect", "ClientDisconnect",
                           "QdxSetFutureFunction", "QdxSetMainPFunction", "RegisterIndicator",
                           "UnregisterIndicator"}) {
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  }
  // Internal names, C++ and the static parts' alike, stay hidden.
  for (const char* name : {"_ZN3qdx10LogMessageEPKcz", "_ZN3qdx8DispatchERNS_14ServerEndpointEPKhj",
                           "_ZN2ce19MapTerminalPathIntoESt17basic_string_viewIcSt11char_traitsIcEES3_St4spanIcLm18446744073709551615EEPm"}) {
    // Mangled names include the parameter types. Keep them in step with the signatures, since
    // dlsym also returns null for a name that nothing defines.
    EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
  }
}

// The calls share the library's state, so their order matters: the settings come first, then the
// connection that locks them.
TEST_F(Loaded, SetUpCalls) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  auto setPortNum = Get<int32_t (*)(int32_t, uint32_t)>("SetPortNum");
  auto setNetAddress = Get<int32_t (*)(const char*)>("SetNetAddress");
  auto setTimeout = Get<uint32_t (*)(uint32_t)>("SetConnectTimeout");
  auto setFuture = Get<int32_t (*)(int32_t, QdxFutureFunction)>("QdxSetFutureFunction");
  auto setMainP = Get<int32_t (*)(QdxMainPFunction)>("QdxSetMainPFunction");
  auto registerIndicator = Get<QdxIndicatorFunction (*)(QdxIndicatorFunction)>("RegisterIndicator");
  auto clientConnect = Get<int32_t (*)()>("ClientConnect");
  auto clientDisconnect = Get<int32_t (*)()>("ClientDisconnect");
  auto serverQdx = Get<int32_t (*)()>("ServerQDX");

  EXPECT_EQ(setPortNum(4, 0), 0);
  // 70000 is accepted although it is above 65535, the highest TCP port.
  EXPECT_EQ(setPortNum(2, 70000), 1);
  EXPECT_EQ(setNetAddress("10.0.0.5"), 1);
  EXPECT_EQ(setNetAddress("terminal"), 0);
  EXPECT_EQ(setTimeout(5000), 5000u);
  EXPECT_EQ(setFuture(2, nullptr), 2);
  EXPECT_EQ(setFuture(0, nullptr), 0);
  EXPECT_EQ(setMainP(nullptr), 1);
  // The lambda captures nothing, so it converts to a plain function pointer, and registering it
  // returns that same pointer.
  QdxIndicatorFunction indicator = [](int) {};
  EXPECT_EQ(registerIndicator(indicator), indicator);
  EXPECT_EQ(clientDisconnect(), 0);

  // Address 0.0.0.0: the connect never succeeds and the wait runs out.
  setTimeout(1000);
  EXPECT_EQ(serverQdx(), 0);
  // With no peer to reach, 1 cannot mean connected. From here until ClientDisconnect, the port
  // setting and a second ClientConnect are refused with 0; afterwards the port can be set again.
  EXPECT_EQ(clientConnect(), 1);
  EXPECT_EQ(setPortNum(2, 2000), 0);  // busy
  EXPECT_EQ(clientConnect(), 0);
  EXPECT_EQ(clientDisconnect(), 1);
  EXPECT_EQ(setPortNum(2, 2000), 1);
}

}  // namespace

namespace {

// This test does not use Loaded, whose constructor would open the library before QDX_LOG is set.
// The variable is removed again before the first call, so the library has to pick it up while
// loading.
TEST(LoadedWithLog, QdxLogNamesTheLogFile) {
  // mkstemp writes the final name over the X's, so this must be a writable array. Only the name is
  // needed, and the descriptor is closed at once.
  char path[] = "/tmp/qdx-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("QDX_LOG", path, 1);
  void* handle = dlopen(QDX_CE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  unsetenv("QDX_LOG");
  ASSERT_NE(handle, nullptr) << dlerror();
  reinterpret_cast<uint32_t (*)(uint32_t)>(dlsym(handle, "SetConnectTimeout"))(500);
  reinterpret_cast<int32_t (*)(int32_t, uint32_t)>(dlsym(handle, "SetPortNum"))(2, 2000);
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(dlsym(handle, "ServerQDX"))(), 0);
  dlclose(handle);
  std::ifstream in(path);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string log((std::istreambuf_iterator<char>(in)), {});
  unlink(path);
  EXPECT_NE(log.find(" Connecting to the server failed. Error: "), std::string::npos) << log;
  EXPECT_NE(log.find(" Close socket"), std::string::npos) << log;
}

}  // namespace
