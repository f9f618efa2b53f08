#include "installer/image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <vector>

#include "installer/startup.h"
#include "installer_fixture.h"
#include "platform/env.h"
#include "tests/common/test_drives.h"

namespace {

using installer::CopyAppendedPacket;
using installer::ReadImageSize;
using installer_test::TempDrive;
namespace fs = std::filesystem;

// An MZ header block: signature, bytes in the last page, page count, then zeros.
std::vector<uint8_t> MzFile(uint16_t lastPage, uint16_t pages, size_t total) {
  std::vector<uint8_t> bytes(total, 0xEE);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[2] = uint8_t(lastPage);
  bytes[3] = uint8_t(lastPage >> 8);
  bytes[4] = uint8_t(pages);
  bytes[5] = uint8_t(pages >> 8);
  return bytes;
}

// Stores the low width bytes of v at offset at: 0x0102 in two bytes becomes 02 01 when little is
// set and 01 02 when not. The range at to at + width must lie within b.
void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int width, bool little) {
  for (int i = 0; i < width; ++i) {
    int shift = little ? 8 * i : 8 * (width - 1 - i);
    b[at + size_t(i)] = uint8_t(v >> shift);
  }
}

struct ElfShape {
  bool is64;
  bool little;
  uint64_t shoff, shnum;          // section header table
  uint64_t segOffset, segFilesz;  // one loadable segment
  // Must cover at least the ELF header and one program header: 64 + 56 = 120 bytes in 64-bit
  // files, 52 + 32 = 84 in 32-bit ones.
  size_t total;                   // file length (packet bytes follow the image)
  int64_t expectedImage;
};

