// The device link: binding, the connection probe and the presence check.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <type_traits>

#include "ce/deadline.h"
#include "ce/descriptor_io.h"

#include "installer/failure_text.h"
#include "installer/rapi_library.h"
#include "installer/rapi_unit.h"
#include "installer/trace.h"

namespace installer {
namespace {

// Each entry point's name beside its slot: LoadRapiFunctions binds by it, Have names a missing
// entry point by it.
struct EntryPoint {
  const char* name;
  void (*bind)(RapiFunctions& fn, const RapiModule& module, const char* name);
  const void* (*slot)(const RapiFunctions& fn);
};

template <auto Slot>
constexpr EntryPoint Entry(const char* name) {
  return {name,
          [](RapiFunctions& fn, const RapiModule& module, const char* symbol) {
            using Fn = std::remove_reference_t<decltype(fn.*Slot)>;
            if (fn.*Slot == nullptr) fn.*Slot = reinterpret_cast<Fn>(module.Symbol(symbol));
          },
          [](const RapiFunctions& fn) -> const void* { return &(fn.*Slot); }};
}

constexpr EntryPoint kEntryPoints[] = {
    Entry<&RapiFunctions::CeRapiInitEx>("CeRapiInitEx"),
    Entry<&RapiFunctions::CeRapiUninit>("CeRapiUninit"),
    Entry<&RapiFunctions::CeGetLastError>("CeGetLastError"),
    Entry<&RapiFunctions::CeGetSystemMetrics>("CeGetSystemMetrics"),
    Entry<&RapiFunctions::CeCreateFile>("CeCreateFile"),
    Entry<&RapiFunctions::CeWriteFile>("CeWriteFile"),
    Entry<&RapiFunctions::CeCloseHandle>("CeCloseHandle"),
    Entry<&RapiFunctions::CeDeleteFile>("CeDeleteFile"),
    Entry<&RapiFunctions::CeCreateDirectory>("CeCreateDirectory"),
    Entry<&RapiFunctions::CeRegOpenKeyEx>("CeRegOpenKeyEx"),
    Entry<&RapiFunctions::CeRegCreateKeyEx>("CeRegCreateKeyEx"),
    Entry<&RapiFunctions::CeRegSetValueEx>("CeRegSetValueEx"),
    Entry<&RapiFunctions::CeRegCloseKey>("CeRegCloseKey"),
    Entry<&RapiFunctions::CeSHCreateShortcut>("CeSHCreateShortcut"),
    Entry<&RapiFunctions::CeCreateProcess>("CeCreateProcess"),
};

// Waits for the connection record's event; false on time-out or failure.
bool WaitForEvent(uint32_t event, int timeoutMs) {
  pollfd p{static_cast<int>(event), POLLIN, 0};
  if (ce::PollUntil(p, ce::Deadline::After(std::chrono::milliseconds(timeoutMs))) != 1 || !(p.revents & POLLIN))
    return false;
  // Consuming the signal orders the library's writes to the record before our reads of it.
  uint64_t count = 0;
  return ce::RetryOnInterrupt([&] { return read(static_cast<int>(event), &count, sizeof count); }) ==
         sizeof count;
}

std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
  return text;
}

}  // namespace

// Nothing is bound here; until LoadRapiFunctions runs, only slots filled by hand can be called.
Rapi::Rapi(const RapiModule* module) : module_(module), buffer_(kCopyBlockSize) {}

bool Rapi::HaveSlot(const void* slot, bool bound) const {
  if (bound) return true;
  for (const EntryPoint& entry : kEntryPoints) {
    if (entry.slot(fn_) == slot) Trace(std::string("В библиотеке Remote API нет функции ") + entry.name);
  }
  return false;
}

void Rapi::Failure(const std::string& what) { failures_.push_back(what); }

void Rapi::TerminalFailure(const std::string& what) {
  uint32_t code = fn_.CeGetLastError != nullptr ? fn_.CeGetLastError() : 0;
  Failure(what + ": " + (code != 0 ? TerminalErrorText(code) : std::string("the terminal gave no reason")));
}

// Unlike Have, this leaves no trace when the entry point is missing, as it only cleans up.
void Rapi::Uninit() {
  if (fn_.CeRapiUninit != nullptr) fn_.CeRapiUninit();
}

void Rapi::LoadRapiFunctions() {
  if (module_ == nullptr) return;
  for (const EntryPoint& entry : kEntryPoints) entry.bind(fn_, *module_, entry.name);
}

bool Rapi::RapiConnect(int timeoutMs) {
  failures_.clear();
  // Without a way to end the attempt, starting one would leave it running.
  if (!Have(fn_.CeRapiInitEx, fn_.CeRapiUninit, fn_.CeGetSystemMetrics)) return false;
  RapiInit init{};
  init.cbSize = sizeof init;
  if (fn_.CeRapiInitEx(&init) < 0) {
    Uninit();  // harmless when nothing was opened
    Trace("Не удалось инициализировать систему связи с КПК.");
    Failure("cannot start a connection to " + TerminalName() + " (Remote API result " + Hex(init.hrRapiInit) + ")");
    return false;
  }
  if (!WaitForEvent(init.heRapiInit, timeoutMs)) {
    Uninit();
    Trace("Таймаут связи с КПК");
    Failure("cannot connect to " + TerminalName() + ": no answer within " + std::to_string(timeoutMs) + " ms");
    return false;
  }
  if (init.hrRapiInit < 0) {
    // The link manager's reason, by kind; read before the uninit clears it.
    uint32_t code = fn_.CeGetLastError != nullptr ? fn_.CeGetLastError() : 0;
    Uninit();
    Trace("ТСД 2Отключился");
    const bool told = code != 0 && code != rapi::kErrorNotConnected;
    Failure("cannot connect to " + TerminalName() + ": " +
            (told ? TerminalErrorText(code) : std::string("connection refused or ended before the terminal answered")) +
            " (Remote API result " + Hex(init.hrRapiInit) + ")");
    return false;
  }
  Trace("ТСД Доступен");
  if (fn_.CeGetSystemMetrics(4) == 0) {
    Uninit();  // every failure ends the connection it opened
    Trace("ТСД 1Отключился");
    Failure("cannot use " + TerminalName() + ": it answered but reports no screen (system metrics 0)");
    return false;
  }
  return true;
}

bool Rapi::RemovableDiskPresent() const { return !rapi::RemovableMountPoints(drives_).empty(); }

bool Rapi::TSDConnected(std::string_view model) {
  if (model != kRemovableModel) {
    LoadRapiFunctions();
    // Ends any connection still open from before, so that the check below makes a new one.
    Uninit();
    if (!RapiConnect(kPresenceTimeoutMs)) return false;
    // The check only wants the answer; InstallToTSD later opens its own connection.
    Uninit();
    return true;
  }
  // The drive lookup takes no time-out, so this pause makes each check last at least 250 ms for a
  // caller that repeats it.
  std::this_thread::sleep_for(std::chrono::milliseconds(kPresenceTimeoutMs));
  return RemovableDiskPresent();
}

}  // namespace installer
