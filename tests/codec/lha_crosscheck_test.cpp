// Cross-check with an independent LZHUF decoder: the packed streams are wrapped as "-lh1-"
// members of an LHA level-0 archive and tested and extracted with the `lha` command (lhasa).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codec/codec.h"
#include "tests/codec/stream_builder.h"
#include "tests/codec/test_data.h"
#include "tests/common/shell.h"

namespace {

namespace fs = std::filesystem;
using codec_test::Bytes;

// Walks PATH one colon-separated entry at a time and accepts the first directory holding an
// executable lha. Empty entries are skipped.
bool LhaOnPath() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    // find gives npos after the last colon, so it is clamped to the string's length. The last
    // entry then ends there, and start = end + 1 passes size() and stops the loop.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && access((dir + "/lha").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A file that cannot be opened reads as empty bytes. The members compared below all hold data, so
// a missing extracted file fails the comparison.
Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The stream closes on return, so the bytes are in the file before a shell command opens it.
void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string Quote(const fs::path& p) {
  return quibtest::ShellQuote(p.string());
}

// A command that was killed or could not be started gives -1, which cannot pass for exit status 0.
int Shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

Bytes ShellOutput(const std::string& command, int& rc) {
  std::string text;
  rc = quibtest::RunShell(command, text);
  return Bytes(text.begin(), text.end());
}

class LhaCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before dir_ is set, which is why TearDown tests for an empty
    // path.
    if (!LhaOnPath()) GTEST_SKIP() << "lha (lhasa) is not installed";
    // The process id and test name keep test processes running at the same time out of each
    // other's directory.
    dir_ = fs::temp_directory_path() /
           ("quib-codec-lha-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
};

// Lower-case names: lhasa shows the all-capital names of level-0 headers in lower case.
struct Member {
  std::string name;
  Bytes data;
  Bytes packed;
};

TEST_F(LhaCrossCheck, LhasaDecodesOurStreams) {
  // The order matters: members[3] must stay text.pas for the printing check below.
  std::vector<Member> members = {
      {"one.txt", {'q'}, {}},
      {"spaces.txt", Bytes(100, ' '), {}},
      {"block.bin", codec_test::RandomBytes(4096, 1), {}},
      {"text.pas", codec_test::GeneratedText(300000, 2), {}},  // crosses several rebuilds
      {"random.bin", codec_test::RandomBytes(40000, 3), {}},   // crosses the first rebuild
      {"runs.bin", codec_test::Runs(100000, 4), {}},
  };
  codec::Compressor compressor;
  for (auto& m : members) {
    const auto p = codec_test::Pack(compressor, m.data);
    ASSERT_EQ(p.status, 0);
    m.packed = p.bytes;
  }
  // Streams the compressor does not make: codes longer than 16 bits, the farthest position.
  {
    codec_test::StreamBuilder b;
    Member m{"longcode.bin", {}, {}};
    // The counts sum to 88, so 88 * 314 = 27632 literals are sent. With the 314 starting weights
    // the root stays below 0x8000, and no rebuild halves the skewed weights.
    const int fib[] = {1, 1, 2, 3, 5, 8, 13, 21, 34};
    for (int i = 0; i < 9; ++i) {
      for (int n = 0; n < fib[i] * 314; ++n) {
        b.Literal(static_cast<uint8_t>('A' + i));
        m.data.push_back(static_cast<uint8_t>('A' + i));
      }
    }
    for (int s = 0; s < 256; ++s) {
      b.Literal(static_cast<uint8_t>(s));
      m.data.push_back(static_cast<uint8_t>(s));
    }
    b.Match(3, 4095);
    // Position 4095 means 4096 bytes back. The vector grows with each push, so the source moves
    // forward one byte each time.
    for (int k = 0; k < 3; ++k)
      m.data.push_back(m.data[m.data.size() - 4096]);
    // Without a code over 16 bits this member would not test what it was built for.
    ASSERT_GT(b.longestCode(), 16);
    m.packed = b.Finish();
    members.push_back(m);
  }

  Bytes archive;
  for (const auto& m : members) {
    codec_test::AppendLhaMember(archive, m.name, m.packed, static_cast<uint32_t>(m.data.size()),
                                codec_test::Crc16(m.data));
  }
  // A header size of zero ends the archive.
  archive.push_back(0);
  const fs::path lzh = dir_ / "cross.lzh";
  WriteFile(lzh, archive);

  EXPECT_EQ(Shell("lha tq " + Quote(lzh) + " >/dev/null 2>&1"), 0) << "lha t reports an error";
  // Extraction goes to the current directory, hence the cd into out.
  EXPECT_EQ(Shell("cd " + Quote(dir_ / "out") + " && lha xq " + Quote(lzh) + " >/dev/null 2>&1"),
            0);
  for (const auto& m : members) {
    EXPECT_EQ(ReadFile(dir_ / "out" / m.name), m.data) << m.name;
  }
  int rc = 0;
  const Bytes printed = ShellOutput("lha pq " + Quote(lzh) + " text.pas 2>/dev/null", rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(printed, members[3].data);

  // A damaged stream is caught by lhasa's CRC test too (the header stays sound).
  Bytes damaged = archive;
  // Flipping bits in place keeps the archive's length and the member offsets unchanged.
  damaged[damaged.size() / 2] ^= 0x55;
  WriteFile(lzh, damaged);
  EXPECT_NE(Shell("lha tq " + Quote(lzh) + " >/dev/null 2>&1"), 0);
}

}  // namespace
