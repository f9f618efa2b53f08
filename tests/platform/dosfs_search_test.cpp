// DOS find first / find next over host directories, and the wildcard rules.
#include <vector>

#include "platform/dosfs.h"
#include "tests/common/dos_drives.h"
#include "tests/common/test_drives.h"

namespace {

using quibtest::DosDrives;
using MemoryDrives = quibtest::TestDrives;
namespace fs = std::filesystem;

// Runs one search to its end and returns the names in the order found. The code that ended the
// loop is dropped, so an empty list means either no match or a First that failed; tests that care
// which call First and Next themselves.
std::vector<std::string> Names(std::string_view pattern, uint8_t mask) {
  std::vector<std::string> names;
  platform::DirSearch s;
  platform::FoundEntry e;
  for (uint16_t rc = s.First(pattern, mask, e); rc == 0; rc = s.Next(e))
    names.push_back(e.name);
  return names;
}

using NameList = std::vector<std::string>;

// The rows pin down how name and extension are matched apart, without regard to case. A "?" may
// stand for nothing only past the end of its part: "CRT?" fits "CRT", but in "C?T" against "CT"
// the "?" takes the T and the pattern's own T is left over. What follows a "*" within a part is
// ignored, so "A*Z" fits "ABC". The extension starts at the last dot, which is why "pkg.tar.gz"
// fits "*.GZ".
TEST(Wildcards, DosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.QIB", "crt.qib", true},
      {"*.QIB", "CRT.QIBX", false},
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"*", "README", true},
      {"*", "a.qib", false},  // "*" has an empty extension
      {"????????.???", "CRT.QIB", true},
      {"CRT.QIB", "crt.qib", true},
      {"C?T.QIB", "CT.QIB", false},
      {"CRT?.QIB", "CRT.QIB", true},
      {"A*Z.QIB", "ABC.QIB", true},
      {"*.Q?B", "x.QB", false},
      {"*.Q??", "x.Q", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*.QIB", ".", false},
      {"LONGNAME.*", "longname.tar", true},
      {"*.GZ", "pkg.tar.gz", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::WildcardMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST_F(MemoryDrives, SearchOrderAndAttributeMask) {
  // The names mix upper and lower case, a leading dot and directories, so that one listing shows
  // both the order and the filter. The order is by byte value: "." before "A" before "D" before
  // "b".
  Touch(C() / "q" / "b.qib");
  Touch(C() / "q" / "A.QIB");
  Touch(C() / "q" / "c.txt");
  Touch(C() / "q" / ".h.qib");
  MakeDirs(C() / "q" / "sub.qib");
  MakeDirs(C() / "q" / "Dir");
  const uint8_t dirs = platform::kAttrDirectory;
  const uint8_t all = platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem;
  // The mask adds to the ordinary files and never takes them away. With 0, ".h.qib" stays out
  // because its leading dot makes it hidden, and "sub.qib" because it is a directory.
  EXPECT_EQ(Names("\\Q\\*.QIB", 0), (NameList{"A.QIB", "b.qib"}));
  EXPECT_EQ(Names("\\Q\\*.QIB", dirs), (NameList{"A.QIB", "b.qib", "sub.qib"}));
  EXPECT_EQ(Names("\\Q\\*.QIB", all), (NameList{".h.qib", "A.QIB", "b.qib", "sub.qib"}));
  EXPECT_EQ(Names("c:\\q\\*.*", dirs),
            (NameList{".", "..", "A.QIB", "Dir", "b.qib", "c.txt", "sub.qib"}));
  // A pattern without wildcards finds its file in either case, and the entry keeps the spelling of
  // the host name.
  EXPECT_EQ(Names("\\q\\B.QIB", 0), (NameList{"b.qib"}));
  // The volume bit alone asks for the label only; with other bits it adds nothing.
  EXPECT_EQ(Names("\\Q\\*.QIB", platform::kAttrVolume), (NameList{}));
  EXPECT_EQ(Names("\\Q\\*.QIB", 0x3F), (NameList{".h.qib", "A.QIB", "b.qib", "sub.qib"}));
  // A hidden directory needs both bits.
  MakeDirs(C() / "h" / ".hd");
  Touch(C() / "h" / "f");
  const uint8_t hidden = platform::kAttrHidden;
  EXPECT_EQ(Names("\\H\\*.*", dirs), (NameList{".", "..", "f"}));
  // The hidden bit alone drops "." and ".." as well, since they count as directories.
  EXPECT_EQ(Names("\\H\\*.*", hidden), (NameList{"f"}));
  EXPECT_EQ(Names("\\H\\*.*", dirs | hidden), (NameList{".", "..", ".hd", "f"}));
  // "." and ".." only below a root.
  EXPECT_EQ(Names("\\*.*", dirs), (NameList{"h", "q"}));
  EXPECT_EQ(Names("D:\\*.*", dirs), (NameList{}));
}

TEST_F(MemoryDrives, SearchResultCodesAndEntryDetails) {
  Touch(C() / "q" / "f.dat", "12345");
  platform::DirSearch s;
  platform::FoundEntry e;
  // Three failures a caller must tell apart: the directory is missing, the directory exists but
  // nothing in it matches, and the drive is not there. The same search object is used again after
  // each of them.
  EXPECT_EQ(s.First("\\nodir\\*.*", 0, e), platform::kErrPathNotFound);
  EXPECT_EQ(s.First("\\q\\*.QIB", 0, e), platform::kErrNoMoreFiles);
  EXPECT_EQ(s.First("E:\\*.*", 0, e), platform::kErrInvalidDrive);
  ASSERT_EQ(platform::ChangeDirectory("q"), 0);
  ASSERT_EQ(s.First("*.DAT", 0, e), 0);  // relative to the current directory
  EXPECT_EQ(e.name, "f.dat");
  EXPECT_EQ(e.size, 5);
  EXPECT_EQ(e.attr, platform::kAttrArchive);
  EXPECT_FALSE(e.isLink);
  uint32_t stamp = 0;
  ASSERT_EQ(platform::GetFileDateTime("f.dat", stamp), 0);
  // The expected stamp is read back from the file, because its time is whenever this test ran.
  EXPECT_EQ(e.dosDateTime, stamp);
  EXPECT_EQ(s.Next(e), platform::kErrNoMoreFiles);
  // A finished search stays finished: asking again gives the same code.
  EXPECT_EQ(s.Next(e), platform::kErrNoMoreFiles);
}

TEST_F(DosDrives, SymbolicLinksAreMarked) {
  fs::create_directories(C() / "real");
  Touch(C() / "real" / "x.txt");
  fs::create_directory_symlink(C() / "real", C() / "loop");
  fs::create_symlink(C() / "real" / "x.txt", C() / "flink.txt");
  // The target is never created. The link is missing from the expected list, so a link that leads
  // nowhere is not reported at all.
  fs::create_symlink(C() / "gone", C() / "dangling.txt");
  platform::DirSearch s;
  platform::FoundEntry e;
  std::vector<std::pair<std::string, bool>> seen;
  for (uint16_t rc = s.First("*.*", platform::kAttrDirectory, e); rc == 0; rc = s.Next(e)) {
    seen.emplace_back(e.name, e.isLink);
    // A link to a directory has the attribute of its target, with isLink as the only sign that it
    // is a link.
    if (e.name == "loop") {
      EXPECT_TRUE(e.attr & platform::kAttrDirectory);
    }
  }
  std::vector<std::pair<std::string, bool>> want = {
      {"flink.txt", true}, {"loop", true}, {"real", false}};
  EXPECT_EQ(seen, want);
}

}  // namespace
