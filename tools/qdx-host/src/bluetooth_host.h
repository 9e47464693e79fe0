#pragma once
// The host's Bluetooth operations behind MainPFunction. The settings file (a terminal path
// under CE_ROOT, named by the library) names the peer in one line:
//   tcp HOST:PORT                  a TCP address, for machines without a Bluetooth adapter
//   rfcomm XX:XX:XX:XX:XX:XX CH    a BlueZ RFCOMM channel
// "HDiscoveryBT" cannot search here: it writes the device given with SetDiscoveredDevice to
// the file it is asked for. "ConfirmMessage" asks on standard error and reads y/n from
// standard input; "Message" prints to standard output.

#include <cstdint>
#include <string>

namespace qdx::host {

int BluetoothOperation(const char* operation, intptr_t first, intptr_t second);

// What "HDiscoveryBT" reports as found ("tcp HOST:PORT" or "rfcomm ADDRESS CHANNEL"); empty:
// nothing is found.
void SetDiscoveredDevice(const std::string& line);

}  // namespace qdx::host

namespace qdx::host {

// `serve --bt-file NAME [--pin PIN]`: answers the peer the settings file names, through the
// library's Bluetooth transport and the operations above. `select-bt [--bt-device LINE]`:
// runs the library's device selection. Exit code as main's.
int RunBluetooth(const std::string& command, const std::string& root, const std::string& library,
                 const std::string& file, const std::string& pin, const std::string& device);

}  // namespace qdx::host
