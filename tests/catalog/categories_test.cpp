/*
 * Checks a fixed table of category slots from three sides: the slot text by 1-based number, the
 * topic file names by 0-based index, and the title looked up from a path. Each slot holds a file
 * name, a comma and a title, padded to one common width. The lookup drops the directory part, then
 * takes the first slot whose text contains what is left, so slot order decides between partial
 * matches.
 */
#include "catalog/categories.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using catalog::CategorySlot;
using catalog::CategoryTitle;
using catalog::kCategorySlots;
using catalog::kCategorySlotWidth;
using catalog::TopicFileNames;

// Slots count from 1 while the name list counts from 0, so slot 9 is compared with the name at
// index 8.
struct QuotedRow {
  int slot;
  std::string_view name;
  std::string_view title;
};

// The rows whose titles are fixed word for word, typos included.
constexpr QuotedRow kQuotedRows[] = {
    {1, "ANSI.QIB", "ANSI CONTROL & OUTPUT"},
    {9, "CRT.QIB", "CRT ROUTINES"},
    {15, "DIRS.QIB", "DIRECTORY HANDLING ROUTINES"},
    {16, "DOS.QIB", "DOS & ENVIRONMENT ROUTINES"},
    {36, "MOUSE.QIB", "RODENT MANAGMENT ROUTINES"},
    {41, "POINTERS.QIB", "POINTERS, LINKING, LISTS, TREES"},
    {42, "PRINTING.QIB", "PRINTING/PRINTER MANAGEMENT ROUTINES"},
    {60, "WIN-OS2.QIB", "WINDOWS & OS2 STUFF"},
};

TEST(CategoryTable, QuotedRowsAreStoredAndFoundExactly) {
  for (const QuotedRow& row : kQuotedRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TopicFileNames()[static_cast<std::size_t>(row.slot - 1)], row.name);
    const std::string stored = std::string(row.name) + "," + std::string(row.title);
    // Only the front of the slot is compared, because padding follows any title that ends before
    // the full width.
    EXPECT_EQ(CategorySlot(row.slot).substr(0, stored.size()), stored);
    EXPECT_EQ(CategoryTitle(row.name), row.title);
    // The directory part is cut at the last '\', ':' or '/'.
    const std::string name(row.name);
    EXPECT_EQ(CategoryTitle("C:\\QUIB\\FILES\\" + name), row.title);
    EXPECT_EQ(CategoryTitle("C:" + name), row.title);
    EXPECT_EQ(CategoryTitle("C:\\QUIB/" + name), row.title);
  }
}

TEST(CategoryTable, EverySlotIsPaddedToItsWidthAndNamesItsTopicFile) {
  ASSERT_EQ(TopicFileNames().size(), static_cast<std::size_t>(kCategorySlots));
  for (int slot = 1; slot <= kCategorySlots; ++slot) {
    const std::string_view text = CategorySlot(slot);
    const std::string_view name = TopicFileNames()[static_cast<std::size_t>(slot - 1)];
    SCOPED_TRACE(name);
    EXPECT_EQ(text.size(), kCategorySlotWidth);
    EXPECT_EQ(text.substr(0, name.size() + 1), std::string(name) + ",");
    EXPECT_TRUE(name.ends_with(".QIB"));
  }
  // Slot numbers just outside 1 to kCategorySlots give an empty view, with no padding.
  EXPECT_TRUE(CategorySlot(0).empty());
  EXPECT_TRUE(CategorySlot(kCategorySlots + 1).empty());
  EXPECT_EQ(TopicFileNames().front(), "ANSI.QIB");
  EXPECT_EQ(TopicFileNames()[22], "FILES.QIB");
}

TEST(CategoryTable, PrintingSlotFillsTheWholeWidth) {
  const std::string_view text = CategorySlot(42);
  EXPECT_EQ(text, "PRINTING.QIB,PRINTING/PRINTER MANAGEMENT ROUTINES");
  // The name takes 12 characters, the comma 1 and the title 36, which makes 49 and leaves no room
  // for padding.
  EXPECT_EQ(text.size(), 49u);
}

TEST(CategoryTable, UnquotedTitlesAreShortUpperCaseDescriptions) {
  for (int slot = 1; slot <= kCategorySlots; ++slot) {
    const std::string_view name = TopicFileNames()[static_cast<std::size_t>(slot - 1)];
    const std::string title = CategoryTitle(name);
    SCOPED_TRACE(name);
    EXPECT_FALSE(title.empty());
    // The fallback title is itself short and upper case, so it would pass the checks below if a
    // lookup failed.
    EXPECT_NE(title, "UNKNOWN TITLE");
    EXPECT_LE(title.size(), 36u);
    for (char c : title)
      EXPECT_FALSE(c >= 'a' && c <= 'z') << title;
  }
}

TEST(CategoryTitle, FirstSlotContainingTheNameWins) {
  struct Case {
    std::string_view path;
    std::string_view same_as;
  };
  const Case cases[] = {
      // A tail of several topic file names: ARCHIVES.QIB (slot 2) is the first
      // slot that holds "S.QIB"; "RS.QIB" first occurs in CHARS.QIB (slot 3).
      {"S.QIB", "ARCHIVES.QIB"},
      {"RS.QIB", "CHARS.QIB"},
      {"C:\\QUIB\\RS.QIB", "CHARS.QIB"},
      // The whole slot text is searched, title included.
      {"RODENT", "MOUSE.QIB"},
  };
  // Titles are compared with each other, not with literals, since those of slots 2 and 3 are not
  // among the quoted rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CategoryTitle(c.path), CategoryTitle(c.same_as));
  }
}

// An empty name, whether given as such or left after the directory is cut from "C:", needs its own
// handling: a plain substring search finds an empty string in any text and would return slot 1.
TEST(CategoryTitle, NamesNoSlotHoldsAreUnknown) {
  const std::string_view paths[] = {
      "FOO.QIB",  "C:\\QUIB\\NEWTOPIC.QIB",
      "dirs.qib",  // the search is case-sensitive
      "",         "C:\\QUIB\\",
      "C:",
  };
  for (std::string_view path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(CategoryTitle(path), "UNKNOWN TITLE");
  }
}

}  // namespace
