/*
 * Carries decoder settings from the scanner into the table and back. Loading packs the supported
 * catalogue rows together, then fills in their switches, options and lengths; applying sends the
 * edited values back entry by entry, clamping lengths on the way. The bulk switches bypass that
 * cycle and act on the scanner at once, updating the table only where the scanner agreed.
 */
#include "ostrivel/decoder_table.h"

#include <algorithm>

#include "ostrivel/decoder_catalogue.h"
#include "ostrivel/option_words.h"
#include "ostrivel/string_table.h"

namespace ostrivel {
namespace {

size_t Index(int k) { return static_cast<size_t>(k); }

// A failure does not stop the loop: the box is shown, the entry keeps its old state and the
// remaining decoders are still switched.
int SwitchAll(ScannerSession& session, DecoderTable& table, ce::WindowHandle owner, bool on) {
  int failed = 0;
  for (int k = 0; k < table.count; ++k) {
    DecoderEntry& entry = table.entries[Index(k)];
    int32_t r = on ? session.EnableDecoder(entry.id) : session.DisableDecoder(entry.id);
    if (r != 0) {
      ce::ShowMessageBox(
          owner, FormatText(on ? kIdsCannotEnableDecoder : kIdsCannotDisableDecoder, DisplayName(entry)),
          LoadText(kIdsCaptionErro));
      failed = 1;
    } else {
      entry.enabled = on ? 1 : 0;
    }
  }
  return failed;
}

}  // namespace

std::string DisplayName(const DecoderEntry& entry) { return LoadText(entry.nameId); }

int EnableAllDecoders(ScannerSession& session, DecoderTable& table, ce::WindowHandle owner) {
  return SwitchAll(session, table, owner, true);
}

int DisableAllDecoders(ScannerSession& session, DecoderTable& table, ce::WindowHandle owner) {
  return SwitchAll(session, table, owner, false);
}

// An empty table gives false here but true in NoDecoderEnabled, so the two never both hold.
bool AllDecodersEnabled(const DecoderTable& table) {
  if (table.count <= 0) return false;
  for (int k = 0; k < table.count; ++k) {
    if (table.entries[Index(k)].enabled == 0) return false;
  }
  return true;
}

bool NoDecoderEnabled(const DecoderTable& table) {
  for (int k = 0; k < table.count; ++k) {
    if (table.entries[Index(k)].enabled == 1) return false;
  }
  return true;
}

void LoadDecoderTable(ScannerSession& session, DecoderTable& table) {
  table.count = 0;
  table.entries.fill(DecoderEntry{});
  for (const DecoderEntry& row : DecoderCatalogue) {
    if (table.count >= kTableCapacity) break;
    // Skipped rows leave no gap, so an index into the table is not an index into the catalogue.
    if (!session.IsDecoderSupported(row.idString.data())) continue;
    DecoderEntry& entry = table.entries[Index(table.count)];
    entry.nameId = row.nameId;
    entry.idString = row.idString;
    entry.id = row.id;
    entry.optionMask = row.optionMask;
    entry.lowerBound = row.lowerBound;
    entry.upperBound = row.upperBound;
    ++table.count;
  }

  scan::ListRecord enabledList{};
  session.GetEnabledDecoders(enabledList);  // a failed fetch leaves an empty list
  table.changed.fill(0);

  scan::ParamsRecord record{};
  for (int k = 0; k < table.count; ++k) {
    DecoderEntry& entry = table.entries[Index(k)];
    // The record is shared by all entries; the call zeroes it first, so a failed fetch cannot pass
    // on the previous decoder's values.
    session.GetDecoderParams(entry.idString.data(), record);
    ReadOptionWords(entry, record);
    entry.enabled = IsListed(enabledList, entry.id) ? 1 : 0;
    if (entry.HasLengthLimits()) {
      entry.minLength = scan::GetU32(&record[scan::kParamsMinLengthOffset]);
      entry.maxLength = scan::GetU32(&record[scan::kParamsMaxLengthOffset]);
    }
  }
}

// With bounds 0 to 48, lengths 60/20 become 20/20, while 30/20 stay as they are because 30 is
// within the upper bound.
void ClampLengths(DecoderTable& table, int index) {
  DecoderEntry& entry = table.entries[Index(index)];
  uint32_t lo = entry.lowerBound;
  uint32_t hi = entry.upperBound;
  if (entry.minLength < lo) entry.minLength = lo;
  if (entry.maxLength < lo) entry.maxLength = lo;
  // The maximum has already been raised to the lower bound, so the minimum taken from it cannot
  // drop below that bound.
  if (entry.minLength > hi) entry.minLength = std::min(entry.maxLength, hi);
}

int ApplyDecoderTable(ScannerSession& session, DecoderTable& table, ce::WindowHandle owner) {
  int result = kApplyOk;
  scan::ParamsRecord record{};
  for (int k = 0; k < table.count; ++k) {
    DecoderEntry& entry = table.entries[Index(k)];
    if (!session.IsDecoderSupported(entry.idString.data())) continue;
    // The record starts from the scanner's present values, so words that no slot maps to go back
    // unchanged.
    session.GetDecoderParams(entry.idString.data(), record);
    int32_t r = entry.enabled == 1 ? session.EnableDecoder(entry.id)
                                   : session.DisableDecoder(entry.id);
    ClampLengths(table, k);
    uint32_t minLength = entry.minLength;
    uint32_t maxLength = entry.maxLength;
    // Equal or reversed lengths are sent as the full range: 20/20 with bounds 0 to 48 goes out as
    // 0 and 48. The entry itself keeps 20/20.
    if (entry.HasLengthLimits() && entry.minLength >= entry.maxLength) {
      minLength = entry.lowerBound;
      maxLength = entry.upperBound;
    }
    scan::PutU32(&record[scan::kParamsMinLengthOffset], minLength);
    scan::PutU32(&record[scan::kParamsMaxLengthOffset], maxLength);
    WriteOptionWords(entry, record);
    // The switch has been sent for every supported entry by now; the rest is for changed ones.
    if (table.changed[Index(k)] != 1) continue;
    if (r != 0) {
      ce::ShowMessageBox(owner, FormatText(kIdsCannotEnable, DisplayName(entry)),
                         LoadText(kIdsCaptionError));
      result = kApplyEnableFailed;
    } else if (session.SetDecoderParams(entry.idString.data(), record) != 0) {
      ce::ShowMessageBox(owner, FormatText(kIdsCannotSetParameter, DisplayName(entry)),
                         LoadText(kIdsCaptionError));
      result = kApplyParamsFailed;
    }
  }
  return result;
}

}  // namespace ostrivel
