#include "bluetooth_host.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ce/command_line.h"
#include "ce/descriptor_io.h"
#include "ce/host_port.h"
#include "ce/terminal_path.h"
#include "ce/unique_fd.h"

namespace qdx::host {
namespace {

ce::UniqueFd g_link;
std::string g_discovered;

constexpr int kAfBluetooth = 31;  // BlueZ, without its headers
constexpr int kBtProtoRfcomm = 3;

std::string Text(intptr_t word) { return word != 0 ? reinterpret_cast<const char*>(word) : ""; }

int ConnectTcp(const std::string& endpoint) {
  size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in address{};
  if (ce::ResolveIpv4(endpoint.substr(0, colon).c_str(), endpoint.substr(colon + 1).c_str(), 0,
                      &address) != 0) {
    return -1;
  }
  ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd && connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fd.reset();
  }
  int one = 1;
  if (fd) setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd.release();
}

// sockaddr_rc: family (16 bits), the address in reversed byte order, the channel.
int ConnectRfcomm(const std::string& address, int channel) {
  unsigned b[6];
  // All six hex pairs must be read and the channel must lie in 1 to 30, RFCOMM's range; otherwise
  // no socket is made.
  if (std::sscanf(address.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                  &b[5]) != 6 || channel < 1 || channel > 30) {
    return -1;
  }
  uint8_t record[10] = {};
  uint16_t family = kAfBluetooth;
  std::memcpy(record, &family, 2);
  // For 00:11:22:33:44:55 and channel 3, bytes 2 to 7 become 55 44 33 22 11 00 and byte 8 becomes
  // 3.
  for (int i = 0; i < 6; ++i) record[2 + i] = static_cast<uint8_t>(b[5 - i]);
  record[8] = static_cast<uint8_t>(channel);
  ce::UniqueFd fd(socket(kAfBluetooth, SOCK_STREAM | SOCK_CLOEXEC, kBtProtoRfcomm));
  if (fd && connect(fd.get(), reinterpret_cast<const sockaddr*>(record), 9) != 0) fd.reset();
  return fd.release();
}

int ConnectByFile(const std::string& name) {
  std::ifstream in(ce::MapTerminalPath(name));
  std::string kind, where;
  int channel = 0;
  if (!(in >> kind >> where)) {
    std::fprintf(stderr, "qdx-host: the Bluetooth settings file %s names no peer\n", name.c_str());
    return -1;
  }
  if (kind == "tcp") return ConnectTcp(where);
  // An rfcomm line without a readable channel falls through to the message below, as an unknown
  // kind does.
  if (kind == "rfcomm" && (in >> channel)) return ConnectRfcomm(where, channel);
  std::fprintf(stderr, "qdx-host: the Bluetooth settings file %s names no peer\n", name.c_str());
  return -1;
}

void Disconnect() { g_link.reset(); }

}  // namespace

void SetDiscoveredDevice(const std::string& line) { g_discovered = line; }

int BluetoothOperation(const char* operation, intptr_t first, intptr_t second) {
  std::string op = operation != nullptr ? operation : "";
  if (op == "HOpenBT") return 1;  // the TCP fallback is always there
  if (op == "HConnectBT") {
    // The old link goes first, so a failed attempt leaves no connection rather than the previous
    // one.
    Disconnect();
    g_link.reset(ConnectByFile(Text(first)));  // the PIN (second) pairs only a real adapter
    return g_link ? 1 : 0;
  }
  if (op == "HReadBT") {
    // first carries the buffer's address and second its length in bytes; without a link the answer
    // is 0 and the buffer is not touched.
    return g_link && ce::ReadExact(g_link.get(), {reinterpret_cast<uint8_t*>(first),
                                                   static_cast<size_t>(second)}).done() ? 1 : 0;
  }
  if (op == "HWriteBT") {
    return g_link && ce::WriteAll(g_link.get(), {reinterpret_cast<const uint8_t*>(first),
                                                 static_cast<size_t>(second)}).done() ? 1 : 0;
  }
  if (op == "HDisconnectBT") {
    Disconnect();
    return 1;
  }
  if (op == "HCloseBT") return 1;
  if (op == "HDiscoveryBT") {
    // Checked before the file is opened, because opening truncates it: with nothing to report, an
    // existing file keeps its content.
    if (g_discovered.empty()) return 0;
    std::ofstream out(ce::MapTerminalPath(Text(second)), std::ios::trunc);
    out << g_discovered << "\n";
    return out.good() ? 1 : 0;
  }
  if (op == "ConfirmMessage") {
    std::fprintf(stderr, "%s [y/n] ", Text(first).c_str());
    std::fflush(stderr);
    std::string answer;
    std::getline(std::cin, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y') ? 1 : 0;
  }
  if (op == "Message") {
    std::printf("%s\n", Text(first).c_str());
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

}  // namespace qdx::host

#include <sys/stat.h>

#include "library_binder.h"
#include "library_log.h"
#include "qdx_ce.h"
#include "serve_link.h"
#include "value_store.h"

namespace qdx::host {

int RunBluetooth(const std::string& command, const std::string& root, const std::string& library,
                 const std::string& file, const std::string& pin, const std::string& device) {
  if (!ce::cli::TakeRootOption("qdx-host", root)) return 1;
  LibraryLog log;
  LibraryBinder lib(library);
  if (!lib.loaded()) return 1;
  auto setMainP = reinterpret_cast<decltype(&QdxSetMainPFunction)>(lib.Find("QdxSetMainPFunction"));
  auto setFile = reinterpret_cast<decltype(&SetQDXFileBT)>(lib.Find("SetQDXFileBT"));
  auto setPin = reinterpret_cast<decltype(&SetQDXPinBT)>(lib.Find("SetQDXPinBT"));
  auto select = reinterpret_cast<decltype(&SelectQDXDeviceBT)>(lib.Find("SelectQDXDeviceBT"));
  auto setFuture = reinterpret_cast<decltype(&QdxSetFutureFunction)>(lib.Find("QdxSetFutureFunction"));
  auto setPortNum = reinterpret_cast<decltype(&SetPortNum)>(lib.Find("SetPortNum"));
  auto serverQdx = reinterpret_cast<decltype(&ServerQDX)>(lib.Find("ServerQDX"));
  if (!setMainP || !setFile || !setPin || !select || !setFuture || !setPortNum || !serverQdx) {
    std::fprintf(stderr, "qdx-host: %s lacks the Bluetooth entry points\n", library.c_str());
    return 1;
  }
  setMainP(&BluetoothOperation);
  int status = 0;
  if (command == "select-bt") {
    SetDiscoveredDevice(device);
    if (select() != 1) {
      std::fprintf(stderr, "qdx-host: no device selection was made\n");
      status = 1;
    }
  } else {
    setFile(file.c_str());
    setPin(pin.c_str());
    setFuture(QDX_FUTURE_GET, &GetValue);
    setFuture(QDX_FUTURE_SET, &SetValue);
    setPortNum(QDX_TRANSPORT_BLUETOOTH, 0);
    log.Mark();
    if (serverQdx() != 1) {
      std::fprintf(stderr, "qdx-host: no Bluetooth connection to the peer in %s was made\n",
                   file.c_str());
      status = 1;
    } else {
      status = ConnectionOutcome(log, "the Bluetooth peer in " + file);
    }
  }
  return status;
}

}  // namespace qdx::host
