// The member header record, its checksum, the trailer and the first-header search.
#include <gtest/gtest.h>

#include "archive/format.h"
#include "archive/status.h"
#include "archive_fixture.h"

namespace archivetest {
namespace {

using archive::HeaderChecksum;
using archive::MemberHeader;

// Pins the archive's fixed records to their layout on disk, byte by byte, which a test that only
// reads back what it wrote could not do. Setters fill a header or trailer and the raw byte array
// behind them is compared at fixed offsets; the checksum tests go the other way, changing bytes
// and watching the sum. The first-header search and the status texts are driven from tables of
// input and expected result. Each test builds its own records, so their order does not matter.
TEST(HeaderRecord, FieldsSitAtTheirOffsets) {
  MemberHeader h;
  h.SetPackedSize(0x04030201);
  h.SetOriginalSize(0x08070605);
  h.SetDateTime(0x0C0B0A09);
  h.SetAttributes(0x0E0D);
  h.SetSnippetKey(0x1211100F);
  h.SetMethod("-qb1-");
  ASSERT_TRUE(h.SetTopic("DIRS.QIB"));
  ASSERT_TRUE(h.SetSubject("S"));
  ASSERT_TRUE(h.SetAuthor("A"));
  ASSERT_TRUE(h.SetKeywords("K"));
  ASSERT_TRUE(h.SetName("0060.PAS"));
  h.SetDataCrc(0xBBAA);
  const auto& b = h.bytes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[2]), 5), "-qb1-");
  // Stored low byte first, the numbers set above count upward across neighbouring fields:
  // 0x04030201 puts 1 to 4 in bytes 7 to 10, and the next size puts 5 to 8 in bytes 11 to 14.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(b[7 + i], i + 1) << i;  // sizes, time, date, attr, key
  EXPECT_EQ(b[25], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[26]), 8), "DIRS.QIB");
  EXPECT_EQ(b[38], 1);
  EXPECT_EQ(b[39], 'S');
  // Each text is a length byte followed by a field of fixed width, so a short text does not move
  // what comes after it: the subject's 40 places put the author's length at 38 + 1 + 40 = 79.
  EXPECT_EQ(b[79], 1);
  EXPECT_EQ(b[80], 'A');
  EXPECT_EQ(b[115], 1);
  EXPECT_EQ(b[116], 'K');
  EXPECT_EQ(b[186], 8);
  EXPECT_EQ(b[187], '0');
  EXPECT_EQ(b[266], 0xAA);
  EXPECT_EQ(b[267], 0xBB);
  // The time is the low half of the combined value and the date the high half.
  EXPECT_EQ(h.Time(), 0x0A09);
  EXPECT_EQ(h.Date(), 0x0C0B);
}

TEST(HeaderRecord, TextsLongerThanTheirCapacityAreRefusedNotCut) {
  MemberHeader h;
  ASSERT_TRUE(h.SetSubject("old"));
  EXPECT_FALSE(h.SetSubject(std::string(41, 'x')));
  // A refusal leaves the field as it was, so the earlier text still reads back.
  EXPECT_EQ(h.Subject(), "old");
  EXPECT_TRUE(h.SetSubject(std::string(40, 'x')));
  EXPECT_FALSE(h.SetTopic("ABCDEFGH.QIBX"));
  EXPECT_TRUE(h.SetName(std::string(79, 'N')));
  EXPECT_FALSE(h.SetName(std::string(80, 'N')));
}

TEST(HeaderRecord, DamagedLengthBytesNeverReadPastTheirField) {
  MemberHeader h;
  // A length byte from disk can claim more than its field holds. It says 200 here, and the getter
  // stops at the topic's 12 places instead of running on into the subject.
  h.bytes[archive::hdr::kTopic] = 200;
  EXPECT_EQ(h.Topic().size(), 12u);
}

TEST(HeaderChecksum, SumsBytesTwoToTheNameEndPlusTheCrc) {
  MemberHeader h;
  h.SetName("A");
  h.SetHeaderSize(188);
  for (size_t i = 2; i < archive::kHeaderRecordSize; ++i)
    h.bytes[i] = 1;
  h.bytes[186] = 1;  // name length
  h.bytes[0] = 188;
  h.bytes[1] = 77;  // never summed
  // Bytes 2..187 (186 bytes) and the two CRC bytes; the record bytes 188..265 are not on disk.
  EXPECT_EQ(HeaderChecksum(h), static_cast<uint8_t>(186 + 2));
}

