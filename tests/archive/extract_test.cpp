// Extraction: blocks delivered to the sink, the CRC check, unknown methods and damaged data.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive_fixture.h"

namespace archivetest {
namespace {

using namespace archive;

// Checks what ExtractMember hands to the output sink and which status it returns, for stored,
// packed, altered and truncated members. Load puts an archive on the sandbox drive and leaves it
// open, because extraction reads the data from the open archive at the position held in the entry.
// The header is taken from the entry in memory, so a test can change a method, CRC or size there
// without touching the file. A sink serves a single extraction and must be set again before the
// next.
class ExtractTest : public ArchiveTest {
 protected:
  // Opens the archive file and reads its directory into list_.
  void Load(const Bytes& file) {
    Put("X.QIB", file);
    ASSERT_EQ(OpenArchive("X.QIB"), 0);
    NameList all;
    ReadDirectory(list_, all);
    ASSERT_EQ(ArchiveStatus(), 0);
  }

  // Extracts an entry, recording the block sizes the sink saw.
  Bytes ExtractBlocks(const DirEntry& e, uint16_t& status, std::vector<size_t>& blocks) {
    Bytes out;
    // The sink refers to locals of this method. That holds because ExtractMember empties the slot,
    // so nothing can call it after the return.
    SetOutputSink([&](const uint8_t* b, uint16_t n) {
      blocks.push_back(n);
      out.append(reinterpret_cast<const char*>(b), n);
    });
    status = ExtractMember(e);
    return out;
  }

