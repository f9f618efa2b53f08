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

  // A manifest of one snippet of `megabytes` MB (it takes seconds to pack) in Root()/BIG.
  fs::path BigManifest(int megabytes) {
    const fs::path dir = Root() / "BIG";
    fs::create_directories(dir);
    std::string text;
    for (int i = 0; i < megabytes * 16384; ++i)
      text += "  writeln('" + std::to_string(i % 7919 * 13) + " a line of a large snippet');\r\n";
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

}  // namespace