// Flipping bits in one summed byte always changes a sum modulo 256, so unequal checksums prove
// that the byte is covered although the subject getter does not see it.
TEST(HeaderChecksum, CoversTheBytesBehindEachText) {
  RawMember m = Member("0060.PAS", "x");
  m.subject = "AB";
  MemberHeader h = MakeHeader(m, 1);
  const uint8_t before = HeaderChecksum(h);
  h.bytes[archive::hdr::kSubject + 1 + 2 + 10] ^= 0x55;  // behind the subject's text
  EXPECT_NE(HeaderChecksum(h), before);
  EXPECT_EQ(h.Subject(), "AB");
}

TEST(HeaderChecksum, SmallSizeByteSumsOnlyTheCrc) {
  MemberHeader h;
  h.bytes.fill(9);
  // Set after the fill, which overwrites the size byte too. With size 2 the range from byte 2 up
  // to the size is empty, which leaves the CRC bytes: 9 + 9 = 18.
  h.SetHeaderSize(2);
  EXPECT_EQ(HeaderChecksum(h), 18);
}

// 187 + 68 = 255 is the largest size one byte can hold, so a header on disk carries at most 68
// name characters although the record has room for 79. Two CRC bytes follow the name, giving 257.
TEST(HeaderRecord, SixtyEightCharacterNameGivesHeaderSize255) {
  RawMember m = Member(std::string(68, 'N'), "abc");
  MemberHeader h = MakeHeader(m, 3);
  EXPECT_EQ(h.HeaderSize(), 255);
  EXPECT_EQ(HeaderBytes(h).size(), 257u);
}

TEST(Trailer, DefaultHoldsSignatureUntitledAndZero) {
  archive::Trailer t = archive::DefaultTrailer();
  EXPECT_EQ(t.Signature().size(), 57u);
  EXPECT_EQ(t.bytes[0], 57);
  EXPECT_TRUE(t.HasMakerWord());
  EXPECT_EQ(t.Title(), "UNTITLED");
  EXPECT_EQ(t.bytes[61], 8);
  EXPECT_EQ(t.MemberCount(), 0);
  t.SetMemberCount(0x1234);
  EXPECT_EQ(t.bytes[127], 0x34);
  EXPECT_EQ(t.bytes[128], 0x12);
  // The title's length byte is at 61 and the count starts at 127, which leaves 65 places for the
  // text.
  EXPECT_FALSE(t.SetTitle(std::string(66, 'T')));
}

TEST(Trailer, MakerWordMustLieWithinTheSignatureText) {
  archive::Trailer t;
  const std::string sig = "xxTARVINxx";
  t.bytes[0] = 2;  // the text is "xx": TARVIN lies behind it
  std::copy(sig.begin(), sig.end(), t.bytes.begin() + 1);
  EXPECT_FALSE(t.HasMakerWord());
  // Length 8 ends the text exactly on the word's last letter.
  t.bytes[0] = 8;
  EXPECT_TRUE(t.HasMakerWord());
}

// A header is expected two bytes before its magic, because the size and checksum bytes come first.
struct SearchCase {
  size_t fileSize;
  int64_t magicAt;  // -1: none
  int64_t expected;
};

// A case is shown as what it tables: in test names and in failure messages.
void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << c.fileSize << " bytes, magic at " << c.magicAt << ", found at " << c.expected;
}

class FirstHeaderSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FirstHeaderSearch, FindsTheMagicWithinTheWindow) {
  const SearchCase& c = GetParam();
  std::string file(c.fileSize, 'x');
  if (c.magicAt >= 0) file.replace(static_cast<size_t>(c.magicAt), 5, "-qb1-");
  EXPECT_EQ(archive::FindFirstHeader(reinterpret_cast<const uint8_t*>(file.data()), file.size()),
            c.expected);
}

