// The asking side fed crafted answers: the first input byte picks a client function (the 39
// commands and the two whole-file transfers), the rest is the stream of answer frames the peer
// sends back. Output buffers are as large as an answer can be, as the functions' callers must
// give room for what their peer sends; anything written past them is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "client.h"
#include "fuzz_terminal_root.h"
#include "library_instance.h"
#include "stream_transport.h"

namespace {

constexpr size_t kRoom = qdx::ClientEndpoint::bufferSize + 16;

int progressCalls = 0;
void Indicator(int) { ++progressCalls; }

struct Harness {
  Harness() : instance(callbacks) {
    callbacks.indicator = &Indicator;
    instance.Select(&link);
    // The link is made at once: the stream stands for a peer already there.
    if (instance.ClientConnect() != 1 || instance.WaitConnect(10000) != 1) std::abort();
    entry = new uint8_t[kRoom];
  }
  qdx::fuzz::FuzzTerminalRoot root;
  qdx::HostCallbacks callbacks;
  qdx::fuzz::StreamTransport link;
  qdx::LibraryInstance instance;
  uint8_t* entry;
};

Harness& TheHarness() {
  static Harness* harness = new Harness;
  return *harness;
}

void Call(qdx::Client& c, uint8_t which, uint8_t* entry) {
  char* text = reinterpret_cast<char*>(entry);
  int32_t handle = 0;
  uint32_t size = 0;
  int32_t number = 0;
  switch (which % 41) {
    case 0: c.OpenFile("\\data.txt", &handle); break;
    case 1: c.CloseFile(7); break;
    case 2: c.OpenSqlBase("goods", &handle); break;
    case 3: c.CloseSqlBase(7); break;
    case 4: c.ReadFile(7, entry, 0x200000 < kRoom ? 0x200000 : kRoom, &size); break;
    case 5: c.WriteFile(7, "block", 5); break;
    case 6: c.SeekFile(7, 3); break;
    case 7: c.TrimFile(7, 2); break;
    case 8: c.LengthFile(7, &size); break;
    case 9: c.ExistFile("\\data.txt"); break;
    case 10: c.ExistDir("\\FlashDisk"); break;
    case 11: c.DeleteFile("\\data.txt"); break;
    case 12: c.CreateFile("\\new.txt"); break;
    case 13: c.RenameFile("\\a.txt", "\\b.txt"); break;
    case 14: c.CreateDir("\\d"); break;
    case 15: c.DeleteDir("\\d"); break;
    case 16: c.FindFirstFile("\\*.*", &handle, entry); break;
    case 17: c.FindNextFile(7, entry); break;
    case 18: c.FindFirstFileFull("\\*.*", &handle, entry); break;
    case 19: c.FindNextFileFull(7, entry); break;
    case 20: c.FindFirstDir("\\*", &handle, entry); break;
    case 21: c.FindNextDir(7, entry); break;
    case 22: c.FindClose(7); break;
    case 23: c.GetFileDate("\\data.txt", text); break;
    case 24: c.PrintMessage(1, 2, "message"); break;
    case 25: c.GetServerVersion(&number); break;
    case 26: c.GetQdxMaxBuffer(&size); break;
    case 27: c.GetTerminalVersion(text); break;
    case 28: c.GetFreeSpace("\\", &number); break;
    case 29: c.ConvertTableTextToBin("a", "b"); break;
    case 30: c.ConvertSqlTableTextToBin("a", "b"); break;
    case 31: c.ConvertTableV3TextToBin("a", "b"); break;
    case 32: c.ConvertTableBinToText("a", "b"); break;
    case 33: c.ExecuteCommand("cmd", "params", 5, &number); break;
    case 34: c.GetDelimeter(text); break;
    case 35: c.GetFuture("KEY", text); break;
    case 36: c.SetFuture("KEY", "value"); break;
    case 37: c.SetIndicator(50); break;
    case 38: c.SetMessage("message"); break;
    case 39: c.WriteFileToTerminal("\\local.bin", "\\remote.bin"); break;
    case 40: c.ReadFileFromTerminal("\\remote.bin", "\\copy.bin"); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Harness& h = TheHarness();
  h.root.Reset();
  if (data[0] % 41 == 39) {
    // Two blocks and a rest for the upload.
    std::ofstream local(h.root.base() / "root/local.bin", std::ios::binary);
    local << std::string(2 * qdx::kTransferChunk + 123, 'x');
  }
  h.link.Feed(data + 1, size - 1);
  qdx::Client client(h.instance);
  Call(client, data[0], h.entry);
  return 0;
}
