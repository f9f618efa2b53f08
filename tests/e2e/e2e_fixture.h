// End-to-end tests of the real programs: `quib` on real files, and installers made with
// `quib installer` run in a real terminal (a tmux server of the test's own, 80 x 25), with keys
// typed at the prompt and the screen read back.  Drive C: is a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/archive_helpers.h"
#include "tests/common/shell.h"
#include "tests/installer/installer_fixture.h"

namespace e2e {

namespace fs = std::filesystem;

using quibtest::ShellQuote;

// Runs a shell command; its standard output (and standard error when asked) in `out`.
inline int Run(const std::string& cmd, std::string* out = nullptr, bool withStderr = false) {
  std::string text;
  const int rc = quibtest::RunShell(cmd + (withStderr ? " 2>&1" : " 2>/dev/null"), text);
  if (out != nullptr) *out = text;
  return rc;
}

inline bool HaveTmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// One tmux server of its own running one shell command in an 80 x 25 pane.
class Pane {
 public:
  explicit Pane(const std::string& command) {
    static int counter = 0;
    socket_ = "quib-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // The pane stays open after the command, so that the last screen can be read.
    Tmux("new-session -d -x 80 -y 25 -s t " +
         ShellQuote("sh -c " + ShellQuote(command + "; sleep 600")));
    socketPath_ = Tmux("display-message -p '#{socket_path}'");
    while (!socketPath_.empty() && (socketPath_.back() == '\n' || socketPath_.back() == '\r'))
      socketPath_.pop_back();
  }
  // The server leaves its socket file behind: removed too, so that a run leaves nothing.
  ~Pane() {
    Tmux("kill-server");
    if (socketPath_.empty() || socketPath_.find(socket_) == std::string::npos) return;
    std::error_code ec;
    if (fs::is_socket(socketPath_, ec)) fs::remove(socketPath_, ec);
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  std::string Tmux(const std::string& args) {
    std::string out;
    Run("tmux -L " + socket_ + " -f /dev/null " + args, &out, true);
    return out;
  }
  std::string Screen() { return Tmux("capture-pane -p -t t"); }
  // Row 1..25 of the pane.
  std::string Row(const std::string& screen, int row) {
    std::istringstream in(screen);
    std::string line;
    for (int i = 1; std::getline(in, line); ++i)
      if (i == row) return line;
    return {};
  }
  void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }

