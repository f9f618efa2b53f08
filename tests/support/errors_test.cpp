#include "support/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace support;

// The lookup, not the whole table: its ends, its ranges and their neighbours, the gaps
// between rows, and the texts a tidy-minded edit would break.
TEST(Errors, Texts) {
  struct Case {
    uint16_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      // The first and the last row, and past them.
      {1, "Invalid DOS Function Number"},
      {10465, ".SAV File already Exists !!"},
      {10466, "Unknown error #10466 "},
      // A row for a range of numbers: both ends and between, the row after it, the numbers
      // around a range that no row holds.
      {10001, "Serious I/O error occurred while in save mode"},
      {10005, "Serious I/O error occurred while in save mode"},
      {10009, "Serious I/O error occurred while in save mode"},
      {10010, "File defect, that can be corrected by rebuild"},
      {10321, "Unknown error #10321 "},
      {10323, "Close of fileblock not possible because of a not removeable lock"},
      {10324, "Unknown error #10324 "},
      {10341, "Fileblock unlock attempt failed"},
      // Numbers between rows.
      {37, "Unknown error # 37 "},
      {99, "Unknown error # 99 "},
      {164, "Unknown error #164 "},
      {208, "Unknown error #208 "},
      {9907, "Unknown error #9907 "},
      {10011, "Unknown error #10011 "},
      // The fallback's number is right-aligned in at least 3 characters, then one blank.
      {0, "Unknown error #  0 "},
      {42, "Unknown error # 42 "},
      {65535, "Unknown error #65535 "},
      // Trailing blanks belong to a text, and tell apart two numbers of the same words.
      {2, "File not found "},
      {9903, "File not found"},
      {94, "EMS Memory Swap Error"},
      {1008, "EMS Memory Swap Error "},
      // Code page 437's guillemets (AEh, AFh), and spellings the error screen shows as they are.
      {10000, "Page buffer is smaller than \xAEMaxHeight\xAF"},
      {10120, "\xAEPageSize\xAF incompatible with Fileblock"},
      {10121, "\xAEMaxKeyLen\xAF too small"},
      {150, "Disk is write_protected"},
      {163, "Sharing Confilct"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
  // The longest description a runtime error brings keeps the error window on screen.
  size_t longest = 0;
  for (uint16_t code = 200; code <= 207; ++code)
    longest = std::max(longest, ErrorText(code).size());
  EXPECT_LE(longest + 25, 59u);  // the widest error window
}

TEST(Errors, Families) {
  struct Case {
    uint16_t code;
    uint8_t family;  // what comes back from 0
    std::string title;
  };
  const std::vector<Case> cases = {
      {94, 5, " Memory Error "},
      {204, 5, " Memory Error "},
      {1008, 5, " Memory Error "},
      {98, 1, " Disk Error "},
      {152, 1, " Disk Error "},
      {161, 1, " Disk Error "},
      {106, 100, " Unrecoverable Error "},
      {200, 100, " Unrecoverable Error "},
      {162, 100, " Unrecoverable Error "},
      {159, 4, " Serial Device Error "},
      {390, 4, " Serial Device Error "},
      {163, 10, " Network Problem "},
      {1009, 15, " Program Problem "},
      {2000, 15, " Program Problem "},
      {9900, 50, " Filer Problem "},
      {10999, 50, " Filer Problem "},
      {2, 0, " Unrecoverable Error "},  // no default: unchanged
      {2001, 0, " Unrecoverable Error "},
      {11000, 0, " Unrecoverable Error "},
  };
  for (const Case& c : cases) {
    uint8_t family = 0;
    DefaultFamily(c.code, family);
    EXPECT_EQ(family, c.family) << c.code;
    EXPECT_EQ(FamilyTitle(family), c.title) << c.code;
  }
  uint8_t family = 3;  // a family that DOS named stays when the table has none
  DefaultFamily(2, family);
  EXPECT_EQ(family, 3);
  EXPECT_EQ(FamilyTitle(2), " Disk Error ");
  EXPECT_EQ(FamilyTitle(3), " Network Error  ");
}

}  // namespace
