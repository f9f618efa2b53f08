// Drive map, current directory, path expansion and host-name lookup of the DOS view.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/dosfs.h"
#include "tests/common/dos_drives.h"
#include "tests/common/test_drives.h"

namespace {

using quibtest::DosDrives;
using MemoryDrives = quibtest::TestDrives;
namespace fs = std::filesystem;

// Both host roots are prefixes of the directory entered here, so taking the first match would give
// C:\DD\SUB. The longer root has to win, which gives D:\SUB.
TEST_F(DosDrives, CurrentDriveComesFromTheLongestRootPrefix) {
  // D: is mapped below C:'s host root; a host directory inside D: belongs to D:.
  fs::create_directories(C() / "dd" / "Sub");
  // C: is listed first, so the order of the entries in the map cannot be what makes D: win.
  MapDrives("C=" + C().string() + ";D=" + (C() / "dd").string());
  ASSERT_EQ(chdir((C() / "dd" / "Sub").c_str()), 0);
  // The map and the host directory must both be in place before the reset, because the drive and
  // directory checked below are derived from them at that point.
  platform::ResetDosView();
  EXPECT_EQ(platform::CurrentDrive(), 'D');
  EXPECT_EQ(platform::CurrentDirectory(), "D:\\SUB");
  // The host directory was credited to D:, so C: has no position of its own and reports its root.
  EXPECT_EQ(platform::CurrentDirectory('C'), "C:\\");

  ASSERT_EQ(chdir((C() / "dd").c_str()), 0);
  MapDrives("C=" + C().string());
  platform::ResetDosView();
  EXPECT_EQ(platform::CurrentDrive(), 'C');
  EXPECT_EQ(platform::CurrentDirectory(), "C:\\DD");
}

TEST_F(DosDrives, HostDirectoryOutsideEveryDriveStartsAtTheRoot) {
  ASSERT_EQ(chdir(Base().c_str()), 0);
  platform::ResetDosView();
  EXPECT_EQ(platform::CurrentDirectory(), "C:\\");
  EXPECT_EQ(fs::current_path(), C());
}

TEST_F(DosDrives, DefaultMapIsTheHostRootAsC) {
  unsetenv("QUIB_DRIVES");
  platform::ResetDosView();
  // Without QUIB_DRIVES the only mapping is C: onto "/", so an absolute host path has a DOS name.
  // The conversion on the next line is expected on any machine and so cannot depend on the path
  // existing.
  EXPECT_EQ(platform::DriveHostRoot('C'), "/");
  EXPECT_EQ(platform::FromHostPath("/home/ann/quib"), "C:\\HOME\\ANN\\QUIB");
  // The count is 3 with C: alone and 4 with C: and D:, so A: and B: are counted although neither
  // is mapped.
  EXPECT_EQ(platform::LogicalDriveCount(), 3);
}

TEST_F(DosDrives, DrivesSelection) {
  EXPECT_TRUE(platform::DriveValid('c'));
  EXPECT_TRUE(platform::DriveValid('D'));
  EXPECT_FALSE(platform::DriveValid('E'));
  EXPECT_EQ(platform::LogicalDriveCount(), 4);
  // A refused selection must leave the current drive untouched, which the next line checks.
  EXPECT_EQ(platform::SelectDrive('E'), platform::kErrInvalidDrive);
  EXPECT_EQ(platform::CurrentDrive(), 'C');
  // Selecting a drive accepts either letter case and also changes the host's current directory to
  // that drive's directory, here its root.
  ASSERT_EQ(platform::SelectDrive('d'), 0);
  EXPECT_EQ(platform::CurrentDrive(), 'D');
  EXPECT_EQ(fs::current_path(), D());
  EXPECT_EQ(platform::CurrentDirectory(), "D:\\");

  // A mapped drive whose host directory is missing is not valid.
  MapDrives("C=" + C().string() + ";F=" + (Base() / "missing").string());
  platform::ResetDosView();
  EXPECT_FALSE(platform::DriveValid('F'));
  // -1 means that the drive cannot be used, whether its directory is missing (F:) or the letter is
  // not mapped (Q:). Zero cannot serve for this because it is a valid amount of free space.
  EXPECT_EQ(platform::FreeSpace('F'), -1);
  EXPECT_EQ(platform::FreeSpace('Q'), -1);
  EXPECT_GT(platform::FreeSpace(), 0);
}

TEST_F(MemoryDrives, FreeSpaceIsThatOfTheDrivesFileSystem) {
  // 3 << 30 is 3221225472, above the 2147483647 limit of a signed 32-bit integer. The operand is
  // widened before the shift because the shift would overflow in plain int.
  Fs().SetFreeSpace(int64_t(3) << 30);  // beyond what 32 bits hold
  EXPECT_EQ(platform::FreeSpace(), int64_t(3) << 30);
  EXPECT_EQ(platform::FreeSpace('D'), int64_t(3) << 30);
  EXPECT_EQ(platform::FreeSpace('Q'), -1);
  // A full disk reports 0 and must stay distinct from the -1 of an unknown drive.
  Fs().SetFreeSpace(0);
  EXPECT_EQ(platform::FreeSpace('c'), 0);
}

TEST_F(MemoryDrives, ExpandPathTable) {
  MakeDirs(C() / "quib" / "sub");
  // Rows without a leading backslash or another drive letter are resolved against this directory.
  ASSERT_EQ(platform::ChangeDirectory("\\quib"), 0);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "C:\\QUIB"},
      {".", "C:\\QUIB"},
      {"crt.qib", "C:\\QUIB\\CRT.QIB"},
      {"..\\dos.qib", "C:\\DOS.QIB"},
      {"..\\..\\..\\x", "C:\\X"},
      {"\\", "C:\\"},
      {"\\.", "C:\\"},
      {"/a/b", "C:\\A\\B"},
      {"sub\\", "C:\\QUIB\\SUB\\"},
      {"c:sub\\.\\x", "C:\\QUIB\\SUB\\X"},
      {"C:\\QUIB\\", "C:\\QUIB\\"},
      {"d:x", "D:\\X"},
      {"D:\\q\\..\\r\\", "D:\\R\\"},
      {"c:\\\\a\\\\b", "C:\\A\\B"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(platform::ExpandPath(c.in, out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// The drive prefix counts towards the length: 3 + 80 is 83 characters, over the default limit,
// while 3 + 76 is 79 and just fits. A path that is too long fails as a whole and leaves the output
// string as it was, so a caller never receives a shortened name that might denote another file.
TEST_F(MemoryDrives, ExpandPathNeverCutsALongPath) {
  std::string out = "unchanged";
  std::string longName(80, 'A');
  EXPECT_FALSE(platform::ExpandPath("\\" + longName, out));
  EXPECT_EQ(out, "unchanged");
  // The third argument raises the limit for callers that have room for more than the default.
  EXPECT_TRUE(platform::ExpandPath("\\" + longName, out, 200));
  EXPECT_EQ(out, "C:\\" + longName);
  // Exactly at the capacity is fine.
  EXPECT_TRUE(platform::ExpandPath("\\" + std::string(76, 'B'), out));
  EXPECT_EQ(out.size(), 79u);
  // Expansion is a text operation: an unmapped drive's current directory is its root.
  EXPECT_TRUE(platform::ExpandPath("q:x\\..\\y", out));
  EXPECT_EQ(out, "Q:\\Y");
  // A drive must be a letter, so a digit before the colon fails instead of being read as part of a
  // name.
  EXPECT_FALSE(platform::ExpandPath("1:\\X", out));
}

TEST_F(DosDrives, APrivateDriveGivesADeepDirectoryAShortPath) {
  // Under C: the file's DOS path would have 3 + 90 + 4 + 9 = 106 characters, too long for the
  // default limit of 79.
  const fs::path deep = C() / std::string(90, 'l') / "Sub";
  Touch(deep / "File.qib", "data");
  Touch(Base() / "outside" / "o.qib", "out");
  EXPECT_GT(platform::FromHostPath((deep / "File.qib").string()).size(), 79u);
  // Letters are handed out from Z: downwards, and the new drive takes part in the longest-prefix
  // choice at once. That is why the file below becomes Z:\FILE.QIB although C: covers it too.
  EXPECT_EQ(platform::MapPrivateDrive(deep.string()), 'Z');
  // The root is normalised before it is compared, so repeated requests for one directory do not
  // use up letters.
  EXPECT_EQ(platform::MapPrivateDrive(deep.string() + "/."), 'Z');  // the same root again
  EXPECT_EQ(platform::FromHostPath((deep / "File.qib").string()), "Z:\\FILE.QIB");
  // An empty result means that no drive covers the host path. Mapping its directory on the next
  // line makes the same path nameable.
  EXPECT_EQ(platform::FromHostPath((Base() / "outside" / "o.qib").string()), "");
  EXPECT_EQ(platform::MapPrivateDrive((Base() / "outside").string()), 'Y');
  EXPECT_EQ(platform::FromHostPath((Base() / "outside" / "o.qib").string()), "Y:\\O.QIB");
  std::string host;
  ASSERT_EQ(platform::ToHostPath("z:\\file.qib", host), 0);
  EXPECT_EQ(host, (deep / "File.qib").string());
  EXPECT_EQ(platform::SelectDrive('Z'), 0);
  EXPECT_EQ(fs::current_path(), deep);
  // Paths elsewhere keep their drives.
  EXPECT_EQ(platform::FromHostPath((C() / "x.qib").string()), "C:\\X.QIB");
  // 0 stands for no drive. The path must exist and be a directory to get a letter.
  EXPECT_EQ(platform::MapPrivateDrive((C() / "missing").string()), 0);
  EXPECT_EQ(platform::MapPrivateDrive((deep / "File.qib").string()), 0);  // no directory
  // When every letter is taken there is none to give.
  for (int i = 0; i < 26; ++i)
    fs::create_directories(Base() / "many" / std::to_string(i));
  // Each success adds one. The loop offers 26 new directories, more than there are free letters,
  // so the last requests have to fail. The 22 letters given are A:, B: and E: to X:.
  int given = 0;
  for (int i = 0; i < 26; ++i)
    given += platform::MapPrivateDrive((Base() / "many" / std::to_string(i)).string()) != 0;
  EXPECT_EQ(given, 26 - 4);  // C:, D:, Y: and Z: were taken
}

// Two names that differ only in case can share a host directory, so the lookup needs a fixed order
// of preference. Otherwise the file opened would depend on the order in which the host lists the
// directory.
TEST_F(MemoryDrives, CaseBlindLookupPrefersTheExactName) {
  Touch(C() / "Mixed" / "Crt.Qib");
  Touch(C() / "dup" / "abc", "lower");
  Touch(C() / "dup" / "ABC", "upper");
  std::string host;
  ASSERT_EQ(platform::ToHostPath("C:\\MIXED\\CRT.QIB", host), 0);
  EXPECT_EQ(host, (C() / "Mixed" / "Crt.Qib").string());
  ASSERT_EQ(platform::ToHostPath("\\dup\\abc", host), 0);
  EXPECT_EQ(host, (C() / "dup" / "abc").string());
  ASSERT_EQ(platform::ToHostPath("\\dup\\ABC", host), 0);
  EXPECT_EQ(host, (C() / "dup" / "ABC").string());
  // No exact match: the first in byte order ("ABC" < "abc").
  ASSERT_EQ(platform::ToHostPath("\\dup\\Abc", host), 0);
  EXPECT_EQ(host, (C() / "dup" / "ABC").string());
  // A missing last component is kept as given; a missing directory fails with 3.
  ASSERT_EQ(platform::ToHostPath("\\mixed\\NewName.Txt", host), 0);
  EXPECT_EQ(host, (C() / "Mixed" / "NewName.Txt").string());
  EXPECT_EQ(platform::ToHostPath("\\nodir\\x", host), platform::kErrPathNotFound);
  EXPECT_EQ(platform::ToHostPath("Q:\\x", host), platform::kErrInvalidDrive);
  // The length is passed explicitly because a string built from the literal alone would end at the
  // NUL. A name with an embedded NUL must be refused, since host calls would see only "a".
  EXPECT_EQ(platform::ToHostPath(std::string("a\0b", 3), host), platform::kErrPathNotFound);
}

TEST_F(DosDrives, LookupSeesRenamesInAnOldDirectory) {
  Touch(C() / "old" / "Alpha.txt");
  // An old modification time lets the directory's name table be kept between lookups.
  timespec past[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (C() / "old").c_str(), past, 0), 0);
  std::string host;
  ASSERT_EQ(platform::ToHostPath("\\OLD\\ALPHA.TXT", host), 0);
  EXPECT_EQ(host, (C() / "old" / "Alpha.txt").string());
  // The rename changes only letter case, so a name table kept from the first lookup would still
  // match but return a host name that is gone. Renaming updates the directory's modification time,
  // which shows that such a table is stale.
  fs::rename(C() / "old" / "Alpha.txt", C() / "old" / "alpha.TXT");
  ASSERT_EQ(platform::ToHostPath("\\OLD\\ALPHA.TXT", host), 0);
  EXPECT_EQ(host, (C() / "old" / "alpha.TXT").string());
  fs::remove(C() / "old" / "alpha.TXT");
  uint16_t attr = 0;
  // GetAttributes is used because ToHostPath succeeds for a missing last component and so could
  // not show that the file is gone.
  EXPECT_EQ(platform::GetAttributes("\\OLD\\ALPHA.TXT", attr), platform::kErrFileNotFound);
}

TEST_F(DosDrives, RelativePathsFollowTheCurrentHostDirectory) {
  // Two host directories differing only in case: the DOS view stays in the one entered.
  fs::create_directories(C() / "top" / "Sub");
  fs::create_directories(C() / "top" / "sub");
  Touch(C() / "top" / "sub" / "f.txt");
  ASSERT_EQ(chdir((C() / "top" / "sub").c_str()), 0);
  platform::ResetDosView();
  // Its name is shown under an alias, since SUB leads to Sub; the alias leads back to sub.
  const std::string cwd = platform::CurrentDirectory();
  EXPECT_EQ(cwd.rfind("C:\\TOP\\SUB~", 0), 0u) << cwd;
  std::string host;
  ASSERT_EQ(platform::ToHostPath(cwd, host), 0);
  EXPECT_EQ(host, (C() / "top" / "sub").string());
  ASSERT_EQ(platform::ToHostPath("C:\\TOP\\SUB", host), 0);
  EXPECT_EQ(host, (C() / "top" / "Sub").string());
  ASSERT_EQ(platform::ToHostPath("f.txt", host), 0);
  EXPECT_EQ(host, (C() / "top" / "sub" / "f.txt").string());
}

TEST_F(DosDrives, ChangeDirectoryMovesTheHostToo) {
  fs::create_directories(D() / "Work" / "Deep");
  Touch(D() / "Work" / "Deep" / "note.txt");
  EXPECT_EQ(platform::ChangeDirectory("D:\\work"), 0);
  // Another drive's directory changes without switching drives.
  EXPECT_EQ(platform::CurrentDrive(), 'C');
  EXPECT_EQ(platform::CurrentDirectory('D'), "D:\\WORK");
  // D:'s new directory is only remembered for now. The host follows when D: is selected, and then
  // goes straight to Work instead of the root.
  EXPECT_EQ(fs::current_path(), C());
  ASSERT_EQ(platform::SelectDrive('D'), 0);
  EXPECT_EQ(fs::current_path(), D() / "Work");
  EXPECT_EQ(platform::ChangeDirectory("deep"), 0);
  EXPECT_EQ(platform::CurrentDirectory(), "D:\\WORK\\DEEP");
  EXPECT_EQ(fs::current_path(), D() / "Work" / "Deep");
  EXPECT_TRUE(fs::exists("note.txt"));
  EXPECT_EQ(platform::ChangeDirectory("missing"), platform::kErrPathNotFound);
  // Naming a file as the directory gives the same code as a missing directory.
  EXPECT_EQ(platform::ChangeDirectory("note.txt"), platform::kErrPathNotFound);
  EXPECT_EQ(platform::ChangeDirectory("\\"), 0);
  EXPECT_EQ(platform::CurrentDirectory(), "D:\\");
}

TEST_F(DosDrives, FromHostPathUsesTheDriveMap) {
  EXPECT_EQ(platform::FromHostPath((C() / "quib" / "Crt.qib").string()), "C:\\QUIB\\CRT.QIB");
  EXPECT_EQ(platform::FromHostPath(D().string()), "D:\\");
  // ".." is resolved before the drive is chosen, and "a" need not exist for that.
  EXPECT_EQ(platform::FromHostPath((D() / "a" / ".." / "b").string()), "D:\\B");
  EXPECT_EQ(platform::FromHostPath("sub/x"), "C:\\SUB\\X");  // relative to the host cwd
  EXPECT_EQ(platform::FromHostPath(Base().string()), "");
  // A symbolic link to a drive's host directory is seen through.
  fs::create_symlink(D(), Base() / "link");
  fs::create_directories(D() / "y");
  EXPECT_EQ(platform::FromHostPath((Base() / "link" / "y").string()), "D:\\Y");
  // "new" does not exist, so the link is resolved through the part of the path that does, and the
  // missing name is then added.
  EXPECT_EQ(platform::FromHostPath((Base() / "link" / "new").string()), "D:\\NEW");
}

TEST(DosErrors, ErrnoMapping) {
  struct Case {
    int err;
    // ENOENT alone cannot tell a missing file from a missing directory on the way to it. The
    // caller supplies the difference, which selects code 2 or 3.
    bool pathMissing;
    uint16_t code;
  } cases[] = {
      {ENOENT, false, 2}, {ENOENT, true, 3},   {ENOTDIR, false, 3},  {EMFILE, false, 4},
      {EACCES, false, 5}, {EPERM, false, 5},   {EROFS, false, 5},    {EBADF, false, 6},
      {EXDEV, false, 17}, {EEXIST, false, 80}, {ENOSPC, false, 101}, {EFBIG, false, 101},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DosErrorFromErrno(c.err, c.pathMissing), c.code) << c.err;
  }
}

TEST(DosDates, PackingAndLimits) {
  // struct tm counts years from 1900 and months from 0, so this is 23 November 1997. The -1 in
  // tm_isdst lets mktime work out daylight saving time for the local zone.
  struct tm tm = {};
  tm.tm_year = 97;
  tm.tm_mon = 10;
  tm.tm_mday = 23;
  tm.tm_hour = 14;
  tm.tm_min = 35;
  tm.tm_sec = 41;
  tm.tm_isdst = -1;
  int64_t t = mktime(&tm);
  uint32_t packed = platform::DosDateTimeFromUnix(t);
  // The high word holds the date: years since 1980 from bit 9, the month from bit 5 and the day
  // below. 1997 - 1980 gives 17.
  EXPECT_EQ(packed >> 16, (17u << 9) | (11u << 5) | 23u);
  // The low word stores seconds in pairs: 41 / 2 is 20, which unpacks to 40 and so comes back one
  // second early.
  EXPECT_EQ(packed & 0xFFFF, (14u << 11) | (35u << 5) | 20u);
  EXPECT_EQ(platform::UnixFromDosDateTime(packed), t - 1);  // two-second resolution
  // Before 1980 there is no DOS date: the earliest one stands in.
  EXPECT_EQ(platform::DosDateTimeFromUnix(0) >> 16, (1u << 5) | 1u);
}

}  // namespace

namespace {

// The host path a DOS path leads to ("" when none).
std::string HostOf(const std::string& dos) {
  std::string host;
  return platform::ToHostPath(dos, host) == 0 ? host : std::string();
}

}  // namespace

TEST_F(DosDrives, HostNamesAreShownInCodePage437OrUnderAnAliasThatLeadsBack) {
  struct Case {
    const char* host;
    const char* dos;  // the form shown, upper case; "" for an alias
  } cases[] = {
      {"Bj\u00F6rn", "BJ\x99RN"},    // o-umlaut has its capital
      {"Jos\u00E9", "JOS\x90"},      // so has e-acute
      {"M\u00FAsica", "M\xA3SICA"},  // u-acute has none: it keeps its accent
      {"\u00C4rger", "\x8ERGER"},    //
      {"S\u00E3o", ""},              // a-tilde is no code page 437 letter
      {"\u6587", ""},                //
      {"\u20AC", ""},                //
      {"a*b", ""},                   // nor is a wildcard a name's letter
      {"plain", "PLAIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    fs::create_directories(C() / "h" / c.host);
    const std::string host = (C() / "h" / c.host).string();
    const std::string dos = platform::FromHostPath(host);
    ASSERT_EQ(dos.rfind("C:\\H\\", 0), 0u) << dos;
    const std::string shown = dos.substr(5);
    if (*c.dos != '\0') {
      EXPECT_EQ(shown, c.dos);
    } else {
      EXPECT_NE(shown.find('~'), std::string::npos) << shown;
    }
    // Every form leads back: as shown, through the upper-case table, in small letters.
    EXPECT_EQ(HostOf(dos), host);
    EXPECT_EQ(HostOf(dos + "\\NEW.QIB"), host + "/NEW.QIB");
    std::string small = dos;
    for (char& ch : small)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(HostOf(small), host);
  }
  // An alias is the same in every run: it comes from the name alone.
  const std::string first = platform::FromHostPath((C() / "h" / "S\u00E3o").string());
  EXPECT_EQ(first, "C:\\H\\SAO~9771");
  platform::ResetDosView();
  EXPECT_EQ(platform::FromHostPath((C() / "h" / "S\u00E3o").string()), first);
  // DOS upper-casing that drops the accent (e-acute to E) still finds the entry.
  EXPECT_EQ(HostOf("C:\\H\\JOSE"), (C() / "h" / "Jos\u00E9").string());
}

TEST_F(DosDrives, NamesThatFoldAlikeAreToldApartByAliases) {
  fs::create_directories(C() / "f" / "Jose");
  fs::create_directories(C() / "f" / "Jos\u00E9");
  const std::string plain = platform::FromHostPath((C() / "f" / "Jose").string());
  const std::string accented = platform::FromHostPath((C() / "f" / "Jos\u00E9").string());
  EXPECT_EQ(plain, "C:\\F\\JOSE");
  EXPECT_NE(accented.find('~'), std::string::npos) << accented;
  EXPECT_EQ(HostOf(plain), (C() / "f" / "Jose").string());
  EXPECT_EQ(HostOf(accented), (C() / "f" / "Jos\u00E9").string());
  // A search shows each under the name that leads to it.
  platform::DirSearch search;
  platform::FoundEntry e;
  std::vector<std::string> names;
  for (uint16_t rc = search.First("C:\\F\\*.*", platform::kAttrDirectory, e); rc == 0;
       rc = search.Next(e))
    names.push_back(e.name);
  ASSERT_EQ(names.size(), 4u);  // with . and ..
  EXPECT_EQ(names[2], "Jose");
  EXPECT_TRUE(platform::SameDosName("C:\\F\\" + names[3], accented)) << names[3];
}

TEST_F(DosDrives, PrivateDrivesAreSharedByNeighboursAndGivenBackAtTheEndOfTheirScope) {
  // The highest directory under which a path fits becomes the root, so its neighbours share it.
  const fs::path deep = C() / std::string(60, 'a') / std::string(40, 'b');
  for (const char* name : {"one", "two"})
    Touch(deep / name / "x.qib", "data");
  const char shared = platform::MapPrivateDriveFor((deep / "one" / "x.qib").string());
  ASSERT_NE(shared, 0);
  EXPECT_EQ(platform::DriveHostRoot(shared), (C() / std::string(60, 'a')).string());
  EXPECT_EQ(platform::MapPrivateDriveFor((deep / "two" / "x.qib").string()), shared);
  EXPECT_EQ(platform::FromHostPath((deep / "two" / "x.qib").string()),
            std::string(1, shared) + ":\\" + std::string(40, 'B') + "\\TWO\\X.QIB");
  // Letters taken inside a scope come back at its end; those from before stay.
  int given = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) {
      platform::PrivateDriveScope scope;
      const fs::path dir = Base() / ("r" + std::to_string(round)) / std::to_string(i);
      fs::create_directories(dir);
      given += platform::MapPrivateDrive(dir.string()) != 0;
    }
  }
  EXPECT_EQ(given, 60);
  EXPECT_EQ(platform::DriveHostRoot(shared), (C() / std::string(60, 'a')).string());
}
