// Two writers started together on one archive or one collection, again and again: afterwards
// every archive passes quib test, no snippet is lost or doubled, and a run that was refused
// says so with a non-zero status and changed nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::ShellQuote;

class ConcurrentWriters : public e2e::E2E {
 protected:
  struct Ending {
    int code = -1;
    std::string err;
  };

  // Runs the commands at once and waits for all of them.
  std::vector<Ending> Together(const std::vector<std::vector<std::string>>& commands) {
    std::vector<pid_t> pids;
    for (size_t i = 0; i < commands.size(); ++i)
      pids.push_back(StartQuib(commands[i], Ctl() / ("err" + std::to_string(i))));
    std::vector<Ending> endings;
    for (size_t i = 0; i < pids.size(); ++i) {
      int status = 0;
      ::waitpid(pids[i], &status, 0);
      Ending e;
      e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      const std::vector<uint8_t> err = ReadBytes(Ctl() / ("err" + std::to_string(i)));
      e.err.assign(err.begin(), err.end());
      endings.push_back(e);
    }
    return endings;
  }

  // The member names of an archive, as quib list shows them, and whether quib test passes.
  std::vector<std::string> Members(const std::string& archive, bool& sound) {
    sound = Quib("test " + ShellQuote(archive)) == 0;
    std::string out;
    Quib("list " + ShellQuote(archive), &out);
    std::vector<std::string> names;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line) && line.rfind("Title: ", 0) != 0)
      names.push_back(line.substr(0, line.find(' ')));
    return names;
  }

  // A text file of about `bytes` bytes, different for every seed.
  void WriteSnippet(const fs::path& p, size_t bytes, int seed) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
      text += "  writeln('" + std::to_string(seed) + " line " + std::to_string(i * 7 % 1009) +
              "');\r\n";
    WriteText(p, text);
  }
};

TEST_F(ConcurrentWriters, TwoAddsToOneArchiveBothLand) {
  // An archive of 150 members, and two large files to add to it at once.
  std::string files;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "M" + std::to_string(1000 + i) + ".PAS";
    WriteSnippet(Root() / "SRC" / name, 300, i);
    files += " SRC/" + name;
  }
  ASSERT_EQ(Quib("add BASE.QIB" + files), 0);
  WriteSnippet(Root() / "X.PAS", 1500000, 1);
  WriteSnippet(Root() / "Y.PAS", 1500000, 2);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::copy_file(Root() / "BASE.QIB", Root() / "T.QIB", fs::copy_options::overwrite_existing);
    const std::vector<Ending> endings =
        Together({{"add", "T.QIB", "X.PAS"}, {"add", "T.QIB", "Y.PAS"}});
    for (const Ending& e : endings)
      EXPECT_EQ(e.code, 0) << e.err;
    bool sound = false;
    const std::vector<std::string> names = Members("T.QIB", sound);
    EXPECT_TRUE(sound);
    EXPECT_EQ(names.size(), 152u);
    EXPECT_TRUE(std::count(names.begin(), names.end(), "X.PAS") == 1);
    EXPECT_TRUE(std::count(names.begin(), names.end(), "Y.PAS") == 1);
  }
  // Nothing of the rewrites is left beside the archive.
  for (const auto& e : fs::directory_iterator(Root()))
    EXPECT_EQ(e.path().filename().string().find(")2("), std::string::npos) << e.path();
}

TEST_F(ConcurrentWriters, AnAddAndADeleteAtOnceBothLand) {
  WriteSnippet(Root() / "A.PAS", 400000, 1);
  WriteSnippet(Root() / "B.PAS", 400000, 2);
  WriteSnippet(Root() / "C.PAS", 1500000, 3);
  ASSERT_EQ(Quib("add BASE.QIB A.PAS B.PAS"), 0);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::copy_file(Root() / "BASE.QIB", Root() / "T.QIB", fs::copy_options::overwrite_existing);
    for (const Ending& e : Together({{"add", "T.QIB", "C.PAS"}, {"delete", "T.QIB", "A.PAS"}}))
      EXPECT_EQ(e.code, 0) << e.err;
    bool sound = false;
    EXPECT_EQ(Members("T.QIB", sound), (std::vector<std::string>{"B.PAS", "C.PAS"}));
    EXPECT_TRUE(sound);
  }
}