// A minimal ELF file: header, one program header, a section header table.
std::vector<uint8_t> ElfFile(const ElfShape& s) {
  std::vector<uint8_t> b(s.total, 0x55);
  const int addr = s.is64 ? 8 : 4;
  const size_t ehsize = s.is64 ? 64 : 52;
  const size_t phentsize = s.is64 ? 56 : 32;
  const size_t shentsize = s.is64 ? 64 : 40;
  // Only the headers are cleared. The section table region keeps its 0x55 filler, so the expected
  // sizes rest on the header's offsets and counts alone, not on section entries.
  std::fill(b.begin(), b.begin() + long(ehsize + phentsize), 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = s.is64 ? 2 : 1;
  b[5] = s.little ? 1 : 2;
  b[6] = 1;
  const size_t phoffAt = size_t(24 + addr), shoffAt = phoffAt + size_t(addr);
  // Four bytes of flags and two of header size lie between the section table offset and the
  // program header entry size, hence the 6. That gives 40 + 8 + 6 = 54 in a 64-bit header and 32 +
  // 4 + 6 = 42 in a 32-bit one.
  const size_t phentAt = shoffAt + size_t(addr) + 6;
  Put(b, phoffAt, ehsize, addr, s.little);
  Put(b, shoffAt, s.shoff, addr, s.little);
  Put(b, phentAt, phentsize, 2, s.little);
  Put(b, phentAt + 2, 1, 2, s.little);
  Put(b, phentAt + 4, shentsize, 2, s.little);
  Put(b, phentAt + 6, s.shnum, 2, s.little);
  const size_t ph = ehsize;
  Put(b, ph, 1, 4, s.little);  // PT_LOAD
  // The two classes order the program header's fields differently, so file offset and file size
  // sit at 8 and 32 in one, at 4 and 16 in the other.
  if (s.is64) {
    Put(b, ph + 8, s.segOffset, 8, s.little);
    Put(b, ph + 32, s.segFilesz, 8, s.little);
  } else {
    Put(b, ph + 4, s.segOffset, 4, s.little);
    Put(b, ph + 16, s.segFilesz, 4, s.little);
  }
  return b;
}

using ImageSize = TempDrive;

TEST_F(ImageSize, MzHeaderGivesPagesTimes512LessTheUnusedTail) {
  // 263 pages of 512 bytes make 134656; the last page uses only 208 of its bytes, so 304 come off.
  // A last-page count of 0 stands for a full page, and nothing comes off.
  EXPECT_EQ(installer::MzImageSize(208, 263), 134352);
  EXPECT_EQ(installer::MzImageSize(0, 263), 263 * 512);
  EXPECT_EQ(installer::MzImageSize(1, 1), 1);

  WriteBytes(Root() / "INST.EXE", MzFile(208, 263, 134352 + 5000));
  installer::ImageSizes s = ReadImageSize("C:\\INST.EXE");
  EXPECT_EQ(s.fileSize, 134352 + 5000);
  EXPECT_EQ(s.imageSize, 134352);
  EXPECT_TRUE(s.differ);

  WriteBytes(Root() / "BARE.EXE", MzFile(0, 2, 1024));
  s = ReadImageSize("C:\\BARE.EXE");
  EXPECT_EQ(s.imageSize, 1024);
  EXPECT_FALSE(s.differ);
}

TEST_F(ImageSize, OtherFilesAreAllPacketAndMissingFilesAreEmpty) {
  // Without a known signature there is no image, so the packet would start at offset 0 and the
  // sizes differ.
  WriteBytes(Root() / "DATA.BIN", std::vector<uint8_t>(300, 'Z'));
  installer::ImageSizes s = ReadImageSize("C:\\DATA.BIN");
  EXPECT_EQ(s.fileSize, 300);
  EXPECT_EQ(s.imageSize, 0);
  EXPECT_TRUE(s.differ);

  // A missing file gives zeros rather than an error; the two sizes are then equal, so no packet is
  // reported.
  s = ReadImageSize("C:\\NONE.EXE");
  EXPECT_EQ(s.fileSize, 0);
  EXPECT_EQ(s.imageSize, 0);
  EXPECT_FALSE(s.differ);
}

TEST_F(ImageSize, ElfImageEndsAfterSectionTableOrLastSegment) {
  // The image ends at the larger of the two ends, but not past the file. In the first shape the
  // table ends at 4000 + 10 * 64 = 4640, beyond the segment's 3000; in the second at 1000 + 3 * 40
  // = 1120, short of 2500. In the fourth, 2 * 64 added to 2^64 - 64 would wrap to 64, so the end
  // has to be held to the file length, 3500.
  const ElfShape shapes[] = {
      // Section table last (the usual linker layout), 64-bit little-endian.
      {true, true, 4000, 10, 0, 3000, 4640 + 777, 4640},
      // Last segment beyond the section table, 32-bit.
      {false, true, 1000, 3, 0, 2500, 2500 + 10, 2500},
      // Big-endian 64-bit, nothing appended.
      {true, false, 2000, 5, 0, 1500, 2320, 2320},
      // A section table offset so large that offset + size wraps around: beyond the file.
      {true, true, ~uint64_t{0} - 63, 2, 0, 3000, 3000 + 500, 3000 + 500},
      // A segment reaching past the end of the file.
      {false, true, 1000, 3, 100, 0xFFFFFFF0, 5000, 5000},
  };
  for (const ElfShape& shape : shapes) {
    SCOPED_TRACE(shape.total);
    WriteBytes(Root() / "PROG", ElfFile(shape));
    installer::ImageSizes s = ReadImageSize("C:\\PROG");
    EXPECT_EQ(s.fileSize, int64_t(shape.total));
    EXPECT_EQ(s.imageSize, shape.expectedImage);
  }
}

TEST_F(ImageSize, TheTestProgramItselfCarriesNothingAndAnAppendedPacketIsFound) {
  const fs::path self = platform::ProgramHostPath();
  installer::ImageSizes own = installer::ReadImageSizeHost(self.string());
  // A size of 0 would mean that the program's file was not read, and the equality below would then
  // hold for nothing.
  ASSERT_GT(own.fileSize, 0);
  EXPECT_EQ(own.imageSize, own.fileSize);

  std::vector<uint8_t> image = ReadBytes(self);
  const std::vector<uint8_t> packet = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  image.insert(image.end(), packet.begin(), packet.end());
  WriteBytes(Root() / "WITHPKT", image);
  installer::ImageSizes s = ReadImageSize("C:\\WITHPKT");
  EXPECT_EQ(s.imageSize, own.fileSize);
  EXPECT_EQ(s.fileSize, own.fileSize + 9);

  // The measured image size is the copy's start, so exactly the nine appended bytes must arrive.
  // The bare target name lands in the current directory, C:\, which is Root() on the host.
  ASSERT_EQ(CopyAppendedPacket("C:\\WITHPKT", false, "QUIB9711.DDD", s.imageSize), 0);
  EXPECT_EQ(ReadBytes(Root() / "QUIB9711.DDD"), packet);
}

TEST_F(ImageSize, CopyOverwritesAnOldDataFileAndCopiesAcrossBlocks) {
  std::vector<uint8_t> source(3 * installer::kCopyBlock + 17);
  // 7 is odd, so any 256 bytes in a row are all different and a copy shifted by a few bytes does
  // not compare equal.
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = uint8_t(i * 7);
  WriteBytes(Root() / "SRC.BIN", source);
  WriteText(Root() / "QUIB9711.DDD", std::string(500000, 'o'));
  // Each later offset leaves less to copy than the one before, so a target that was not cut to its
  // new length would keep the tail of the previous round.
  for (int64_t offset : {int64_t(0), int64_t(100), int64_t(installer::kCopyBlock)}) {
    ASSERT_EQ(CopyAppendedPacket("C:\\SRC.BIN", false, "QUIB9711.DDD", offset), 0);
    EXPECT_EQ(ReadBytes(Root() / "QUIB9711.DDD"),
              std::vector<uint8_t>(source.begin() + offset, source.end()));
  }
  // An exact multiple of the block: the loop stops after the empty read.
  source.resize(2 * installer::kCopyBlock);
  WriteBytes(Root() / "SRC.BIN", source);
  ASSERT_EQ(CopyAppendedPacket("C:\\SRC.BIN", false, "QUIB9711.DDD", 0), 0);
  EXPECT_EQ(ReadBytes(Root() / "QUIB9711.DDD"), source);
  // A source that cannot be opened must not leave an empty target behind either.
  EXPECT_NE(CopyAppendedPacket("C:\\MISSING.BIN", false, "OUT.DDD", 0), 0);
  EXPECT_FALSE(fs::exists(Root() / "OUT.DDD"));
}

TEST_F(ImageSize, AFailedCopyLeavesNoPartialDataFile) {
  std::vector<uint8_t> source(3 * installer::kCopyBlock, 'p');
  WriteBytes(Root() / "SRC.BIN", source);
  // The disk fills up after the first block: the partial copy is removed.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
  // it lets the write fail with an error that the copy can report.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again below. One block fits and the second
  // is cut off after 100 bytes.
  small.rlim_cur = installer::kCopyBlock + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const uint16_t status = CopyAppendedPacket("C:\\SRC.BIN", false, "QUIB9711.DDD", 0);
  // Limit and handler are put back before the checks, so that nothing after the copy runs under
  // them.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));

  // A data file that cannot be written is somebody's file: it is left as it is.
  if (geteuid() != 0) {
    WriteText(Root() / "QUIB9711.DDD", "keep");
    // The mode is changed after the text is written, since the file could not be opened for
    // writing afterwards. Root is left out because mode bits do not stop it.
    chmod((Root() / "QUIB9711.DDD").c_str(), 0444);
    EXPECT_NE(CopyAppendedPacket("C:\\SRC.BIN", false, "QUIB9711.DDD", 0), 0);
    EXPECT_EQ(ReadBytes(Root() / "QUIB9711.DDD"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  }
}

TEST(FreeSpaceNeed, NeedIsTwiceThePacketIn64Bits) {
  // The packet is the file less its image, 544559 bytes, and twice that is 1089118.
  EXPECT_EQ(installer::FreeSpaceNeed(134352 + 544559, 134352), 1089118);
  EXPECT_EQ(installer::FreeSpaceNeed(5000, 5000), 0);
  // Twice 3 GiB is 6442450944, which does not fit in 32 bits.
  EXPECT_EQ(installer::FreeSpaceNeed(int64_t(3) << 30, 0), int64_t(6) << 30);
  EXPECT_EQ(installer::FreeSpaceMessage(1089118),
            "We Need AT LEAST 1089118 bytes of FREE disk space");
  EXPECT_TRUE(installer::FreeSpaceSuffices(1089118, 1089118));
  EXPECT_FALSE(installer::FreeSpaceSuffices(1089117, 1089118));
  EXPECT_TRUE(installer::FreeSpaceSuffices(0, 0));
  // A negative figure is never enough, not even for a need of 0.
  EXPECT_FALSE(installer::FreeSpaceSuffices(-1, 0));
  EXPECT_TRUE(installer::FreeSpaceSuffices(int64_t(5) << 31, int64_t(3) << 31));
}

// The rule's figure is the free space of the current drive's file system, in 64 bits.
using FreeSpaceRule = quibtest::TestDrives;

TEST_F(FreeSpaceRule, FreeSpaceRuleAsksTheCurrentDrive) {
  const int64_t need = installer::FreeSpaceNeed(134352 + 544559, 134352);
  struct Case {
    int64_t freeSpace;
    bool enough;
  } cases[] = {{need - 1, false}, {need, true}, {int64_t(5) << 31, true}, {0, false}};
  for (const Case& c : cases) {
    // The figure changes from case to case, so CurrentDriveFreeSpace has to ask the drive at each
    // call. The first two cases lie on either side of the limit: one byte short fails, the exact
    // need passes.
    Fs().SetFreeSpace(c.freeSpace);
    EXPECT_EQ(installer::CurrentDriveFreeSpace(), c.freeSpace);
    EXPECT_EQ(installer::FreeSpaceSuffices(installer::CurrentDriveFreeSpace(), need), c.enough)
        << c.freeSpace;
  }
}

}  // namespace
