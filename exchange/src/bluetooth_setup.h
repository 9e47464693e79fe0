#pragma once
// The Bluetooth settings the library keeps for its host (the PIN and the name of the host's
// settings file) and the device selection. The library has no Bluetooth stack: every step is
// an operation of the host's MainPFunction.

#include <cstddef>
#include <cstdint>

#include "host_callbacks.h"

namespace qdx {

constexpr size_t kBluetoothPinSize = 100;
constexpr size_t kBluetoothFileSize = 200;
inline constexpr char kDefaultBluetoothFile[] = "qdx_bt.bin";

// Operation names of the host.
namespace bt_op {
inline constexpr char kOpen[] = "HOpenBT";
inline constexpr char kConnect[] = "HConnectBT";
inline constexpr char kRead[] = "HReadBT";
inline constexpr char kWrite[] = "HWriteBT";
inline constexpr char kDisconnect[] = "HDisconnectBT";
inline constexpr char kClose[] = "HCloseBT";
inline constexpr char kDiscovery[] = "HDiscoveryBT";
inline constexpr char kConfirmMessage[] = "ConfirmMessage";
inline constexpr char kMessage[] = "Message";
}  // namespace bt_op

// Process-wide, made at load; one thread sets them at a time (the host's set-up calls).
struct BluetoothSettings {
  char pin[kBluetoothPinSize] = {};
  char file[kBluetoothFileSize] = "qdx_bt.bin";

  // Copies the PIN; a longer one is cut to 99 characters, null counts as empty.
  const char* SetPin(const char* text);
  // Copies the file name, cut to 199 characters; null or empty puts "qdx_bt.bin" back.
  const char* SetFile(const char* text);
};

BluetoothSettings& ProcessBluetoothSettings();

// MainPFunction(operation, first, second), or 0 when the host registered none.
int AskHost(const HostCallbacks& callbacks, const char* operation, intptr_t first = 0,
            intptr_t second = 0);

// SelectQDXDeviceBT: 1 when the host's stack was opened and discovery was asked for, else 0.
// Tests for a settings file by the default name, under the terminal root, whatever name the
// host set.
int32_t SelectQDXDevice(const HostCallbacks& callbacks);

}  // namespace qdx