// Two installs into one collection started together never both proceed: one may be refused at
// once (and changed nothing), and running it again then finishes the work.  Disjoint packets
// and the same packet twice end with every snippet exactly once.
TEST_F(ConcurrentWriters, TwoInstallsIntoOneCollectionNeverBothProceed) {
  GenerateManifest("all", 80, "ALL");
  auto packetOf = [this](const std::string& name, int from, int to) {
    std::string manifest = "title: " + name + "\n\n";
    static const char* kTopics[] = {"DOS.QIB", "CRT.QIB", "DIRS.QIB", "FILES.QIB", "MATH.QIB"};
    for (int i = from; i <= to; ++i) {
      char file[16];
      std::snprintf(file, sizeof file, "G%04d.PAS", i);
      manifest += std::string("file: ") + file + "\ntopic: " + kTopics[i % 5] + "\nsubject: s" +
                  std::to_string(i) + "\ndate: 1997-11-01\n\n";
    }
    WriteText(Root() / "GEN" / (name + ".manifest"), manifest);
    ASSERT_EQ(Quib("packet GEN/" + name + ".manifest " + name + ".QIB"), 0);
  };
  packetOf("P1", 1, 40);
  packetOf("P2", 41, 80);
  struct Pair {
    const char* first;
    const char* second;
    size_t snippets;
  } pairs[] = {{"P1.QIB", "P2.QIB", 80}, {"P1.QIB", "P1.QIB", 40}};
  for (const Pair& pair : pairs) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(pair.first) + " and " + pair.second + ", round " +
                   std::to_string(round));
      fs::remove_all(Root() / "COLL");
      fs::create_directories(Root() / "COLL");
      const std::vector<Ending> endings =
          Together({{"install", "-q", pair.first, "COLL"}, {"install", "-q", pair.second, "COLL"}});
      for (size_t i = 0; i < endings.size(); ++i) {
        if (endings[i].code == 0) continue;
        EXPECT_EQ(endings[i].code, 1);
        // "(process N)" follows while the holder still runs.
        EXPECT_EQ(endings[i].err.rfind("quib: COLL: another update is running on C:\\COLL", 0), 0u)
            << endings[i].err;
        // The refused run, again: it finishes the work.
        EXPECT_EQ(Quib(std::string("install -q ") + (i == 0 ? pair.first : pair.second) + " COLL"),
                  0);
      }
      size_t snippets = 0;
      for (const auto& topic : fs::directory_iterator(Root() / "COLL")) {
        bool sound = false;
        snippets += Members("COLL/" + topic.path().filename().string(), sound).size();
        EXPECT_TRUE(sound) << topic.path();
      }
      EXPECT_EQ(snippets, pair.snippets);
    }
  }
}

// An installer started where another update holds the directory (another installer copying
// its packet there) says so and leaves the data file of the other run alone.
TEST_F(ConcurrentWriters, ASecondInstallerInOneDirectoryIsRefused) {
  if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  DemoInstaller();
  WriteText(Root() / "QUIB9711.DDD", "the other installer's packet");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    // Holds the directory's lock as a running installer does.
    const int dir = ::open(Root().c_str(), O_RDONLY | O_DIRECTORY);
    char c = dir >= 0 && ::flock(dir, LOCK_EX) == 0 ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    e2e::Pane pane(InstallerCommand(Root() / "INSTALL"));
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(
        "ERROR : another update is running in C:\\ (process " + std::to_string(holder) + ") !!",
        seen))
        << seen;
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "1");
  }
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]})
    ::close(fd);
  const std::vector<uint8_t> left = ReadBytes(Root() / "QUIB9711.DDD");
  EXPECT_EQ(std::string(left.begin(), left.end()), "the other installer's packet");
  EXPECT_TRUE(fs::is_empty(Root() / "QUIB"));
}

// quib add waits while another writer holds the archive's directory, says so once, and then
// does its work.
TEST_F(ConcurrentWriters, AnAddWaitsForTheWriterBeforeItAndSaysSo) {
  WriteSnippet(Root() / "A.PAS", 1000, 1);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int dir = ::open(Root().c_str(), O_RDONLY | O_DIRECTORY);
    char c = dir >= 0 && ::flock(dir, LOCK_EX) == 0 ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::usleep(700000);  // the other writer's work
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const std::vector<Ending> endings = Together({{"add", "T.QIB", "A.PAS"}});
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(endings.size(), 1u);
  EXPECT_EQ(endings[0].code, 0);
  EXPECT_EQ(endings[0].err,
            "quib: waiting for process " + std::to_string(holder) + ", which is changing C:\\\n");
  bool sound = false;
  EXPECT_EQ(Members("T.QIB", sound), std::vector<std::string>{"A.PAS"});
  EXPECT_TRUE(sound);
}

}  // namespace
