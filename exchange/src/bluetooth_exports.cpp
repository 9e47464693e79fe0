// The C entry points of the Bluetooth set-up.
#include "bluetooth_setup.h"
#include "host_callbacks.h"
#include "qdx_ce.h"

extern "C" {

const char* SetQDXPinBT(const char* pin) { return qdx::ProcessBluetoothSettings().SetPin(pin); }

const char* SetQDXFileBT(const char* file) {
  return qdx::ProcessBluetoothSettings().SetFile(file);
}

int32_t SelectQDXDeviceBT(void) { return qdx::SelectQDXDevice(qdx::ProcessCallbacks()); }

}  // extern "C"
