// Path and file helpers on drives: in memory where files only need to exist, else on real
// temporary directories.
#include "support/paths.h"

#include "platform/dosfs.h"
#include "tests/common/dos_drives.h"
#include "tests/common/test_drives.h"

namespace {

namespace fs = std::filesystem;
using Paths = quibtest::DosDrives;
// Paths over files that only need to exist: the in-memory file system.
using MemoryPaths = quibtest::TestDrives;
using namespace support;

TEST(PathText, TrailingBackslashes) {
  struct Case {
    const char* in;
    const char* ensured;
    const char* stripped;
  } cases[] = {
      {"", "", ""},
      {"C:", "C:", "C:"},
      {"C:\\", "C:\\", "C:\\"},
      {"\\", "\\", "\\"},
      {"C:\\QUIB", "C:\\QUIB\\", "C:\\QUIB"},
      {"C:\\QUIB\\", "C:\\QUIB\\", "C:\\QUIB"},
      {"QUIB\\\\", "QUIB\\\\", "QUIB\\"},
      {"Q\\", "Q\\", "Q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnsureTrailingBackslash(c.in), c.ensured) << c.in;
    EXPECT_EQ(StripTrailingBackslash(c.in), c.stripped) << c.in;
  }
}

TEST(PathText, SplitsAndNames) {
  struct Case {
    const char* in;
    const char* dir;
    const char* last;
    const char* directoryOf;
    const char* nameExt;
    const char* name;
  } cases[] = {
      {"C:\\QUIB\\CRT.QIB", "C:\\QUIB", "CRT.QIB", "C:\\QUIB\\", "CRT.QIB", "CRT"},
      {"C:\\CRT.QIB", "C:\\", "CRT.QIB", "C:\\", "CRT.QIB", "CRT"},
      {"C:CRT.QIB", "C:", "CRT.QIB", "C:", "CRT.QIB", "CRT"},
      {"CRT.QIB", "", "CRT.QIB", "", "CRT.QIB", "CRT"},
      {"C", "C:", "", "", "C", "C"},
      {"c", "", "c", "", "c", "c"},
      {"C:\\QUIB\\", "C:\\QUIB", "", "C:\\QUIB\\", "", ""},
      {"\\QUIB9711.DDD", "\\", "QUIB9711.DDD", "\\", "QUIB9711.DDD", "QUIB9711"},
      {"D:\\A.B\\README", "D:\\A.B", "README", "D:\\A.B\\", "README", "README"},
  };
  for (const Case& c : cases) {
    std::string dir = "?", last = "?";
    SplitLastComponent(c.in, dir, last);
    EXPECT_EQ(dir, c.dir) << c.in;
    EXPECT_EQ(last, c.last) << c.in;
    EXPECT_EQ(DirectoryOf(c.in), c.directoryOf) << c.in;
    EXPECT_EQ(NameAndExtension(c.in), c.nameExt) << c.in;
    EXPECT_EQ(NameOnly(c.in), c.name) << c.in;
  }
}

TEST_F(MemoryPaths, JoinPathTable) {
  MakeDirs(C() / "quib.dir");
  MakeDirs(C() / "work");
  ASSERT_EQ(platform::ChangeDirectory("\\WORK"), 0);
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {
      {"C:\\QUIB", "DIRS.QIB", "C:\\QUIB\\DIRS.QIB"},
      {"C:\\QUIB\\", "\\DIRS.QIB", "C:\\QUIB\\DIRS.QIB"},
      {"C:\\QUIB\\CRT.QIB", "X.QIB", "C:\\QUIB\\X.QIB"},
      {"c", "a.qib", "C:\\A.QIB"},
      {"", "CRT.QIB", "C:\\CRT.QIB"},  // an empty directory: the root of the current drive
      {"  C:\\QUIB", "  x.qib ", "C:\\QUIB\\X.QIB"},
      {"C:\\QUIB.DIR", "A.QIB", "C:\\QUIB.DIR\\A.QIB"},  // an existing directory with a dot
      {"C:\\QUIB", "D:\\OTHER\\X.QIB", "C:\\QUIB\\X.QIB"},
      {"C:\\QUIB", "SUB\\FILE", "C:\\QUIB\\SUB\\FILE"},
      {"SUB", "X.QIB", "C:\\WORK\\SUB\\X.QIB"},
      {"..\\TOP\\", "Y.QIB", "C:\\TOP\\Y.QIB"},
      {"D:\\", "Z.QIB", "D:\\Z.QIB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
  // A result that does not fit in a path text is no path at all.
  EXPECT_EQ(JoinPath("C:\\" + std::string(70, 'A'), "LONGNAME.QIB"), "");
}

TEST_F(MemoryPaths, DirectoryTests) {
  MakeDirs(C() / "Quib");
  Touch(C() / "Quib" / "crt.qib");
  struct Case {
    const char* path;
    bool dirExists;
    bool isDirectory;
  } cases[] = {
      {"C:\\QUIB\\CRT.QIB", true, false},  // a last component with a dot is a file name
      {"C:\\QUIB\\NOFILE.QIB", true, false},
      {"c:\\quib", true, true},
      {"C:\\QUIB\\", true, true},
      {"C:\\NONE\\CRT.QIB", false, false},
      {"C:\\NONE", false, false},
      {"C:\\QUIB\\*.QIB", true, false},
      {"C:", true, true},
      {"C:\\", true, true},
      {"D:", true, true},
      {"Q:\\", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirExists(c.path), c.dirExists) << c.path;
    EXPECT_EQ(IsDirectory(c.path), c.isDirectory) << c.path;
  }
  EXPECT_EQ(DirectoryPart("C:\\QUIB\\CRT.QIB"), "C:\\QUIB\\");
  EXPECT_EQ(DirectoryPart("C:\\QUIB"), "C:\\QUIB\\");
  EXPECT_EQ(DirectoryPart("d"), "d:\\");
  EXPECT_EQ(DirectoryPart(""), "");
}

TEST_F(Paths, LastDriveAndDriveRoots) {
  EXPECT_EQ(LastDriveLetter(), 'D');
  // A last drive E: without a disk (its host directory missing): E: exists for DirExists, but
  // IsDirectory asks the drive itself.
  MapDrives("C=" + C().string() + ";E=" + (Base() / "nodisk").string());
  platform::ResetDosView();
  EXPECT_EQ(LastDriveLetter(), 'E');
  EXPECT_EQ(platform::CurrentDrive(), 'C');
  EXPECT_EQ(fs::current_path(), C());
  EXPECT_TRUE(DirExists("E:"));
  EXPECT_TRUE(DirExists("e:\\"));
  EXPECT_FALSE(IsDirectory("E:\\"));
  EXPECT_FALSE(DriveValid('E'));
  EXPECT_TRUE(DriveValid('C'));
  EXPECT_FALSE(DirExists("F:\\"));
  EXPECT_TRUE(DirExists("D:\\"));  // not mapped, but not above the last drive either
  EXPECT_FALSE(IsDirectory("D:\\"));

  MapDrives("C=" + C().string());
  platform::ResetDosView();
  EXPECT_EQ(LastDriveLetter(), 'C');
}

TEST_F(MemoryPaths, FileFoundTakesPatternsAndAnyAttribute) {
  Touch(C() / "quib" / "crt.qib");
  Touch(C() / "quib" / ".hidden.dat");
  MakeDirs(C() / "quib" / "sub.dir");
  EXPECT_TRUE(FileFound("C:\\QUIB\\*.QIB"));
  EXPECT_TRUE(FileFound("\\quib\\CRT.QIB"));
  EXPECT_TRUE(FileFound("\\quib\\*.DAT"));
  EXPECT_TRUE(FileFound("\\quib\\SUB.DIR"));
  EXPECT_FALSE(FileFound("\\quib\\*.TXT"));
  EXPECT_FALSE(FileFound("\\none\\*.*"));
  EXPECT_FALSE(FileFound(""));
}

}  // namespace
