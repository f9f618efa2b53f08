// Archive-directory probe, file searches and the whole-drive walk on real temporary drives.
#include "settings/discovery.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dosfs.h"
#include "platform/env.h"
#include "settings/settings.h"
#include "support/paths.h"
#include "tests/settings/settings_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace settings;

class Discovery : public settings_test::SettingsDrives {
 protected:
  void SetHostPath(const std::vector<fs::path>& dirs) {
    std::string list;
    for (const fs::path& d : dirs)
      list += (list.empty() ? "" : ":") + d.string();
    setenv("PATH", list.c_str(), 1);
  }
  std::string Probe(std::string start = "") {
    ProbeArchiveDirectory(start);
    return start;
  }
};

TEST_F(Discovery, ProbeTakesQuibDirHoldingCrtQib) {
  Touch(C() / "quib" / "CRT.QIB");
  Touch(C() / "env" / "DOS.QIB");
  setenv("QUIB", "C:\\ENV", 1);
  MutableValues().quibDir = "C:\\QUIB";
  EXPECT_EQ(Probe(), "C:\\QUIB\\");
}

TEST_F(Discovery, ProbeFallsBackToTheQuibVariable) {
  Touch(C() / "quib" / "DOS.QIB");  // QUIBDIR without CRT.QIB
  Touch(C() / "env" / "x.txt");
  MutableValues().quibDir = "C:\\QUIB";
  setenv("QUIB", "c:\\env", 1);
  EXPECT_EQ(Probe(), "C:\\ENV\\");
  // A QUIB naming no directory: the first directory in sorted order with any *.QIB.
  setenv("QUIB", "C:\\NOWHERE", 1);
  EXPECT_EQ(Probe(), "C:\\QUIB\\");
}

TEST_F(Discovery, EmptyQuibDirIsNeverACandidate) {
  // With QUIBDIR empty the CRT.QIB test looks at the root of the current drive; finding it
  // there makes the (empty) QUIBDIR the candidate, so QUIB is not consulted.
  Touch(C() / "CRT.QIB");
  Touch(C() / "env" / "CRT.QIB");
  fs::create_directories(C() / "work");
  ASSERT_EQ(platform::ChangeDirectory("\\WORK"), 0);
  setenv("QUIB", "C:\\ENV", 1);
  EXPECT_EQ(Probe(), "C:\\");
  fs::remove(C() / "CRT.QIB");
  EXPECT_EQ(Probe(), "C:\\ENV\\");
}

TEST_F(Discovery, ProbeOrderThroughFindFile) {
  fs::create_directories(C() / "work");
  ASSERT_EQ(platform::ChangeDirectory("\\WORK"), 0);
  // Nothing anywhere: the current directory, without a trailing backslash.
  EXPECT_EQ(Probe(), "C:\\WORK");
  // DOS.QIB only on the PATH (drive D:, which the walk of C: never sees).
  Touch(D() / "other" / "DOS.QIB");
  SetHostPath({D() / "other"});
  EXPECT_EQ(Probe(), "D:\\OTHER\\");
  // CRT.QIB on the PATH comes before DOS.QIB.
  Touch(D() / "topics" / "CRT.QIB");
  SetHostPath({D() / "other", D() / "topics"});
  EXPECT_EQ(Probe(), "D:\\TOPICS\\");
  // Any *.QIB on the current drive comes first: the walk in sorted order.
  Touch(C() / "z" / "A.QIB");
  Touch(C() / "b" / "sub" / "B.QIB");
  EXPECT_EQ(Probe(), "C:\\B\\SUB\\");
  // ... and the current directory before the walk.
  Touch(C() / "work" / "W.QIB");
  EXPECT_EQ(Probe(), "C:\\WORK\\");
}

TEST_F(Discovery, ProbeCutsBackAResultItDidNotReplace) {
  Touch(C() / "quib" / "sub" / "A.QIB");
  MutableValues().quibDir = "C:\\QUIB\\SUB";  // as ReadSettings leaves it: no CRT.QIB there
  EXPECT_EQ(Probe("C:\\QUIB\\SUB"), "C:\\QUIB\\");
}

TEST_F(Discovery, FindFileCurrentDirectoryAndPath) {
  Touch(C() / "work" / "crt.qib");
  Touch(D() / "bin" / "READER.EXE");
  fs::create_directories(D() / "bin" / "DIR.EXE");
  ASSERT_EQ(platform::ChangeDirectory("\\WORK"), 0);
  SetHostPath({D() / "bin"});
  EXPECT_EQ(FindFile("CRT.QIB"), "C:\\WORK\\CRT.QIB");
  EXPECT_EQ(FindFile("*.QIB"), "C:\\WORK\\*.QIB");
  EXPECT_EQ(FindFile("reader.exe"), "D:\\BIN\\READER.EXE");
  EXPECT_EQ(FindFile("*.EXE"), "");    // no wildcards along the PATH; none on C:
  EXPECT_EQ(FindFile("DIR.EXE"), "");  // a directory is no file on the PATH
  EXPECT_EQ(FindFile(""), "");
  // The current directory comes before the PATH, and the PATH before the walk of the drive.
  Touch(D() / "bin" / "CRT.QIB");
  Touch(C() / "apps" / "READER.EXE");
  EXPECT_EQ(FindFile("CRT.QIB"), "C:\\WORK\\CRT.QIB");
  EXPECT_EQ(FindFile("READER.EXE"), "D:\\BIN\\READER.EXE");
  EXPECT_EQ(FindFile("*.EXE"), "C:\\APPS\\*.EXE");
}

