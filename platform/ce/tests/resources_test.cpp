/*
 * Looks up strings and icons in a small module made of constant tables, so the expected results
 * can be read off the lines below. Strings are chosen by id and language, icons by id alone. An
 * icon goes through two steps: LoadIcon gives a handle, and ResolveIcon turns that back into the
 * picture whose pixels are read.
 */
#include "ce/resources.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr ce::PaletteEntry kPalette[] = {{'.', 0x00000000u}, {'#', 0xFF102030u}};
// The characters "#..#" form a 2 by 2 picture, with '#' on one diagonal and '.' elsewhere,
// coloured through the palette.
constexpr ce::IconResource kIcons[] = {{7, 2, 2, "#..#", kPalette}, {9, 1, 1, "#", kPalette}};
constexpr ce::StringResource kStrings[] = {{1, 1033, u"Hello"}, {1, 1049, u"Привет"}};
constexpr ce::ResourceModule kModule{kStrings, kIcons};

TEST(ResourcesTest, LoadStringTruncatesAndTerminates) {
  std::array<char16_t, 8> buffer;
  buffer.fill(u'x');
  EXPECT_EQ(ce::LoadStringW(kModule, 1, buffer.data(), 8), 5);
  EXPECT_EQ(std::u16string(buffer.data()), u"Hello");

  buffer.fill(u'x');
  // The capacity includes the terminator: 3 leaves room for "He" and the zero, and the result
  // counts only the 2 characters.
  EXPECT_EQ(ce::LoadStringW(kModule, 1, buffer.data(), 3), 2);
  EXPECT_EQ(std::u16string(buffer.data()), u"He");
  EXPECT_EQ(buffer[3], u'x') << "nothing written past the capacity";

  EXPECT_EQ(ce::LoadStringW(kModule, 1, buffer.data(), 8, 1049), 6);
  // An unknown id must also clear the text left by the call before it.
  EXPECT_EQ(ce::LoadStringW(kModule, 2, buffer.data(), 8), 0);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(ce::LoadStringW(kModule, 1, buffer.data(), 0), 0);
}

TEST(ResourcesTest, IconHandlesAreStableAndResolveToTheirPicture) {
  ce::IconHandle first = ce::LoadIcon(kModule, 7);
  ASSERT_NE(first, ce::kNoIcon);
  EXPECT_EQ(ce::LoadIcon(kModule, 7), first);
  ce::IconHandle second = ce::LoadIcon(kModule, 9);
  EXPECT_NE(second, first);
  EXPECT_EQ(ce::LoadIcon(kModule, 8), ce::kNoIcon);

  const ce::IconResource* icon = ce::ResolveIcon(first);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->id, 7u);
  EXPECT_EQ(ce::IconPixel(*icon, 0, 0), 0xFF102030u);
  EXPECT_EQ(ce::IconPixel(*icon, 1, 0), 0u);
  EXPECT_EQ(ce::IconPixel(*icon, 2, 0), 0u) << "outside the picture";
  EXPECT_EQ(ce::ResolveIcon(ce::kNoIcon), nullptr);
  EXPECT_EQ(ce::ResolveIcon(0), nullptr);
}

}  // namespace
