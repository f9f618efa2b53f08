// Archives that are links, FIFOs, 0-byte files or other users' files, met by the quib tool and
// by quib install: a link is written through and stays a link, a FIFO is refused at once, a
// 0-byte file counts as absent, and every rewrite keeps the owner, group and mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::ShellQuote;

// Ids that belong to nobody on a test machine.
constexpr uid_t kOtherUser = 54321;
constexpr gid_t kOtherGroup = 54322;

class OddFiles : public e2e::E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WriteText(Root() / "A.PAS", "program a;\r\n");
    WriteText(Root() / "B.PAS", "program b;\r\n");
  }

  struct stat Stat(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
  }

  // The names of a directory's entries, sorted.
  std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(OddFiles, ALinkToAnArchiveIsWrittenThroughAndStaysALink) {
  fs::create_directories(Root() / "REAL");
  ASSERT_EQ(Quib("add REAL/T.QIB A.PAS"), 0);
  fs::create_symlink("REAL/T.QIB", Root() / "LINK.QIB");
  const std::vector<std::string> changes[] = {
      {"add", "LINK.QIB", "B.PAS"}, {"title", "LINK.QIB", "NEW"}, {"delete", "LINK.QIB", "A.PAS"}};
  for (const std::vector<std::string>& args : changes) {
    std::string cmd;
    for (const std::string& a : args)
      cmd += ShellQuote(a) + " ";
    EXPECT_EQ(Quib(cmd), 0) << cmd;
    EXPECT_TRUE(fs::is_symlink(Root() / "LINK.QIB")) << cmd;
    EXPECT_EQ(fs::read_symlink(Root() / "LINK.QIB"), "REAL/T.QIB") << cmd;
    // The new file was made beside the file the link leads to, and nothing is left there.
    EXPECT_EQ(Names(Root() / "REAL"), std::vector<std::string>{"T.QIB"}) << cmd;
  }
  std::string out;
  EXPECT_EQ(Quib("list REAL/T.QIB", &out), 0);
  EXPECT_NE(out.find("B.PAS"), std::string::npos);
  EXPECT_EQ(out.find("A.PAS"), std::string::npos);
  EXPECT_NE(out.find("Title: NEW"), std::string::npos);
}

TEST_F(OddFiles, AZeroByteArchiveCountsAsAbsentAndAFifoIsRefusedAtOnce) {
  WriteText(Root() / "NEW.QIB", "");
  EXPECT_EQ(Quib("add NEW.QIB A.PAS"), 0);
  EXPECT_EQ(Quib("test NEW.QIB"), 0);
  ASSERT_EQ(::mkfifo((Root() / "F.QIB").c_str(), 0644), 0);
  for (const char* cmd : {"list F.QIB", "test F.QIB", "extract -p F.QIB", "add F.QIB A.PAS",
                          "title F.QIB", "delete F.QIB A.PAS"}) {
    std::string out, err;
    EXPECT_EQ(Quib(cmd, out, err), 1) << cmd;  // at once: a wait would fail the test on time
    EXPECT_EQ(err, "quib: F.QIB: not a regular file\n") << cmd;
  }
}

TEST_F(OddFiles, RewritesKeepTheOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  ASSERT_EQ(Quib("add T.QIB A.PAS"), 0);
  fs::create_directories(Root() / "COLL");
  ASSERT_EQ(Quib("packet " + ShellQuote(GenerateManifest("m", 6, "P").string()) + " P.QIB"), 0);
  ASSERT_EQ(Quib("install P.QIB COLL"), 0);
  std::vector<fs::path> files = {Root() / "T.QIB"};
  for (const auto& e : fs::directory_iterator(Root() / "COLL"))
    files.push_back(e.path());
  for (const fs::path& f : files) {
    ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  }
  EXPECT_EQ(Quib("add T.QIB B.PAS"), 0);
  EXPECT_EQ(Quib("delete T.QIB A.PAS"), 0);
  ASSERT_EQ(Quib("packet " + ShellQuote(GenerateManifest("m2", 12, "P2").string()) + " P2.QIB"), 0);
  EXPECT_EQ(Quib("install P2.QIB COLL"), 0);
  for (const fs::path& f : files) {
    const struct stat st = Stat(f);
    EXPECT_EQ(st.st_uid, kOtherUser) << f;
    EXPECT_EQ(st.st_gid, kOtherGroup) << f;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << f;
  }
}

TEST_F(OddFiles, QuibInstallNamesTheTopicFilesItSkipsAndGoesOn) {
  fs::create_directories(Root() / "COLL");
  fs::create_directories(Root() / "ELSEWHERE");
  fs::create_symlink(Root() / "ELSEWHERE" / "DOS.QIB", Root() / "COLL" / "DOS.QIB");
  ASSERT_EQ(::mkfifo((Root() / "COLL" / "CRT.QIB").c_str(), 0644), 0);
  WriteText(Root() / "COLL" / "DIRS.QIB", "");
  // Generated snippets 1 to 5 go to CRT.QIB, DIRS.QIB, FILES.QIB, MATH.QIB and DOS.QIB.
  ASSERT_EQ(Quib("packet " + ShellQuote(GenerateManifest("m", 5, "P").string()) + " P.QIB"), 0);
  std::string out, err;
  EXPECT_EQ(Quib("install P.QIB COLL", out, err), 0);
  EXPECT_EQ(out, "added 3, already present 0, removed 0, skipped 2\n");
  EXPECT_EQ(err,
            "quib: P.QIB: G0001.PAS skipped: C:\\COLL\\CRT.QIB is not a regular file\n"
            "quib: P.QIB: G0005.PAS skipped: C:\\COLL\\DOS.QIB is a symbolic link\n");
  EXPECT_TRUE(fs::is_symlink(Root() / "COLL" / "DOS.QIB"));
  EXPECT_FALSE(fs::exists(Root() / "ELSEWHERE" / "DOS.QIB"));
  EXPECT_EQ(Quib("test COLL/DIRS.QIB"), 0);
}

}  // namespace