TEST_F(Discovery, WalkListsEveryDirectoryInByteOrder) {
  for (const char* d : {"b", "a", "A-B", "a/sub", "b/x/y", "$$FM$$", "OLD$$FM$$X", "old$$fm$$y",
                        ".hidden", "keep/$$FM$$/inner"}) {
    fs::create_directories(C() / d);
  }
  DirectoryWalk walk;
  int count = 0;
  CollectDirectories("C:\\", walk, count);
  std::vector<std::string> want = {"C:\\",    "C:\\A-B\\",  "C:\\A\\",       "C:\\A\\SUB\\",
                                   "C:\\B\\", "C:\\B\\X\\", "C:\\B\\X\\Y\\", "C:\\KEEP\\"};
  EXPECT_EQ(walk.paths, want);
  EXPECT_EQ(count, 8);
}

TEST_F(Discovery, MarkedDirectoriesAreNeverSearched) {
  Touch(C() / "$$FM$$" / "A.QIB");
  Touch(C() / "OLD$$FM$$X" / "B.QIB");
  Touch(C() / "ok" / "$$FM$$" / "C.QIB");
  EXPECT_EQ(FindFile("*.QIB"), "");
  Touch(C() / "ok" / "D.QIB");
  EXPECT_EQ(FindFile("*.QIB"), "C:\\OK\\*.QIB");
}

TEST_F(Discovery, WalkNeverFollowsSymbolicLinks) {
  fs::create_directories(C() / "real" / "deep");
  fs::create_directory_symlink(C(), C() / "real" / "deep" / "loop");  // a loop to the root
  fs::create_directory_symlink(D(), C() / "tod");                     // leaving the drive
  Touch(D() / "X.QIB");
  DirectoryWalk walk;
  int count = 0;
  CollectDirectories("\\", walk, count);
  std::vector<std::string> want = {"C:\\", "C:\\REAL\\", "C:\\REAL\\DEEP\\"};
  EXPECT_EQ(walk.paths, want);
  EXPECT_EQ(FindFile("X.QIB"), "");
}

TEST_F(Discovery, CtrlCDuringTheWalkEndsThroughTheExitChain) {
  fs::create_directories(C() / "a" / "b");
  std::string output;
  int status = quibtest::RunShellStatus("'" + std::string(READER_DRIVER) + "' walk", output);
  EXPECT_EQ(output, "exit chain\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
}

TEST_F(Discovery, WalkSkipsUnreadableAndOverlongDirectories) {
  std::string deep = "d123456789/d123456789/d123456789/d123456789/d123456789/d123456789/d1234567";
  fs::create_directories(C() / deep / "toolong");
  fs::create_directories(C() / "locked" / "inner");
  chmod((C() / "locked").c_str(), 0);
  DirectoryWalk walk;
  int count = 0;
  CollectDirectories("C:\\", walk, count);
  for (const std::string& p : walk.paths) {
    EXPECT_LE(p.size(), support::kPathCapacity) << p;
    EXPECT_EQ(p.find("TOOLONG"), std::string::npos) << p;
  }
  EXPECT_EQ(walk.paths.back(), "C:\\LOCKED\\" + std::string(geteuid() == 0 ? "INNER\\" : ""));
  // The root, seven levels of the deep chain (the eighth would not fit), LOCKED, and INNER
  // only for a process that reads every directory.
  EXPECT_EQ(walk.paths.size(), geteuid() == 0 ? 10u : 9u);
}

TEST_F(Discovery, LocateFileBesideTheProgramAndOnThePath) {
  fs::path self = fs::canonical("/proc/self/exe");
  MapDrives("C=" + C().string() + ";D=" + D().string() + ";E=" + self.parent_path().string());
  platform::ResetDosView();
  platform::SetProgramPath(nullptr);
  Touch(C() / "here.dat");
  Touch(D() / "bin" / "tool.dat");
  SetHostPath({D() / "bin"});
  std::string path;
  EXPECT_TRUE(LocateFile("here.dat", path));
  EXPECT_EQ(path, "C:\\HERE.DAT");
  EXPECT_TRUE(LocateFile(self.filename().string(), path));
  EXPECT_EQ(path, platform::FromHostPath(self.string()));
  EXPECT_EQ(path.substr(0, 3), "E:\\");
  EXPECT_TRUE(LocateFile("TOOL.DAT", path));
  EXPECT_EQ(path, "D:\\BIN\\TOOL.DAT");
  EXPECT_FALSE(LocateFile("none.dat", path));
  EXPECT_EQ(path, "none.dat");
  EXPECT_FALSE(LocateFile("", path));
  EXPECT_EQ(path, "");
}

TEST_F(Discovery, EnvironmentValues) {
  setenv("COMSPEC", "C:\\COMMAND.COM", 1);
  StartEnvironment();
  setenv("COMSPEC", "changed", 1);
  EXPECT_EQ(ComSpec(), "C:\\COMMAND.COM");
  setenv("QUIB", "C:\\QUIB", 1);
  EXPECT_EQ(GetEnvValue("QUIB"), "C:\\QUIB");
  unsetenv("QUIB");
  EXPECT_EQ(GetEnvValue("QUIB"), "");
  SetHostPath({C() / "bin", D()});
  EXPECT_EQ(GetEnvValue("PATH"), "C:\\BIN;D:\\");
}

}  // namespace