  DirList list_;
};

TEST_F(ExtractTest, StoredMembersArriveInBlocksOf4096AndTheRest) {
  const Bytes data = NoiseBytes(4096 * 2 + 5);
  Load(ArchiveBytes({Member("A", data), Member("B", NoiseBytes(4096)),
                     Member("C", NoiseBytes(4097)), Member("E", "")}));
  // 8197 bytes arrive as 4096 + 4096 + 5. An exact 4096 is not followed by an empty block, and an
  // empty member does not call the sink at all.
  struct Expect {
    std::vector<size_t> blocks;
  } expect[] = {{{4096, 4096, 5}}, {{4096}}, {{4096, 1}}, {{}}};
  size_t i = 0;
  for (DirEntry* e = list_.head; e != nullptr; e = e->next, ++i) {
    // Starting from 1 makes sure that the 0 expected below was really assigned.
    uint16_t status = 1;
    std::vector<size_t> blocks;
    Bytes out = ExtractBlocks(*e, status, blocks);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(blocks, expect[i].blocks) << e->header.Name();
    EXPECT_EQ(out.size(), e->header.OriginalSize());
  }
  uint16_t status = 0;
  EXPECT_TRUE(Extract(*list_.head, status) == data);
}

TEST_F(ExtractTest, PackedMembersArriveInBlocksOfAtLeast4096) {
  const Bytes text = TextBytes(10000);
  Load(ArchiveBytes({Member("P", text, true)}));
  uint16_t status = 1;
  std::vector<size_t> blocks;
  Bytes out = ExtractBlocks(*list_.head, status, blocks);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(out == text);
  // Two full blocks take 8192 to 8310 of the 10000 bytes, leaving 1690 to 1808 for the last. Full
  // blocks may run up to 59 bytes over 4096, so a sink must go by the length it is given.
  ASSERT_GE(blocks.size(), 2u);
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    EXPECT_GE(blocks[i], 4096u);
    EXPECT_LE(blocks[i], 4155u);
  }
  EXPECT_LT(blocks.back(), 4096u);
}

TEST_F(ExtractTest, EveryExtractionNeedsItsOwnSink) {
  Load(ArchiveBytes({Member("A", "abc"), Member("B", "def")}));
  int calls = 0;
  SetOutputSink([&calls](const uint8_t*, uint16_t) { ++calls; });
  EXPECT_EQ(ExtractMember(*list_.head), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ExtractMember(*list_.tail), 0);  // the slot was emptied: nothing delivered
  EXPECT_EQ(calls, 1);
  uint16_t status = 1;
  EXPECT_EQ(Extract(*list_.tail, status), "def");
  EXPECT_EQ(status, 0);
}

TEST_F(ExtractTest, UnknownMethodDigitDeliversNothing) {
  Load(ArchiveBytes({Member("A", "abc")}));
  // The digit is changed in the loaded entry, after the directory read has accepted the header.
  list_.head->header.SetMethodDigit('2');
  uint16_t status = 0;
  EXPECT_EQ(Extract(*list_.head, status), "");
  EXPECT_EQ(status, Status::kUnknownMethod);
}

TEST_F(ExtractTest, ChangedDataOrCrcIs19962AfterDelivery) {
  const Bytes text = TextBytes(6000);
  Bytes file = ArchiveBytes({Member("P", text, true), Member("S", "stored data")});
  // The header takes 189 bytes plus the one-character name, so the packed data starts at 190. The
  // flipped bit lies 40 bytes into it, and the directory still loads.
  const size_t packedAt = 189 + 1;
  file[packedAt + 40] ^= 0x10;
  Load(file);
  uint16_t status = 0;
  Extract(*list_.head, status);
  EXPECT_EQ(status, Status::kBadCrc);
  list_.tail->header.SetDataCrc(list_.tail->header.DataCrc() ^ 1);
  // The data arrives complete although the status is bad: the CRC verdict comes after delivery, so
  // a caller must check the status before keeping the output.
  EXPECT_EQ(Extract(*list_.tail, status), "stored data");
  EXPECT_EQ(status, Status::kBadCrc);
}

TEST_F(ExtractTest, DataCutShortByTheEndOfTheFile) {
  const Bytes text = TextBytes(20000);
  Bytes stored = MemberBytes(Member("S", text));
  Bytes packed = MemberBytes(Member("P", text, true));
  for (const Bytes& member : {stored, packed}) {
    Put("C.QIB", member.substr(0, member.size() - 500));
    ASSERT_EQ(OpenArchive("C.QIB"), 0);
    MemberHeader h;
    int64_t data = 0;
    ASSERT_TRUE(ReadMemberHeader(h, data));
    // The entry is built by hand from a single header read. Load would not do, as it insists on
    // status 0 and the directory read fails on a cut file.
    DirEntry e;
    e.header = h;
    e.dataPosition = data;
    uint16_t status = 0;
    Extract(e, status);
    EXPECT_EQ(status, Status::kReadPastEnd) << h.Name();
    CloseArchive();
  }
}

TEST_F(ExtractTest, HugeSizesInAHeaderEndQuickly) {
  // A packed member whose header claims 4 GB, packed and unpacked, in a small file: the
  // decoder runs out of data and stops instead of producing 4 GB of noise.
  Bytes file = ArchiveBytes({Member("P", TextBytes(3000), true)});
  MemberHeader h;
  // With a one-character name the header has 188 bytes before the CRC, which moves to its fixed
  // place at 266 and 267.
  std::copy(file.begin(), file.begin() + 188, h.bytes.begin());
  h.bytes[266] = static_cast<uint8_t>(file[188]);
  h.bytes[267] = static_cast<uint8_t>(file[189]);
  // The first size reaches far beyond the end of the file; the second ends within it but is far
  // too small for the claimed output.
  for (uint32_t packedSize : {0xFFFFFFFFu, 64u}) {
    h.SetPackedSize(packedSize);
    h.SetOriginalSize(0xFFFFFFFF);
    h.SetChecksum(HeaderChecksum(h));
    DirEntry e;
    e.header = h;
    e.dataPosition = 190;
    Put("H.QIB", file);
    ASSERT_EQ(OpenArchive("H.QIB"), 0);
    uint16_t status = 0;
    Bytes out = Extract(e, status);
    // The test asks for a failure without fixing which one, and bounds the output to show that
    // decoding stopped early.
    EXPECT_NE(status, 0);
    EXPECT_LT(out.size(), 1000000u);
    CloseArchive();
  }
}

}  // namespace
}  // namespace archivetest
