// Attributes, whole-file operations and file handles of the DOS view.
#include <sys/stat.h>

#include "platform/dosfs.h"
#include "tests/common/dos_drives.h"

namespace {

using quibtest::DosDrives;
namespace fs = std::filesystem;

// Names are found without regard to case, and a leading dot on the host shows as the hidden
// attribute. The errors tell two cases apart: a missing last component is file not found, while a
// missing directory, or a file used as one, is path not found. E: is not mapped.
TEST_F(DosDrives, AttributesOfEntries) {
  Touch(C() / "quib" / "crt.qib");
  Touch(C() / "quib" / ".hidden");
  Touch(C() / "quib" / "locked.qib");
  chmod((C() / "quib" / "locked.qib").c_str(), 0444);
  struct Case {
    const char* path;
    uint16_t err;
    uint16_t attr;
  } cases[] = {
      {"C:\\", 0, platform::kAttrDirectory},
      {"\\QUIB", 0, platform::kAttrDirectory},
      {"\\quib\\CRT.QIB", 0, platform::kAttrArchive},
      {"\\quib\\.hidden", 0, platform::kAttrArchive | platform::kAttrHidden},
      // Read-only even for a process that may write anything (tests may run as root).
      {"\\quib\\locked.qib", 0, platform::kAttrArchive | platform::kAttrReadOnly},
      {"\\quib\\none.qib", platform::kErrFileNotFound, 0},
      {"\\nodir\\crt.qib", platform::kErrPathNotFound, 0},
      {"\\quib\\crt.qib\\x", platform::kErrPathNotFound, 0},
      {"E:\\", platform::kErrInvalidDrive, 0},
      {"", platform::kErrFileNotFound, 0},
  };
  for (const Case& c : cases) {
    uint16_t attr = 0;
    EXPECT_EQ(platform::GetAttributes(c.path, attr), c.err) << c.path;
    // The attribute is compared only after success, so what a failed call leaves in it is open.
    if (c.err == 0) {
      EXPECT_EQ(attr, c.attr) << c.path;
    }
  }
}

// On a POSIX host, deleting or renaming over a file depends on the rights of its directory, not on
// the file's own mode. DOS refuses both for a read-only file, so the DOS view has to check the
// file itself.
TEST_F(DosDrives, ReadOnlyFileCannotBeWrittenOrDeleted) {
  Touch(C() / "ro.qib", "keep");
  chmod((C() / "ro.qib").c_str(), 0444);
  platform::File f;
  EXPECT_EQ(f.Open("RO.QIB", platform::OpenMode::ReadWrite), platform::kErrAccessDenied);
  EXPECT_EQ(f.Open("RO.QIB", platform::OpenMode::Write), platform::kErrAccessDenied);
  EXPECT_EQ(f.Create("RO.QIB"), platform::kErrAccessDenied);
  // A refused open or create leaves the handle closed, so it can be tried again at once.
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(platform::DeleteFile("RO.QIB"), platform::kErrAccessDenied);
  Touch(C() / "new.tmp", "new");
  EXPECT_EQ(platform::ReplaceFile("NEW.TMP", "RO.QIB"), platform::kErrAccessDenied);
  EXPECT_EQ(Slurp(C() / "ro.qib"), "keep");
  ASSERT_EQ(f.Open("ro.qib", platform::OpenMode::Read), 0);
  char buf[8];
  uint32_t got = 0;
  EXPECT_EQ(f.Read(buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, got), "keep");
}

TEST_F(DosDrives, FileHandleLifecycle) {
  platform::File f;
  EXPECT_EQ(f.Open("MISSING.DAT", platform::OpenMode::Read), platform::kErrFileNotFound);
  EXPECT_EQ(f.Open("\\nodir\\x.dat", platform::OpenMode::Read), platform::kErrPathNotFound);
  // A directory cannot be opened as a file, and even the root gives access denied rather than not
  // found.
  EXPECT_EQ(f.Open("\\", platform::OpenMode::Read), platform::kErrAccessDenied);
  EXPECT_EQ(f.Open("", platform::OpenMode::Read), platform::kErrFileNotFound);
  uint32_t got = 0;
  char buf[16];
  // Reading through a closed handle is an error, while closing it once more succeeds and does
  // nothing.
  EXPECT_EQ(f.Read(buf, 1, got), platform::kErrInvalidHandle);
  EXPECT_EQ(f.Close(), 0);

  ASSERT_EQ(f.Create("Data.Bin"), 0);
  EXPECT_TRUE(fs::exists(C() / "Data.Bin"));  // created with the name as given
  ASSERT_EQ(f.Write("0123456789", 10), 0);
  int64_t pos = -1, size = -1;
  EXPECT_EQ(f.Tell(pos), 0);
  EXPECT_EQ(pos, 10);
  EXPECT_EQ(f.Seek(4), 0);
  // Truncate cuts at the current position: after the seek to 4, only 0123 is left of the ten
  // bytes.
  EXPECT_EQ(f.Truncate(), 0);
  EXPECT_EQ(f.Size(size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(f.Seek(2), 0);
  // From position 2 of four bytes, a request for 16 gives two. The next read gives none and still
  // reports success, so callers detect the end by the count.
  EXPECT_EQ(f.Read(buf, sizeof buf, got), 0);  // a short read at the end is no error
  EXPECT_EQ(std::string(buf, got), "23");
  EXPECT_EQ(f.Read(buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f.Seek(-1), 156);
  EXPECT_EQ(f.Sync(), 0);

  platform::File moved(std::move(f));
  // The moved-from handle is closed and can be used again, as the next Create does; only the new
  // owner closes the file.
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_EQ(moved.Close(), 0);

  // Create truncates an existing file (found case-blind); CreateNew refuses it.
  ASSERT_EQ(f.Create("DATA.BIN"), 0);
  EXPECT_EQ(f.Size(size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(f.Close(), 0);
  // The existing file was opened under its old spelling, Data.Bin, so no second file appears
  // beside it. The check needs a host that tells case apart.
  EXPECT_FALSE(fs::exists(C() / "DATA.BIN"));
  EXPECT_EQ(f.CreateNew("data.bin"), platform::kErrFileExists);
  EXPECT_EQ(f.CreateNew("other.bin"), 0);
  EXPECT_EQ(f.Create("\\nodir\\x"), platform::kErrPathNotFound);
}

// Every write to the Linux device /dev/full fails for lack of space, which gives a full disk
// without filling one. D: is mapped to /dev so that the device can be reached by a DOS name.
TEST_F(DosDrives, WriteOnAFullDiskIsDiskFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  MapDrives("C=" + C().string() + ";D=/dev");
  platform::ResetDosView();
  platform::File f;
  ASSERT_EQ(f.Open("D:\\FULL", platform::OpenMode::Write), 0);
  EXPECT_EQ(f.Write("0123456789", 10), platform::kErrDiskFull);
  // A write of no bytes needs no space and succeeds even here.
  EXPECT_EQ(f.Write("", 0), 0);
}

TEST_F(DosDrives, DateTimeOfFiles) {
  Touch(C() / "f.txt");
  // The date is in the high word and the time in the low one: 1997-11-23, 14:35:40. Seconds are
  // stored halved, as 20, so an even value comes back unchanged.
  uint32_t stamp = (17u << 9 | 11u << 5 | 23u) << 16 | (14u << 11 | 35u << 5 | 20u);
  ASSERT_EQ(platform::SetFileDateTime("F.TXT", stamp), 0);
  uint32_t back = 0;
  ASSERT_EQ(platform::GetFileDateTime("f.txt", back), 0);
  EXPECT_EQ(back, stamp);
  platform::File f;
  ASSERT_EQ(f.Open("f.txt", platform::OpenMode::Read), 0);
  ASSERT_EQ(f.GetDateTime(back), 0);
  EXPECT_EQ(back, stamp);
  EXPECT_EQ(platform::GetFileDateTime("none", back), platform::kErrFileNotFound);
}

// RenameFile refuses a target that exists, whereas ReplaceFile takes its place. Neither moves a
// file to another drive.
TEST_F(DosDrives, RenameIsDosRenameAndReplaceIsAtomic) {
  Touch(C() / "a.qib", "A");
  Touch(C() / "b.qib", "B");
  EXPECT_EQ(platform::RenameFile("A.QIB", "B.QIB"), platform::kErrAccessDenied);
  EXPECT_EQ(platform::RenameFile("A.QIB", "D:\\A.QIB"), platform::kErrNotSameDevice);
  EXPECT_EQ(platform::RenameFile("none.qib", "c.qib"), platform::kErrFileNotFound);
  EXPECT_EQ(platform::RenameFile("a.qib", "C.Qib"), 0);
  EXPECT_EQ(Slurp(C() / "C.Qib"), "A");
  // A change of case only renames the same file.
  EXPECT_EQ(platform::RenameFile("c.qib", "C.QIB"), 0);
  // The new spelling is found case-blind as an existing file, but it is the source itself, so it
  // does not count as a taken name.
  EXPECT_TRUE(fs::exists(C() / "C.QIB"));
  EXPECT_FALSE(fs::exists(C() / "C.Qib"));

  EXPECT_EQ(platform::ReplaceFile("C.QIB", "b.QIB"), 0);
  // The replaced file keeps its own spelling on the host, b.qib, although the call said b.QIB.
  EXPECT_EQ(Slurp(C() / "b.qib"), "A");
  EXPECT_FALSE(fs::exists(C() / "C.QIB"));
  EXPECT_EQ(platform::ReplaceFile("b.qib", "D:\\b.qib"), platform::kErrNotSameDevice);
  EXPECT_EQ(platform::SyncDirectoryOf("b.qib"), 0);
}

TEST_F(DosDrives, DeleteAndDirectories) {
  EXPECT_EQ(platform::MakeDirectory("NewDir"), 0);
  EXPECT_TRUE(fs::is_directory(C() / "NewDir"));
  // The name is taken case-blind, and a directory that already exists gives access denied.
  EXPECT_EQ(platform::MakeDirectory("newdir"), platform::kErrAccessDenied);
  EXPECT_EQ(platform::MakeDirectory("\\no\\such"), platform::kErrPathNotFound);
  Touch(C() / "NewDir" / "f");
  EXPECT_EQ(platform::RemoveDirectory("NEWDIR"), platform::kErrAccessDenied);  // not empty
  // DeleteFile is for files only; a directory has to go through RemoveDirectory.
  EXPECT_EQ(platform::DeleteFile("NEWDIR"), platform::kErrAccessDenied);
  EXPECT_EQ(platform::DeleteFile("newdir\\F"), 0);
  EXPECT_EQ(platform::DeleteFile("newdir\\F"), platform::kErrFileNotFound);
  EXPECT_EQ(platform::RemoveDirectory("NEWDIR"), 0);
  // A missing directory is path not found, unlike the missing file above, which is file not found.
  EXPECT_EQ(platform::RemoveDirectory("NEWDIR"), platform::kErrPathNotFound);
  // The root of a drive can never be removed.
  EXPECT_EQ(platform::RemoveDirectory("C:\\"), platform::kErrAccessDenied);
}

}  // namespace
