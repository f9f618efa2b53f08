// File-name lists: splitting, masks, matching, sorting and expansion against the disk.
#include <gtest/gtest.h>

#include <map>

#include "archive/archive.h"
#include "archive/names.h"
#include "archive_fixture.h"

namespace archivetest {
namespace {

using archive::NameList;

// Drives the name-list code: a text is split into directory, name and extension and hung on a
// linked list, and these parts are then matched against names, sorted, or expanded into files
// found on the disk. Failures show in the archive status, which outlives the single call and also
// steers the expansion, so several tests set it to 0 first. The expansion tests work on files that
// the fixture places in its host directory.
struct MaskCase {
  const char* mask;
  const char* name;
  bool matches;
};

// A case is shown as what it tables: in test names and in failure messages.
void PrintTo(const MaskCase& c, std::ostream* os) {
  *os << c.mask << (c.matches ? " matches " : " misses ") << c.name;
}

class MaskMatching : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskMatching, AsTabled) {
  const MaskCase& c = GetParam();
  NameList list;
  // The list must really hold the mask, since an empty list matches every name.
  ASSERT_TRUE(archive::AddMask(list, c.mask));
  EXPECT_EQ(archive::NameMatches(c.name, list), c.matches) << c.mask << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskMatching,
    ::testing::Values(
        MaskCase{"*.pas", "0060.PAS", true}, MaskCase{"*.pas", "0060.pas", true},
        MaskCase{"*.pas", "0060.PA", false}, MaskCase{"*.pas", "0060", false},
        MaskCase{"0060.PAS", "0060.PAS", true}, MaskCase{"0060.PAS", "0060.pas", true},
        MaskCase{"0060.PAS", "006.PAS", false}, MaskCase{"0060.PAS", "00600.PAS", false},
        MaskCase{"A*.", "ABC", true}, MaskCase{"A*.", "ABC.PAS", false},
        MaskCase{"C:\\SRC\\*.*", "C:\\SRC\\X.PAS", true}, MaskCase{"C:\\SRC\\*.*", "X.PAS", false},
        MaskCase{"C:\\SRC\\*.*", "C:\\OTHER\\X.PAS", false},
        MaskCase{"*.*", "C:\\OTHER\\X.PAS", true}, MaskCase{"A???????.???", "A", true},
        MaskCase{"A???????.???", "ABC.PAS", true}, MaskCase{"A???????.???", "BBC.PAS", false},
        MaskCase{"A?C", "ABC", true}, MaskCase{"A?C", "AB", false},
        // Names longer than 8.3 are matched whole, never cut.
        MaskCase{"*.txt", "hello_world.txt", true},
        MaskCase{"hello_world.txt", "HELLO_WORLD.TXT", true},
        MaskCase{"hello_wo.txt", "hello_world.txt", false},
        MaskCase{"*.ma*", "readme.markdown", true}, MaskCase{"*.mar", "readme.markdown", false},
        // Code-page-437 letters are upper-cased by the table.
        MaskCase{"\x81.PAS", "\x9A.PAS", true},
        MaskCase{"\x84*.*",
                 "\x8E"
                 "1",
                 true}));

TEST(NameLists, EmptyFilterMatchesEverything) {
  NameList list;
  EXPECT_TRUE(archive::NameMatches("ANY.THING", list));
}

TEST(NameLists, SplitsIntoDirectoryNameAndExtension) {
  NameList list;
  // The text is normalised on the way in: slashes become backslashes and letters become capitals.
  // The closing backslash stays with the directory, so FullName has only the dot to add.
  ASSERT_TRUE(archive::AddFileName(list, "C:/SRC/x.pas"));
  ASSERT_NE(list.head, nullptr);
  EXPECT_EQ(list.head->directory, "C:\\SRC\\");
  EXPECT_EQ(list.head->name, "X");
  EXPECT_EQ(list.head->extension, "PAS");
  EXPECT_EQ(archive::FullName(*list.head), "C:\\SRC\\X.PAS");
  // Without an extension FullName adds no dot.
  ASSERT_TRUE(archive::AddFileName(list, "NOEXT"));
  EXPECT_EQ(archive::FullName(*list.tail), "NOEXT");
}

TEST(NameLists, MaskExpansionOfParts) {
  NameList list;
  // A star fills its part with question marks up to 8 or 3 places: A and seven of them, P and two.
  ASSERT_TRUE(archive::AddMask(list, "A*.P*"));
  EXPECT_EQ(list.head->name, "A???????");
  EXPECT_EQ(list.head->extension, "P??");
  // Nothing after the directory means every name, while the dot in X. below states an empty
  // extension, which is not filled.
  ASSERT_TRUE(archive::AddMask(list, "D:"));
  EXPECT_EQ(list.tail->directory, "D:");
  EXPECT_EQ(list.tail->name, "????????");
  EXPECT_EQ(list.tail->extension, "???");
  ASSERT_TRUE(archive::AddMask(list, "X."));
  EXPECT_EQ(list.tail->extension, "");
}

// 79 characters is the longest text accepted. A refusal adds no entry and reports through the
// status, which is reset beforehand so that an earlier value cannot pass for this call's.
TEST(NameLists, TextsLongerThanAPathAreRefused) {
  NameList list;
  archive::SetArchiveStatus(support::Status::kOk);
  EXPECT_FALSE(archive::AddFileName(list, std::string(80, 'A')));
  EXPECT_EQ(archive::ArchiveStatus(), support::Status::kPathNotFound);
  EXPECT_EQ(list.head, nullptr);
  archive::SetArchiveStatus(support::Status::kOk);
  EXPECT_TRUE(archive::AddFileName(list, std::string(79, 'A')));
}

// Every byte: the letters a-z, the code-page-437 table for 0x81..0xA7, and nothing else.
TEST(NameLists, UpperCaseTable) {
  std::map<uint8_t, uint8_t> table = {
      {0x81, 0x9A}, {0x8A, 0x45}, {0x97, 0x55}, {0x82, 0x90}, {0x8B, 0x49}, {0x98, 0x59},
      {0x83, 0x41}, {0x8C, 0x49}, {0xA0, 0x41}, {0x84, 0x8E}, {0x8D, 0x49}, {0xA1, 0x49},
      {0x85, 0x41}, {0x91, 0x92}, {0xA2, 0x4F}, {0x86, 0x8F}, {0x93, 0x4F}, {0xA3, 0x55},
      {0x87, 0x80}, {0x94, 0x99}, {0xA4, 0xA5}, {0x88, 0x45}, {0x95, 0x4F}, {0xA6, 0x41},
      {0x89, 0x45}, {0x96, 0x55}, {0xA7, 0x4F},
  };
  for (int c = 'a'; c <= 'z'; ++c)
    table[static_cast<uint8_t>(c)] = static_cast<uint8_t>(c - 'a' + 'A');
  // The counter is an int, as a byte would wrap from 255 to 0 and never end the loop. Bytes
  // without an entry must come back unchanged; count is asked first because indexing the map would
  // insert a zero for them.
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    const uint8_t expected = table.count(b) ? table[b] : b;
    EXPECT_EQ(archive::UpperCase437(b), expected) << std::hex << c;
  }
}

