// Nothing is allocated per message: the answering side runs many exchanges of every kind
// while every allocation made off the peer's thread is counted.
#include <atomic>
#include <cstdlib>
#include <future>
#include <new>

#include <gtest/gtest.h>

#include "ce/temp_dir.h"
#include "library_instance.h"
#include "tcp_transport.h"
#include "qdx/test_support.h"

namespace {

// Holds the number of allocations from threads not marked as the peer. Several threads may add to
// it at once, so it is atomic; relaxed order is enough because no other data is published through
// it.
std::atomic<long> g_allocations{0};
// Starts false on every new thread, so the thread that runs ServerQDX is counted without having to
// register itself. Only the test's own thread sets it.
thread_local bool t_isPeer = false;

}  // namespace

void* operator new(std::size_t size) {
  if (!t_isPeer) g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken for a failure here, so a request for no bytes
  // asks for one.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Goes through the single-object form, so an array is counted once and by the same rule.
void* operator new[](std::size_t size) { return operator new(size); }
// Memory comes from malloc above, so every form of delete, sized or not, has to end in free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qdx::testing {
namespace {

// The host functions write into the caller's buffer and build no strings, so they add nothing to
// the count of the thread that calls them.
int GetValue(const char*, char* value) {
  value[0] = 'v';
  value[1] = '\0';
  return 1;
}
int SetValue(const char*, char*) { return 1; }

TEST(Allocations, NonePerMessage) {
  // A sanitizer's static runtime (clang's) keeps its own allocation functions over ours.
  const long probe = g_allocations.load();
  ::operator delete(::operator new(1));
  const bool counting = g_allocations.load() != probe;
  t_isPeer = true;
  ce::testing::TempDir dir;
  ce::testing::ScopedEnv root("CE_ROOT", dir.path().string());
  dir.Write("data.bin", std::string(200000, 'd'));
  dir.Write("list/a.txt", "a");
  dir.Write("list/b.txt", "b");

  HostCallbacks callbacks;
  callbacks.futureGet = &GetValue;
  callbacks.futureSet = &SetValue;
  LibraryInstance instance(callbacks);
  Listener listener;
  instance.SetPortNum(QDX_TRANSPORT_TCP, listener.port());
  static_cast<TcpTransport*>(instance.OfKind(2))->SetAddress("127.0.0.1");
  instance.SetConnectTimeout(10000);
  auto served = std::async(std::launch::async, [&] { return instance.ServerQDX(); });
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  Bytes answer;
  auto exchange = [&](const Bytes& request) {
    return SendFrameTo(peer, request) && ReceiveFrameFrom(peer, &answer);
  };
  ASSERT_TRUE(exchange(Payload("CONNECT").bytes));
  ASSERT_TRUE(exchange(Payload("OpenFile").Text("\\data.bin").bytes));
  const uint32_t file = ReadBE(answer, 4);

  const std::vector<Bytes> session = {
      Payload("GetServerVersion").bytes,
      Payload("SeekFile").Number(file).Number(0).bytes,
      Payload("ReadFile").Number(file).Number(50000).bytes,
      Payload("WriteFile").Number(file).Number(5).Raw("hello").bytes,
      Payload("LengthFile").Number(file).bytes,
      Payload("ExistFile").Text("\\data.bin").bytes,
      Payload("OpenFile").Text("\\list\\a.txt").bytes,
      Payload("FindFirstFile").Text("\\list\\*.txt").bytes,
      Payload("GetFuture").Text("key").bytes,
      Payload("SetFuture").Text("key").Text("value").bytes,
      Payload("CreateFile").Text("\\new.txt").bytes,
      Payload("RenameFile").Text("\\new.txt").Text("\\renamed.txt").bytes,
      Payload("DeleteFile").Text("\\renamed.txt").bytes,
      Payload("GetTerminalVersion").bytes,
      Payload("PrintMessage").Number(0).Number(0).Text("text").bytes,
  };
  auto round = [&] {
    for (const Bytes& request : session) {
      if (!exchange(request)) return false;
      // Close what the round opened, so that the table never fills.
      if (request == session[6]) {
        if (!exchange(Payload("CloseFile").Number(ReadBE(answer, 4)).bytes)) return false;
      }
      if (request == session[7]) {
        uint32_t search = ReadBE(answer, 4);
        if (!exchange(Payload("FindNextFile").Number(search).bytes)) return false;
        if (!exchange(Payload("FindClose").Number(search).bytes)) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(round());  // first use may set up lazily held state (time zone, locale)

  const long before = g_allocations.load();
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(round());
  const long during = g_allocations.load() - before;

  ASSERT_TRUE(exchange(Payload("Disconnect").bytes));
  EXPECT_EQ(served.get(), 1);
  close(peer);
  if (!counting) GTEST_SKIP() << "the allocation functions of this build's sanitizer runtime are not ours to count";
  EXPECT_EQ(during, 0) << "allocations on the answering side over 200 rounds";
}

}  // namespace
}  // namespace qdx::testing
