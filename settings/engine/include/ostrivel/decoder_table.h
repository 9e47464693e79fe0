#pragma once
// The decoders the scanner supports, as the dialog edits them, and the bulk operations that
// move them between the scanner and the table. Window thread only.

#include <array>
#include <cstdint>
#include <string>

#include "ce/message_box.h"
#include "ostrivel/decoder_entry.h"
#include "ostrivel/scanner_session.h"

namespace ostrivel {

constexpr int kTableCapacity = 50;

struct DecoderTable {
  std::array<DecoderEntry, kTableCapacity> entries{};  // 0..count-1: supported, catalogue order
  int32_t count = 0;
  uint32_t currentIndex = 0;                           // the entry the dialog shows
  std::array<uint32_t, kTableCapacity> changed{};      // 1: lengths and options written at apply
};

// Results of ApplyDecoderTable: the kind of the last failure in table order.
constexpr int kApplyOk = 0;
constexpr int kApplyEnableFailed = 1;
constexpr int kApplyParamsFailed = 2;

// Switch every entry's decoder on (off) in the scanner at once, showing one box per failure.
// Return 1 if any failed, else 0. Changed flags are left alone.
int EnableAllDecoders(ScannerSession& session, DecoderTable& table, ce::WindowHandle owner);
int DisableAllDecoders(ScannerSession& session, DecoderTable& table, ce::WindowHandle owner);

bool AllDecodersEnabled(const DecoderTable& table);
bool NoDecoderEnabled(const DecoderTable& table);

// Refills the table from the scanner. Failed reads are silent: a decoder whose support query
// fails is left out, a failed enabled-list fetch leaves all disabled, a failed parameter
// fetch leaves zero slots and lengths.
void LoadDecoderTable(ScannerSession& session, DecoderTable& table);

// Writes every entry's enabled state, and the lengths and options of changed entries, to the
// scanner. Returns kApplyOk or the kind of the last failure; changed flags stay set.
int ApplyDecoderTable(ScannerSession& session, DecoderTable& table, ce::WindowHandle owner);

// Raises the lengths of entry `index` to its lower bound and keeps the minimum within the
// upper bound and the maximum; the maximum is never lowered.
void ClampLengths(DecoderTable& table, int index);

// The entry's display name from the string table.
std::string DisplayName(const DecoderEntry& entry);

}  // namespace ostrivel