TEST(NameLists, SortByDirectoryNameExtension) {
  NameList list;
  for (const char* n : {"B.PAS", "A.TXT", "A.PAS", "C:\\Z\\A.PAS", "AB"}) {
    ASSERT_TRUE(archive::AddFileName(list, n));
  }
  // An empty directory sorts before C:\Z\, and the shorter name A before AB, so both A files come
  // ahead of AB.
  archive::SortNames(list);
  std::vector<std::string> order;
  for (auto* n = list.head; n != nullptr; n = n->next)
    order.push_back(archive::FullName(*n));
  EXPECT_EQ(order, (std::vector<std::string>{"A.PAS", "A.TXT", "AB", "B.PAS", "C:\\Z\\A.PAS"}));
}

// The order of members in an archive: directory, then name, then extension (without its
// dot), each byte by byte with a shorter text first.
TEST(NameLists, MemberOrderByDirectoryNameExtension) {
  const struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"A.PAS", "B.PAS", -1},
      {"A.PAS", "AB", -1},
      {"A", "A.B", -1},
      {"A.B", "A.B.C", -1},
      {"A.", "A", 0},
      {"A.PAS", "A.PAS", 0},
      {"A.PAS", "DIR\\A.PAS", -1},
      {"C:X.P", "X.P", 1},
      {"D\\E\\A.P", "D\\A.P", 1},
      {"\x80.PAS", "Z.PAS", 1},
      {"Z.PAS", "A.\xFFX", 1},
      {"", "A", -1},
      {"A.PAS", "A.P", 1},
      {"D:\\A.PAS", "D\\A.PAS", -1},
  };
  for (const auto& c : cases) {
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(archive::CompareMemberOrder(c.a, c.b)), c.sign) << c.a << " " << c.b;
    // Swapped arguments must give the opposite sign, which a sort relies on; 0 stays 0.
    EXPECT_EQ(sign(archive::CompareMemberOrder(c.b, c.a)), -c.sign) << c.b << " " << c.a;
  }
}

