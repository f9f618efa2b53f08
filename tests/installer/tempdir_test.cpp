// Private working directories: named after their process, removed at every ending through the
// exit chain, and the leftovers of ended processes cleared away at start.
#include "installer/tempdir.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer_fixture.h"
#include "platform/hostfs.h"
#include "platform/runtime.h"

namespace {

namespace fs = std::filesystem;
using PrivateDirectory = installer_test::TempDrive;

// The id of a process that has ended (and been reaped).
uint32_t EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<uint32_t>(child);
}

// The private directory name of a process id: base 36, five places.
std::string NameOf(uint32_t pid) {
  std::string digits(5, '0');
  for (int i = 4; i >= 0; --i, pid /= 36)
    digits[size_t(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[pid % 36];
  return "QIB" + digits + ".TMP";
}

TEST(PrivateDirectoryName, TellsItsOwner) {
  EXPECT_EQ(installer::PrivateDirectoryOwner("QIB00001.TMP"), 1u);
  EXPECT_EQ(installer::PrivateDirectoryOwner("qib0002s.tmp"), 100u);
  EXPECT_EQ(installer::PrivateDirectoryOwner("QIB2HWCG.TMP"), 4194304u);
  EXPECT_EQ(installer::PrivateDirectoryOwner(NameOf(123456)), 123456u);
  for (const char* other : {"QIB_0001.TMP", "QIB0001.TMP", "QIB000001.TMP", "QIB00001.TXT",
                            "XYZ00001.TMP", "QIB0000-.TMP"})
    EXPECT_EQ(installer::PrivateDirectoryOwner(other), 0u) << other;
}

TEST_F(PrivateDirectory, IsNamedAfterItsProcessAndAnotherNameWhenThatIsTaken) {
  std::string first, second;
  ASSERT_EQ(installer::MakePrivateDirectory("", first), 0);
  EXPECT_EQ(first, "C:\\" + NameOf(uint32_t(::getpid())));
  EXPECT_TRUE(fs::exists(Root() / NameOf(uint32_t(::getpid())) / "QIBWORK.TAG"));
  ASSERT_EQ(installer::MakePrivateDirectory("", second), 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(installer::PrivateDirectoryOwner(second.substr(3)), 0u) << second;
  installer::RemovePrivateDirectory(first);
  installer::RemovePrivateDirectory(second);
  EXPECT_TRUE(fs::is_empty(Root()));
}

TEST_F(PrivateDirectory, IsRemovedWithItsFileWhenTheProgramEndsThroughTheExitChain) {
  EXPECT_EXIT(
      {
        std::string dir;
        if (installer::MakePrivateDirectory("", dir) != 0) ::_exit(3);
        platform::File f;
        if (f.CreateNew(dir + "\\0007.PAS") != 0 || f.Close() != 0) ::_exit(4);
        platform::Halt(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_empty(Root()));
}

TEST_F(PrivateDirectory, OnlyLeftoversOfEndedProcessesTaggedOrHoldingSnippetFilesAreRemoved) {
  const uint32_t ended = EndedProcessId(), endedToo = EndedProcessId();
  const std::string live = NameOf(uint32_t(::getpid()));
  struct Case {
    std::string dir;
    std::vector<std::string> files;
    bool removed;
  };
  const Case cases[] = {
      {NameOf(ended), {"0001.PAS", "0123.pas"}, true},
      {"QIB_0001.TMP", {"0001.PAS"}, false},                  // the name tells no owner
      {live, {"0001.PAS"}, false},                            // its process still runs
      {NameOf(1), {}, false},                                 // so does process 1
      {"QIB12345.TMP", {"NOTES.TXT"}, false},                 // a file the installer never writes
      {"QIB12346.TMP", {"0001.PAS", "SUB/0002.PAS"}, false},  // a subdirectory
      // Tagged as this program's: whatever it holds goes with it (a packet's work directory).
      {NameOf(endedToo), {"QIBWORK.TAG", "00001/A.PAS", "00002/B.PAS", "PACKET.)2("}, true},
      {"QIB12347.TMP", {"QIBWORK.TAG", "NOTES.TXT"}, true},
  };
  for (const Case& c : cases) {
    fs::create_directories(Root() / c.dir);
    for (const std::string& f : c.files) {
      fs::create_directories((Root() / c.dir / f).parent_path());
      WriteText(Root() / c.dir / f, "x");
    }
  }
  WriteText(Root() / "QIBZZZZZ.TMP", "a plain file");
  // A link out of a tagged leftover goes with it; what it points to stays.
  fs::create_directories(Root() / "KEEP");
  WriteText(Root() / "KEEP" / "MINE.TXT", "mine");
  fs::create_directory_symlink(Root() / "KEEP", Root() / NameOf(endedToo) / "LINK");
  // The numbered names above belong to no process either, in every likelihood.
  for (const char* name : {"QIB12345.TMP", "QIB12346.TMP", "QIB12347.TMP"}) {
    if (::kill(pid_t(installer::PrivateDirectoryOwner(name)), 0) == 0) {
      GTEST_SKIP() << "a process of a test name runs";
    }
  }
  EXPECT_EQ(installer::RemoveStalePrivateDirectories(), 3);
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(Root() / c.dir), !c.removed) << c.dir;
  EXPECT_TRUE(fs::exists(Root() / "QIBZZZZZ.TMP"));
  EXPECT_TRUE(fs::exists(Root() / "KEEP" / "MINE.TXT"));
}

// The swap the removal meets: just before it enters the directory at `g_swapAt`, that
// directory is moved away and a link to `g_swapTo` put in its place.
std::string g_swapAt, g_swapTo;
void SwapForLink(const std::string& hostPath) {
  if (hostPath != g_swapAt) return;
  fs::rename(hostPath, hostPath + ".AWAY");
  fs::create_directory_symlink(g_swapTo, hostPath);
}

// A directory of a leftover swapped for a link to another directory between the look at the
// leftover and its removal: the link goes, and what it leads to stays, every file of it.  The
// swap is made through the removal's seam, at the leftover itself and at a subdirectory.
TEST_F(PrivateDirectory, ALeftoverSwappedForALinkDuringItsRemovalNeverTakesWhatTheLinkLeadsTo) {
  const std::string leftover = NameOf(EndedProcessId());
  for (const std::string& swapped : {leftover, leftover + "/SUB"}) {
    SCOPED_TRACE(swapped);
    fs::remove_all(Root() / "OUTSIDE");
    for (int i = 0; i < 50; ++i)
      WriteText(Root() / "OUTSIDE" / ("F" + std::to_string(i) + ".TXT"), "theirs");
    WriteText(Root() / leftover / "QIBWORK.TAG", "");
    WriteText(Root() / leftover / "SUB" / "0001.PAS", "x");
    g_swapAt = (Root() / swapped).string();
    g_swapTo = (Root() / "OUTSIDE").string();
    platform::SetTreeRemovalHook(SwapForLink);
    installer::RemoveStalePrivateDirectories();
    platform::SetTreeRemovalHook(nullptr);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(Root() / "OUTSIDE")) {
      EXPECT_TRUE(e.is_regular_file()) << e.path();
      ++files;
    }
    EXPECT_EQ(files, 50u);
    EXPECT_FALSE(fs::is_symlink(Root() / swapped));
    EXPECT_TRUE(fs::is_directory(Root() / (swapped + ".AWAY")));  // the swap took place
    fs::remove_all(Root() / leftover);
    fs::remove_all(Root() / (swapped + ".AWAY"));
  }
}

// A file system mounted inside a leftover is not entered: what it holds stays.
TEST_F(PrivateDirectory, TheRemovalOfALeftoverNeverEntersAnotherFileSystem) {
  const std::string leftover = NameOf(EndedProcessId());
  WriteText(Root() / leftover / "QIBWORK.TAG", "");
  fs::create_directories(Root() / leftover / "MOUNTED");
  const std::string point = (Root() / leftover / "MOUNTED").string();
  if (::mount("none", point.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
  }
  WriteText(Root() / leftover / "MOUNTED" / "THEIRS.TXT", "theirs");
  installer::RemoveStalePrivateDirectories();
  EXPECT_TRUE(fs::exists(Root() / leftover / "MOUNTED" / "THEIRS.TXT"));
  EXPECT_FALSE(fs::exists(Root() / leftover / "QIBWORK.TAG"));
  ::umount(point.c_str());
}

}  // namespace
