// Which record word each option row of each decoder is exchanged with.

#include <gtest/gtest.h>

#include <map>

#include "ostrivel/decoder_catalogue.h"
#include "ostrivel/option_kinds.h"
#include "ostrivel/option_words.h"
#include "ostrivel/string_table.h"

namespace ostrivel {
namespace {

// "label:word;..." for the decoder's rows in display order; "-" for a row with no word.
std::string RowsOf(const DecoderEntry& row) {
  std::string rows;
  // Counts only the rows this decoder has, so slots are numbered without gaps. CODE11's mask
  // 0x80400042 has bits 1, 6 and 22 among the option kinds, and these become slots 0, 1 and 2.
  int slot = 0;
  for (int position = 0; position < kOptionKindCount; ++position) {
    if ((row.optionMask & OptionKindAt(position)) == 0) continue;
    // The slot moves on even when the row has no word; otherwise the rows after it would be paired
    // with the wrong slots.
    int word = OptionWordOf(row.id, slot++);
    if (!rows.empty()) rows += ";";
    rows += LoadText(OptionKinds[static_cast<size_t>(position)].labelId) + ":" +
            (word < 0 ? "-" : std::to_string(word));
  }
  return rows;
}

TEST(OptionWordsTest, EveryDecoderMapsItsRowsToTheirWords) {
  // Lists just the decoders that have option rows. One missing here is expected to produce no rows
  // at all, so giving a decoder its first option also needs an entry here.
  const std::map<std::string, std::string> expected = {
      {"CODABAR", "Verify Chk Dgt:3;Report Chk Dgt:4;CLSI Edit:1;NOTIS Edit:2;Redundancy:0"},
      {"CODE11", "Report Chk Dgt:2;# of Check Digits:1;Redundancy:0"},
      {"CODE128", "ISBT128:2;Redundancy:0;Other 128:3;EAN128:1"},
      {"CODE39",
       "Verify Chk Dgt:0;Report Chk Dgt:1;Start/Stop Xmit:7;Concat:2;Full ASCII:3;"
       "Cnvt to CODE32:5;Redundancy:4;CODE32 Prefix:6"},
      {"CODE93", "Redundancy:0"},
      {"COMPOSITE_AB", "UCC Link Mode:0"},
      {"D2OF5", "Redundancy:0"},
      {"EAN8",
       "Report Chk Dgt:1;Addenda Required:2;Addenda Separator:3;2Digit Addenda En:4;"
       "5Digit Addenda En:5;Redundancy:0;Cnvt to EAN13:-"},
      {"EAN13",
       "Report Chk Dgt:0;Addenda Required:1;Addenda Separator:2;2Digit Addenda En:3;"
       "5Digit Addenda En:4"},
      {"I2OF5", "Report Chk Dgt:1;Redundancy:0;Cnvt to EAN13:3;Verify Chk Dgt:2"},
      {"MSI", "Report Chk Dgt:3;# of Check Digits:1;Redundancy:0;Chk Dgt Scheme:2"},
      {"PLESSEY", "Report Chk Dgt:2;CLSI Format:0;Cnvt X to A-F:1"},
      {"TELEPEN", "Old Style:0"},
      {"TRIOPTIC39", "Redundancy:0"},
      {"UPCA",
       "Report Chk Dgt:0;Addenda Required:2;Addenda Separator:3;2Digit Addenda En:4;"
       "5Digit Addenda En:5;Preamble:1"},
      {"UPCE0",
       "Report Chk Dgt:0;Addenda Required:3;Addenda Separator:4;2Digit Addenda En:5;"
       "5Digit Addenda En:6;Preamble:1;Expand Version E:2"},
      {"UPCE1",
       "Report Chk Dgt:0;Addenda Required:3;Addenda Separator:4;2Digit Addenda En:5;"
       "5Digit Addenda En:6;Preamble:1;Expand Version E:2"},
      {"USPLANET", "Report Chk Dgt:0"},
      {"USPOSTNET", "Report Chk Dgt:0"},
  };
  // Walks the catalogue, not the map, so a name misspelt in the map shows up as its decoder
  // failing against an empty text.
  for (const DecoderEntry& row : DecoderCatalogue) {
    std::string name = LoadText(row.nameId);
    auto found = expected.find(name);
    EXPECT_EQ(RowsOf(row), found == expected.end() ? "" : found->second) << name;
  }
  EXPECT_EQ(OptionWordOf('t', 0), 0) << "AZTEC has no rows, yet slot 0 is exchanged";
  EXPECT_EQ(OptionWordOf('t', 1), -1);
  EXPECT_EQ(OptionWordOf('e', 0), -1);
}

// Fills record and slots with values that tell where they came from, then checks both directions
// against OptionWordOf. For CODABAR, slot 0 belongs to word 3: reading must give 103, and writing
// must leave 900 in word 3.
TEST(OptionWordsTest, ReadAndWriteTouchOnlyTheMappedWords) {
  for (const DecoderEntry& row : DecoderCatalogue) {
    SCOPED_TRACE(LoadText(row.nameId));
    scan::ParamsRecord record;
    // A varying byte pattern makes a stray write to the header or lengths visible. The words are
    // then overwritten with 100 plus their index.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
    for (size_t w = 0; w < scan::kParamsWordCount; ++w)
      scan::PutU32(&record[scan::ParamsWordOffset(w)], 100 + static_cast<uint32_t>(w));
    const scan::ParamsRecord original = record;

    DecoderEntry entry = row;
    // 55 lies below the values in the words, so a slot that still holds it was not read from the
    // record.
    entry.slots.fill(55);
    ReadOptionWords(entry, record);
    for (int slot = 0; slot < kOptionSlots; ++slot) {
      int word = OptionWordOf(row.id, slot);
      EXPECT_EQ(entry.slots[static_cast<size_t>(slot)], word < 0 ? 55u : 100u + word) << slot;
      // Gives each slot a new value for the write below, so a word that was written differs from
      // what it held before.
      entry.slots[static_cast<size_t>(slot)] = 900 + static_cast<uint32_t>(slot);
    }
    EXPECT_EQ(record, original) << "reading leaves the record alone";

    WriteOptionWords(entry, record);
    // Marks the words that belong to some slot; the rest must still hold 100 plus their index
    // after the write.
    std::vector<bool> mapped(scan::kParamsWordCount, false);
    for (int slot = 0; slot < kOptionSlots; ++slot) {
      int word = OptionWordOf(row.id, slot);
      if (word < 0) continue;
      mapped[static_cast<size_t>(word)] = true;
      EXPECT_EQ(scan::GetU32(&record[scan::ParamsWordOffset(static_cast<size_t>(word))]),
                900u + slot);
    }
    for (size_t w = 0; w < scan::kParamsWordCount; ++w) {
      if (!mapped[w]) {
        EXPECT_EQ(scan::GetU32(&record[scan::ParamsWordOffset(w)]), 100 + w) << w;
      }
    }
    // Compares the bytes in front of the first option word, which writing options must not
    // disturb.
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + scan::kParamsWordsOffset,
                           original.begin()))
        << "header and lengths pass unchanged";
  }
}

}  // namespace
}  // namespace ostrivel