using ExpandTest = ArchiveTest;

TEST_F(ExpandTest, FindsOrdinaryFilesOfEachMask) {
  MakeDirs(Host("src"));
  Put("src/one.pas", "1");
  Put("src/two.pas", "2");
  Put("src/three.txt", "3");
  Put("src/.hidden.pas", "h");
  MakeDirs(Host("src/dir.pas"));
  Put("here.pas", "h");
  NameList masks, files;
  ASSERT_TRUE(archive::AddMask(masks, "SRC\\*.PAS"));
  ASSERT_TRUE(archive::AddMask(masks, "*.PAS"));
  archive::SetArchiveStatus(support::Status::kOk);
  // Results follow the order of the masks, with the names sorted within each, so both SRC files
  // come before HERE.PAS. The mask's SRC finds the host's lower-case src.
  archive::ExpandMasks(files, masks);
  EXPECT_EQ(archive::ArchiveStatus(), 0);
  std::vector<std::string> found;
  for (auto* n = files.head; n != nullptr; n = n->next)
    found.push_back(archive::FullName(*n));
  EXPECT_EQ(found, (std::vector<std::string>{"SRC\\ONE.PAS", "SRC\\TWO.PAS", "HERE.PAS"}));
  // A mask that every name matches still leaves out hidden files and directories.
  NameList all, everything;
  ASSERT_TRUE(archive::AddMask(all, "SRC\\*.*"));
  archive::ExpandMasks(everything, all);
  EXPECT_EQ(archive::ArchiveStatus(), 0);
  found.clear();
  for (auto* n = everything.head; n != nullptr; n = n->next)
    found.push_back(archive::FullName(*n));
  EXPECT_EQ(found, (std::vector<std::string>{"SRC\\ONE.PAS", "SRC\\THREE.TXT", "SRC\\TWO.PAS"}));
}

TEST_F(ExpandTest, NoFileIsStatus2AndMissingDirectoryKeepsTheSystemCode) {
  NameList masks, files;
  ASSERT_TRUE(archive::AddMask(masks, "*.XYZ"));
  archive::ExpandMasks(files, masks);
  EXPECT_EQ(archive::ArchiveStatus(), 2);

  NameList masks2, files2;
  Put("a.pas", "a");
  ASSERT_TRUE(archive::AddMask(masks2, "NOWHERE\\*.PAS"));
  ASSERT_TRUE(archive::AddMask(masks2, "*.PAS"));  // skipped while the status is not 0
  // The first expansion left 2 behind, and with any status but 0 the first mask would not be tried
  // either.
  archive::SetArchiveStatus(support::Status::kOk);
  archive::ExpandMasks(files2, masks2);
  EXPECT_EQ(archive::ArchiveStatus(), 3);
  // A.PAS exists and matches the second mask, but status 3 from the first one keeps it from being
  // looked for.
  EXPECT_EQ(files2.head, nullptr);
}

}  // namespace
}  // namespace archivetest
