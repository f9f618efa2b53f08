// quib runs ended from outside at awkward moments: what they leave is cleared by the next run,
// and no archive or topic file is ever left half made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"

namespace {

namespace fs = std::filesystem;

class InterruptedRun : public e2e::E2E {
 protected:
  // The wait status of a started run.
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // Waits up to 20 s for a file or directory matching `pred` among Root()'s entries (and
  // those of its directories one level down).
  bool WaitForEntry(const std::function<bool(const fs::path&)>& pred) {
    for (int waited = 0; waited < 20000; waited += 2) {
      std::error_code ec;
      for (const auto& e : fs::recursive_directory_iterator(Root(), ec)) {
        if (pred(e.path())) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The private work directories (QIB*.TMP) in Root().
  std::vector<std::string> WorkDirectories() {
    std::vector<std::string> dirs;
    for (const auto& e : fs::directory_iterator(Root())) {
      const std::string name = e.path().filename().string();
      if (e.is_directory() && name.rfind("QIB", 0) == 0 && name.size() == 12) dirs.push_back(name);
    }
    return dirs;
  }

  // A manifest of one snippet of `megabytes` MB in Root()/BIG: text of words in no order, so
  // that packing it takes seconds.
  fs::path BigManifest(int megabytes) {
    const fs::path dir = Root() / "BIG";
    fs::create_directories(dir);
    std::string text;
    text.reserve(size_t(megabytes) << 20);
    uint32_t seed = 1997;
    while (text.size() < (size_t(megabytes) << 20)) {
      seed = seed * 1103515245u + 12345u;
      text += std::to_string(seed >> 8) + ((seed & 0xF0) == 0 ? ";\r\n" : " ");
    }
    WriteText(dir / "BIG.PAS", text);
    WriteText(dir / "m",
              "title: T\n\nfile: BIG.PAS\ntopic: DOS.QIB\nsubject: big\ndate: 1997-11-01\n");
    return dir / "m";
  }
};

TEST_F(InterruptedRun, AKilledPacketsWorkDirectoryIsClearedByTheNextPacket) {
  const fs::path manifest = BigManifest(24);
  const pid_t pid = StartQuib({"packet", manifest.string(), "OUT.QIB"});
  // Killed while it packs: the packet's new file is there.
  const bool packing = WaitForEntry(
      [](const fs::path& p) { return p.filename() == "PACKET.)2(" && fs::file_size(p) > 0; });
  ::kill(pid, SIGKILL);
  Wait(pid);
  ASSERT_TRUE(packing);
  ASSERT_EQ(WorkDirectories().size(), 1u);
  EXPECT_FALSE(fs::exists(Root() / "OUT.QIB"));

  const fs::path small = GenerateManifest("small", 3, "SMALL");
  EXPECT_EQ(Quib("packet " + e2e::ShellQuote(small.string()) + " OUT.QIB"), 0);
  EXPECT_TRUE(WorkDirectories().empty());
  EXPECT_EQ(Quib("test OUT.QIB"), 0);
}

// A break (Ctrl-C, SIGTERM, SIGHUP) while one large file is packed ends the program through its
// exit steps (the rewrite's new file and the packet's work directory go, the archive stays),
// then by the signal.
TEST_F(InterruptedRun, ABreakDuringALongPackEndsThroughTheExitSteps) {
  const fs::path manifest = BigManifest(48);
  WriteText(Root() / "A.PAS", "program a;\r\n");
  ASSERT_EQ(Quib("add T.QIB A.PAS"), 0);
  const std::vector<uint8_t> before = ReadBytes(Root() / "T.QIB");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    pid_t pid = StartQuib({"add", "T.QIB", "BIG/BIG.PAS"});
    bool packing = WaitForEntry([](const fs::path& p) {
      std::error_code ec;
      return p.filename() == "T.)2(" && fs::file_size(p, ec) > 4096;
    });
    ::kill(pid, sig);
    int status = Wait(pid);
    ASSERT_TRUE(packing);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(fs::exists(Root() / "T.)2("));
    EXPECT_EQ(ReadBytes(Root() / "T.QIB"), before);

    pid = StartQuib({"packet", manifest.string(), "OUT.QIB"});
    packing = WaitForEntry([](const fs::path& p) {
      std::error_code ec;
      return p.filename() == "PACKET.)2(" && fs::file_size(p, ec) > 4096;
    });
    ::kill(pid, sig);
    status = Wait(pid);
    ASSERT_TRUE(packing);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(WorkDirectories().empty());
    EXPECT_FALSE(fs::exists(Root() / "OUT.QIB"));
  }
}

// quib install into an empty collection killed at one instant after another: no topic file is
// ever left at 0 bytes or half made, and a last run finishes the work with every snippet once.
TEST_F(InterruptedRun, AnInstallKilledAtAnyInstantLeavesNoEmptyOrHalfMadeTopicFile) {
  const fs::path manifest = GenerateManifest("m", 150, "P");
  ASSERT_EQ(Quib("packet " + e2e::ShellQuote(manifest.string()) + " P.QIB"), 0);
  fs::create_directories(Root() / "COLL");
  for (int delayUs = 0; delayUs <= 60000; delayUs += 2500) {
    SCOPED_TRACE(delayUs);
    const pid_t pid = StartQuib({"install", "-q", "P.QIB", "COLL"});
    ::usleep(static_cast<useconds_t>(delayUs));
    ::kill(pid, SIGKILL);
    Wait(pid);
    for (const auto& topic : fs::directory_iterator(Root() / "COLL")) {
      const std::string name = topic.path().filename().string();
      if (name.find(")2(") != std::string::npos) continue;  // what the next run clears away
      EXPECT_GT(fs::file_size(topic.path()), 0u) << name;
      EXPECT_EQ(Quib("test COLL/" + name), 0) << name;
    }
  }
  ASSERT_EQ(Quib("install -q P.QIB COLL"), 0);
  std::string out;
  ASSERT_EQ(Quib("install P.QIB COLL", &out), 0);
  EXPECT_EQ(out, "added 0, already present 150, removed 0\n");
  for (const auto& topic : fs::directory_iterator(Root() / "COLL"))
    EXPECT_EQ(topic.path().extension(), ".QIB") << topic.path();
}

}  // namespace
