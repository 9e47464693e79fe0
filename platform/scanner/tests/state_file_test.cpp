/*
 * Saves and loads scanner models through real files in a temporary folder, without opening the
 * scanner. The tests cover a full round trip, the message for each kind of bad line, and paths
 * that cannot be read or written.
 */
#include <gtest/gtest.h>

#include "ce/temp_dir.h"
#include "simulated_scanner.h"

namespace {

TEST(StateFileTest, DefaultsSurviveAWriteAndARead) {
  ce::testing::TempDir dir;
  scan::ScannerModel model = scan::DefaultScannerModel();
  // Above the largest signed 32-bit value, 2147483647, so a signed conversion on either side would
  // spoil it.
  model.decoders[0].words[19] = 4000000000u;
  std::string error;
  ASSERT_TRUE(scan::SaveScannerModel(model, (dir / "s").string(), &error)) << error;
  std::optional<scan::ScannerModel> back = scan::LoadScannerModel((dir / "s").string(), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(scan::FormatScannerModel(*back), scan::FormatScannerModel(model));
  // Checked directly as well, since a word left out by the formatter would be missing from both
  // texts and they would still match.
  EXPECT_EQ(back->decoders[0].words[19], 4000000000u);
  // The process's temporary file must not remain once the save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(dir / ("s.tmp." + std::to_string(getpid()))));
}

TEST(StateFileTest, BadLinesAreReportedWithTheirLineNumber) {
  struct Case {
    const char* line;
    const char* why;
  };
  // Several values sit just past a limit: 0x100 is 256, 4294967296 is 2 to the power 32, and the
  // long list has 21 words where index 19 is the last one used above.
  const Case cases[] = {
      {"decoder=0x100", "byte from 1 to 255"},
      {"decoder=0", "byte from 1 to 255"},
      {"name=CODE39 enabled=1", "missing decoder="},
      {"decoder=0x37 enabled=2", "enabled must be 0 or 1"},
      {"decoder=0x37 min=-1", "min must be"},
      {"decoder=0x37 max=4294967296", "max must be"},
      {"decoder=0x37 words=1,,2", "words must be"},
      {"decoder=0x37 words=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "words must be"},
      {"decoder=0x37 colour=red", "unknown key"},
      {"decoder=0x37 lonely", "expected key=value"},
      {"decoder=0x35\ndecoder=0x35", "listed twice"},
  };
  ce::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto path = dir.Write("state", std::string("# comment\n\ndecoder=0x36\n") + c.line + "\n");
    std::string error;
    EXPECT_FALSE(scan::LoadScannerModel(path.string(), &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    bool namesLine = error.find("state:4:") != std::string::npos ||
                     error.find("state:5:") != std::string::npos;
    EXPECT_TRUE(namesLine) << error;
  }
  std::string error;
  // At this level a missing file is an error, not a reason to fall back on defaults.
  EXPECT_FALSE(scan::LoadScannerModel((dir / "missing").string(), &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(scan::LoadScannerModel((dir / "folder").string(), &error));
  EXPECT_EQ(error, (dir / "folder").string() + ": is a folder, not a state file");
}

TEST(StateFileTest, SaveIntoAMissingFolderFails) {
  ce::testing::TempDir dir;
  std::string error;
  // Saving does not make folders; for the default location ResolveStatePath has made them
  // beforehand.
  EXPECT_FALSE(scan::SaveScannerModel(scan::DefaultScannerModel(),
                                      (dir / "no" / "such" / "s").string(), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
