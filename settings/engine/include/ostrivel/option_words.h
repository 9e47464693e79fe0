#pragma once
// Which decoder-parameter word each option slot is exchanged with, by decoder identifier.

#include "ostrivel/decoder_entry.h"
#include "scan_records.h"

namespace ostrivel {

// Copies the mapped words of `record` into the entry's slots; unmapped slots are left alone.
void ReadOptionWords(DecoderEntry& entry, const scan::ParamsRecord& record);

// Copies the entry's mapped slots into `record`; other words pass unchanged.
void WriteOptionWords(const DecoderEntry& entry, scan::ParamsRecord& record);

// The record word of slot `slot` for decoder `identifier`, or -1 when the slot has none.
int OptionWordOf(uint8_t identifier, int slot);

}  // namespace ostrivel