  // The process id of the program `name` started by the pane's shell (or by a shell that one
  // runs, as dash does for a lone command that bash would exec), waiting up to `ms` for it to
  // run; -1 when it does not.
  pid_t Program(const std::string& name, int ms = 15000) {
    const pid_t shell = std::atoi(Tmux("display-message -p -t t '#{pane_pid}'").c_str());
    for (int waited = 0; waited < ms; waited += 10) {
      std::vector<pid_t> family = {shell};
      for (size_t i = 0; i < family.size(); ++i) {
        const std::string proc = "/proc/" + std::to_string(family[i]);
        if (i > 0 && FileText(proc + "/comm") == name + "\n") return family[i];
        std::istringstream children(
            FileText(proc + "/task/" + std::to_string(family[i]) + "/children"));
        for (pid_t child; children >> child;)
          family.push_back(child);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Waits up to `ms` until the screen satisfies pred; `seen` holds the last screen read.
  bool WaitFor(const std::function<bool(const std::string&)>& pred, std::string& seen,
               int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 20) {
      seen = Screen();
      if (pred(seen)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitForText(const std::string& text, std::string& seen, int ms = 30000) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, seen,
                   ms);
  }

 private:
  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string socket_;
  std::string socketPath_;  // the server's socket file
};

// Waits up to 30 s for a file to appear and returns its first line ("" when it does not).
inline std::string WaitForFile(const fs::path& p) {
  for (int i = 0; i < 1500; ++i) {
    std::ifstream in(p);
    std::string line;
    if (in && std::getline(in, line)) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// The fixture: drive C: is Root(); the installer's own files (scripts, exit code) live in a
// second temporary directory outside the drive.
class E2E : public installer_test::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    std::string tmpl = (fs::temp_directory_path() / "quib-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    ctl_ = fs::canonical(tmpl);
    fs::create_directories(Root() / "QUIB");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(ctl_, ec);
    TempDrive::TearDown();
  }

  const fs::path& Ctl() const { return ctl_; }
  std::string DriveMap() const { return "C=" + Root().string(); }

  // Runs the quib tool with drive C: mapped to Root().
  int Quib(const std::string& args, std::string* out = nullptr, bool withStderr = false) {
    return e2e::Run(QuibCommand(args), out, withStderr);
  }
  std::string QuibCommand(const std::string& args) const {
    return "cd " + ShellQuote(Root().string()) + " && env QUIB_DRIVES=" + ShellQuote(DriveMap()) +
           " " + ShellQuote(QUIB_BIN) + " " + args;
  }

  // Runs the quib tool as above, with its standard output and standard error kept apart.
  int Quib(const std::string& args, std::string& out, std::string& err) {
    const fs::path errFile = ctl_ / "stderr";
    const int rc =
        e2e::Run("{ " + QuibCommand(args) + " 2>" + ShellQuote(errFile.string()) + "; }", &out);
    std::ifstream in(errFile, std::ios::binary);
    err.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(errFile);
    return rc;
  }

  // Starts quib in Root() with drive C: mapped to it, its standard output thrown away and its
  // standard error into `errFile`; returns its process id (for waitpid or kill).
  pid_t StartQuib(const std::vector<std::string>& args, const fs::path& errFile = "/dev/null") {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(Root().c_str()) != 0) ::_exit(127);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(errFile.c_str(), "w", stderr)) {
        ::_exit(127);
      }
      ::setenv("QUIB_DRIVES", DriveMap().c_str(), 1);
      std::vector<std::string> words = {QUIB_BIN};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& w : words)
        argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(QUIB_BIN, argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Writes the snippets and the manifest of a generated packet into Root()/GEN.
  fs::path GenerateManifest(const std::string& name, int members, const std::string& title) {
    static const char* kTopics[] = {"DOS.QIB", "CRT.QIB", "DIRS.QIB", "FILES.QIB", "MATH.QIB"};
    const fs::path dir = Root() / "GEN";
    fs::create_directories(dir);
    std::ostringstream manifest;
    manifest << "title: " << title << "\n\n";
    for (int i = 1; i <= members; ++i) {
      char file[16];
      std::snprintf(file, sizeof file, "G%04d.PAS", i);
      std::string text = "program g" + std::to_string(i) + ";\r\n";
      for (int line = 0; line < 30; ++line)
        text += "  writeln('line " + std::to_string(line) + " of snippet " + std::to_string(i) +
                "');\r\n";
      WriteText(dir / file, text);
      manifest << "file: " << file << "\ntopic: " << kTopics[i % 5]
               << "\nsubject: Generated snippet " << i << "\ndate: 1997-11-01 10:00:00\n\n";
    }
    const fs::path path = dir / name;
    WriteText(path, manifest.str());
    return path;
  }

  // Builds a packet from a manifest and the installer carrying it (host paths).
  void MakeInstaller(const fs::path& manifest, const fs::path& packet, const fs::path& out) {
    ASSERT_EQ(Quib("packet " + ShellQuote(manifest.string()) + " " + ShellQuote(packet.string())),
              0);
    ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " " +
                   ShellQuote(packet.string()) + " " + ShellQuote(out.string())),
              0);
  }

  // An installer carrying a packet that `quib installer` refuses (damaged, without members):
  // the program image with the packet's bytes appended, made by hand.
  void AppendPacketByHand(const fs::path& packet, const fs::path& out) {
    std::vector<uint8_t> bytes = ReadBytes(QUIBINST_BIN);
    const std::vector<uint8_t> data = ReadBytes(packet);
    bytes.insert(bytes.end(), data.begin(), data.end());
    WriteBytes(out, bytes);
    fs::permissions(out, fs::perms::owner_all, fs::perm_options::add);
  }

  // Installers started from now on play their animations and pauses at their real pace;
  // otherwise they run with QUIB_NO_DELAY=1, as only the test of an animation needs to wait.
  void KeepDelays() { keepDelays_ = true; }
  // The environment every installer of the tests starts with.
  std::string InstallerEnv() const {
    return std::string("LANG=C.UTF-8 QUIB_SOUND=off") + (keepDelays_ ? "" : " QUIB_NO_DELAY=1");
  }

  // The command that runs an installer in the pane: in Root() (C:\), with QUIB set, its exit
  // code written to Ctl()/rc.
  std::string InstallerCommand(const fs::path& program, const std::string& quib = "C:\\QUIB",
                               const std::string& extraEnv = "", const std::string& args = "") {
    fs::remove(ctl_ / "rc");
    return "cd " + ShellQuote(Root().string()) + " && env " + InstallerEnv() +
           " QUIB_DRIVES=" + ShellQuote(DriveMap()) + " QUIB=" + ShellQuote(quib) + " " + extraEnv +
           " " + ShellQuote(program.string()) + (args.empty() ? "" : " " + args) + "; echo $? > " +
           ShellQuote((ctl_ / "rc").string());
  }
  std::string ExitCode() { return WaitForFile(ctl_ / "rc"); }

  // The collection of the demo, installed into C:\QUIB (or another directory of C:\) with
  // `quib install`.
  void DemoCollection(const std::string& dir = "QUIB") {
    const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
    fs::create_directories(Root() / dir);
    ASSERT_EQ(Quib("packet " + ShellQuote((demo / "collection.manifest").string()) + " COLL.QIB"),
              0);
    ASSERT_EQ(Quib("install COLL.QIB " + dir), 0);
    fs::remove(Root() / "COLL.QIB");
  }
  // The demo's update packet and its installer C:\INSTALL.
  void DemoInstaller() {
    const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
    MakeInstaller(demo / "packet.manifest", Root() / "UPDATE.QIB", Root() / "INSTALL");
    fs::remove(Root() / "UPDATE.QIB");
  }

  // Every file of C:\QUIB (or another directory of C:\) with its bytes.
  std::map<std::string, std::vector<uint8_t>> Collection(const std::string& dir = "QUIB") {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(Root() / dir))
      files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
  }

 private:
  fs::path ctl_;
  bool keepDelays_ = false;
};

}  // namespace e2e