// The rows fit one rule: the 8 bytes from a header's start must lie within both the file and its
// first 2048 bytes. A header at 2040 is found and one at 2041 is not, nor is 2040 in a file of
// 2047 bytes, although all five magic characters are there. A magic at 0 or 1 leaves no room for
// the two bytes before it.
INSTANTIATE_TEST_SUITE_P(Cases, FirstHeaderSearch,
                         ::testing::Values(SearchCase{4000, 2, 0}, SearchCase{4000, 2042, 2040},
                                           SearchCase{4000, 2043, -1}, SearchCase{2048, 2042, 2040},
                                           SearchCase{2047, 2042, -1}, SearchCase{4000, 0, -1},
                                           SearchCase{4000, 1, -1}, SearchCase{5, -1, -1},
                                           SearchCase{0, -1, -1}, SearchCase{8, 2, 0},
                                           SearchCase{7, 2, -1}, SearchCase{6, 1, -1}));

TEST(FirstHeaderSearch, OnlyTheFirstSecondAndFifthCharactersCount) {
  // The explicit length is needed because the text holds a zero byte, where construction from the
  // bare literal would end.
  const std::string file("\xBF\x00-qZZ-xxxx", 11);
  EXPECT_EQ(archive::FindFirstHeader(reinterpret_cast<const uint8_t*>(file.data()), file.size()),
            0);
}

// Every row of the message table, word for word: the installer shows these texts to users.
TEST(StatusMessage, EveryRowOfTheTable) {
  struct Row {
    uint16_t status;
    const char* text;
  } rows[] = {
      {0, "Ok"},
      {2, "File not found"},
      {3, "Path not found"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {6, "Invalid file handle"},
      {8, "Insufficient memory"},
      {15, "Invalid drive"},
      {18, "No more files"},
      {100, "Attempt to read beyond end of file"},
      {101, "Disk is full"},
      {102, "File not Assigned"},
      {103, "File not open"},
      {104, "File not open for input"},
      {105, "File not open for output"},
      {106, "Invalid format for packed window"},
      {150, "Disk is write-protected"},
      {151, "Unknown disk unit"},
      {152, "Drive is not ready"},
      {153, "Unknown command"},
      {154, "Data error"},
      {155, "Bad request structure length"},
      {156, "Seek error"},
      {157, "Unknown media type"},
      {158, "Disk sector not found"},
      {159, "Printer is out of paper"},
      {160, "Device write error"},
      {161, "Device read error"},
      {162, "General failure"},
      {9902, "Cancel requested"},
      {9905, "Directory not found"},
      {9906, "No files in QUIB file"},
      {9908, "End of file found"},
      {9910, "File was renamed"},
      {9911, "file already exists"},
      {9912, "QUIB Header has bad file size"},
      {9913, "QUIB Header has bad date/time"},
      {9915, "Incorrect CRC or checksum detected"},
      {9916, "No search mask specified"},
      {9917, "No filename specified"},
      {9960, "Unknown compression method"},
      {9961, "Cannot extract, file is encrypted"},
      {9962, "Bad CRC, file is probably corrupted"},
      {9963, "Unable to create output file"},
      {9964, "Bad archive file format"},
      {9965, "Not an LZH file"},
      {9966, "Not a ZIP file"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(archive::StatusMessage(r.status), r.text) << r.status;
    // The table is looked up modulo 10000 (19906, 19962 ...).
    EXPECT_EQ(archive::StatusMessage(static_cast<uint16_t>(r.status + 10000)), r.text)
        << r.status + 10000;
  }
}

TEST(StatusMessage, ValuesWithoutARowNameTheFullStatus) {
  // 12345 reduces to 2345, which has no row, yet the message shows the unreduced number. Numbers
  // below 1000 are padded with zeros to four digits.
  const std::pair<uint16_t, const char*> cases[] = {
      {7, "Unknown error code 0007"},      {1, "Unknown error code 0001"},
      {9967, "Unknown error code 9967"},   {12345, "Unknown error code 12345"},
      {10007, "Unknown error code 10007"}, {65535, "Unknown error code 65535"},
      {999, "Unknown error code 0999"},
  };
  for (auto [status, text] : cases)
    EXPECT_EQ(archive::StatusMessage(status), text) << status;
}

}  // namespace
}  // namespace archivetest
