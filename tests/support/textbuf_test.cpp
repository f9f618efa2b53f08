/*
 * Checks how the length of a text is measured in a raw block and what a save then leaves on disk.
 * Each test lays out the bytes, passes them with a capacity to SetUpTextBuffer, and looks at the
 * record or hands it on to SaveTextBuffer and reads the file back. The record has to be set up
 * before it is saved, and the fixture supplies an empty directory for each test.
 */
#include "support/textbuf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dosfs.h"

namespace {

namespace fs = std::filesystem;
using namespace support;

class TextBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run side by side apart. Tests of one process share
    // the name, which works because TearDown removes the directory before the next SetUp.
    dir_ = fs::temp_directory_path() / ("quib-textbuf-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    platform::ResetDosView();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(TextBufferTest, MeasuresUpToTheFirstEndMarker) {
  struct Case {
    std::string block;
    uint16_t capacity;
    uint16_t length;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {"\x1A", 1, 1, "\x1A"},
      {"AB\r\nC\x1A", 6, 6, "AB\r\nC\x1A"},
      {"AB\x1A"
       "CD\x1A",
       6, 3, "AB\x1A"},  // text behind the first marker never saved
      {"\x1A"
       "AB",
       3, 1, "\x1A"},             // marker at offset 0: the empty text
      {"ABCDEF", 6, 1, "\x1A"},   // no marker: reset to the empty text
      {"ABC\x1A", 3, 1, "\x1A"},  // marker beyond the capacity
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(c.block.begin(), c.block.end());
    TextBuffer record;
    // The length includes the marker: "AB", byte 26, "CD", byte 26 gives 3, and the save writes
    // those 3 bytes.
    SetUpTextBuffer(record, block.data(), c.capacity);
    EXPECT_EQ(record.textLength, c.length) << c.block;
    EXPECT_EQ(record.capacity, c.capacity);
    EXPECT_EQ(SaveTextBuffer(record, Path("out.txt")), kSaveOk);
    EXPECT_EQ(Contents(Path("out.txt")), c.saved) << c.block;
  }
}

TEST_F(TextBufferTest, SaveTruncatesAnExistingFile) {
  std::ofstream(Path("old.txt")) << std::string(1000, 'x');
  uint8_t block[] = {'H', 'I', 0x1A};
  TextBuffer record;
  SetUpTextBuffer(record, block, sizeof block);
  EXPECT_EQ(SaveTextBuffer(record, Path("old.txt")), kSaveOk);
  EXPECT_EQ(Contents(Path("old.txt")), "HI\x1A");
}

TEST_F(TextBufferTest, CreateFailureGivesSix) {
  uint8_t block[] = {'A', 0x1A};
  TextBuffer record;
  SetUpTextBuffer(record, block, sizeof block);
  EXPECT_EQ(SaveTextBuffer(record, Path("missing/out.txt")), kSaveCreateFailed);
  EXPECT_EQ(record.textLength, 2);
}

TEST_F(TextBufferTest, EmptyCapacityWritesNothingIntoTheBlock) {
  uint8_t block[] = {'A'};
  TextBuffer record;
  // Zero capacity leaves no room even for a marker, so the length is 0 here and not the 1 of an
  // empty text.
  SetUpTextBuffer(record, block, 0);
  EXPECT_EQ(record.textLength, 0);
  EXPECT_EQ(block[0], 'A');
}

TEST_F(TextBufferTest, FullDiskGivesSeven) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  uint8_t block[] = {'A', 0x1A};
  TextBuffer record;
  SetUpTextBuffer(record, block, sizeof block);
  EXPECT_EQ(SaveTextBuffer(record, "/dev/full"), kSaveWriteFailed);
}

}  // namespace
