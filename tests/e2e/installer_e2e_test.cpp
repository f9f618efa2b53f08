// The installer made by `quib installer`, run in a real terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/format.h"
#include "catalog/categories.h"
#include "e2e_fixture.h"
#include "publish/manifest.h"

namespace {

using e2e::Pane;
using e2e::ShellQuote;
using installer_test::List;
using installer_test::Listing;
namespace fs = std::filesystem;

const std::string kPrompt = " QUIB Files Path : ";
const std::string kShadeFill = "\u2592";  // the gauge's filled cells (B1h)
const std::string kGaugeRest = "\u2588";  // its remainder (DBh)

// A small file system of its own on a directory while it lives, when the machine lets us mount
// one.  It is detached lazily, so that a shell still inside it never keeps it mounted.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, int64_t bytes) : dir_(dir) {
    fs::create_directories(dir_);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

class Installer : public e2e::E2E {
 protected:
  // The command that runs a program in the pane with drive C: on `drive` (its current
  // directory), its exit code written to Ctl()/rc.
  std::string CommandOn(const fs::path& drive, const fs::path& program,
                        const std::string& extraEnv = "") {
    fs::remove(Ctl() / "rc");
    return "cd " + ShellQuote(drive.string()) + " && env " + InstallerEnv() +
           " QUIB_DRIVES=" + ShellQuote("C=" + drive.string()) + " " + extraEnv + " " +
           ShellQuote(program.string()) + "; echo $? > " + ShellQuote((Ctl() / "rc").string());
  }

  void SetUp() override {
    E2E::SetUp();
    if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  // Waits for the prompt with the proposed path.
  std::string AtPrompt(Pane& pane, const std::string& proposed = "C:\\QUIB\\") {
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(kPrompt + proposed, seen)) << seen;
    return seen;
  }

  // Waits for a fatal message box with the text, closes it with a key and expects exit code 1.
  void ExpectFatalMessage(Pane& pane, const std::string& text) {
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(text, seen)) << seen;
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "1");
  }

  // Runs C:\INSTALL (a packet of generated snippets) into C:\QUIB and types Esc as soon as the
  // gauge has begun to fill, while the installer is stopped, so that the key is there at its
  // next member boundary; checks the progress window seen then.  `added` is the number of
  // members installed.
  void RunWithEscDuringThePass(size_t& added) {
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    AtPrompt(pane);
    const pid_t pid = pane.Program("INSTALL");
    ASSERT_GT(pid, 0);
    pane.Keys("Enter");
    std::string seen;
    ASSERT_TRUE(pane.WaitFor(
        [&](const std::string& s) {
          return s.find(" Update QUIB : QUIB9711 ") != std::string::npos &&
                 pane.Row(s, 17).find(kShadeFill) != std::string::npos;
        },
        seen))
        << seen;
    ::kill(pid, SIGSTOP);
    pane.Keys("Escape");
    ::kill(pid, SIGCONT);
    EXPECT_NE(pane.Row(seen, 15).find(" Update QUIB : QUIB9711 "), std::string::npos) << seen;
    EXPECT_NE(pane.Row(seen, 16).find("Time : 00:0"), std::string::npos) << seen;
    EXPECT_NE(pane.Row(seen, 16).find(" Generated snippet "), std::string::npos) << seen;
    EXPECT_NE(pane.Row(seen, 17).find(kGaugeRest), std::string::npos) << seen;
    const std::string scale = pane.Row(seen, 18);
    EXPECT_NE(scale.find("0%...."), std::string::npos) << seen;
    EXPECT_NE(scale.find("....50%...."), std::string::npos) << seen;
    EXPECT_NE(scale.find("....100%"), std::string::npos) << seen;
    EXPECT_NE(pane.Row(seen, 22).find("QUIB Path : C:\\QUIB\\"), std::string::npos) << seen;
    EXPECT_EQ(ExitCode(), "0");
    EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));
    added = 0;
    for (const char* topic : {"DOS.QIB", "CRT.QIB", "DIRS.QIB", "FILES.QIB", "MATH.QIB"}) {
      Listing l = List(std::string("C:\\QUIB\\") + topic);
      added += l.members.size();
    }
  }

  // The demo's expectations: members per topic file, and every packet snippet present.
  void ExpectDemoInstalled() {
    const std::map<std::string, size_t> members = {
        {"STRINGS.QIB", 5}, {"DOS.QIB", 4}, {"DIRS.QIB", 4},  {"MATH.QIB", 4}, {"DATETIME.QIB", 4},
        {"SORTING.QIB", 4}, {"CRT.QIB", 4}, {"FILES.QIB", 4}, {"CRC.QIB", 1}};
    std::map<std::string, Listing> topics;
    for (const auto& [name, count] : members) {
      Listing l = List("C:\\QUIB\\" + name);
      EXPECT_EQ(l.status, 0) << name;
      EXPECT_EQ(l.members.size(), count) << name;
      EXPECT_EQ(l.count, count) << name;
      EXPECT_EQ(l.title, catalog::CategoryTitle(name)) << name;
      for (const auto& h : l.members) {
        EXPECT_NE(h.SnippetKey(), 0x37FD6EB2u) << name;  // the obsolete ones are gone
        EXPECT_NE(h.SnippetKey(), 0x65882E33u) << name;
        EXPECT_EQ(h.Topic(), name);
      }
      topics[name] = l;
    }
    EXPECT_EQ(topics["CRC.QIB"].names(), std::vector<std::string>{"0001.PAS"});
    EXPECT_EQ(topics["DOS.QIB"].names(),
              (std::vector<std::string>{"0002.PAS", "0003.PAS", "0004.PAS", "0005.PAS"}));
    // Every snippet of the packet is in its topic file, under its key, with its fields.
    publish::Manifest packet;
    std::vector<publish::ManifestMessage> messages;
    const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
    std::ifstream in(demo / "packet.manifest", std::ios::binary);
    ASSERT_TRUE(publish::ParseManifest(std::string(std::istreambuf_iterator<char>(in), {}),
                                       demo.string(), packet, messages));
    for (const publish::ManifestRecord& r : packet.records) {
      const auto& list = topics[r.topic].members;
      auto it = std::find_if(list.begin(), list.end(), [&](const archive::MemberHeader& h) {
        return h.SnippetKey() == r.key;
      });
      ASSERT_NE(it, list.end()) << r.file;
      EXPECT_EQ(it->Subject(), r.subject);
      EXPECT_EQ(it->Date(), r.dosDate);
      EXPECT_EQ(it->Time(), r.dosTime);
    }
  }
};

TEST_F(Installer, HelpScreenPromptAndInstallThenASecondRunAddsNothing) {
  DemoCollection();
  DemoInstaller();
  const auto before = Collection();
  {
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    const std::string screen = AtPrompt(pane);
    EXPECT_NE(pane.Row(screen, 1).find(" QUIB Disk Update Program "), std::string::npos) << screen;
    EXPECT_NE(pane.Row(screen, 4).find(
                  "This program will install the new QUIB snippets for November, 1997. You"),
              std::string::npos)
        << screen;
    EXPECT_NE(pane.Row(screen, 5).find("will need to tell the program where to find your "
                                       "current QUIB files."),
              std::string::npos);
    EXPECT_NE(pane.Row(screen, 10)
                  .find("MUST be QUIB verison 3.x  files.  If not,  you will "
                        "have to  convert the"),
              std::string::npos);
    EXPECT_NE(pane.Row(screen, 12)
                  .find("NEWFOR.3xx files and all documentation files when "
                        "finished."),
              std::string::npos);
    EXPECT_NE(pane.Row(screen, 14).find(" Update QUIB "), std::string::npos) << screen;
    EXPECT_EQ(screen.find(".. Finding QUIB path"), std::string::npos);  // the notice is gone
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
  }
  EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));
  ExpectDemoInstalled();
  const auto once = Collection();
  EXPECT_NE(once, before);

  // The same packet through `quib install` gives the same files, byte for byte.
  DemoCollection("SAME");
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  ASSERT_EQ(Quib("install UPDATE.QIB SAME"), 0);
  EXPECT_EQ(Collection("SAME"), once);
  fs::remove_all(Root() / "SAME");
  fs::remove(Root() / "UPDATE.QIB");

  {
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    AtPrompt(pane);
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
  }
  EXPECT_EQ(Collection(), once);
  EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));
}

TEST_F(Installer, ConfirmationLineProgressWindowGaugeAndEscDuringThePass) {
  // Enough members that the pass is still under way when Esc arrives.
  const int kMembers = 6000;
  MakeInstaller(GenerateManifest("big.manifest", kMembers, "BIG PACKET"), Root() / "BIG.QIB",
                Root() / "INSTALL");
  fs::remove_all(Root() / "GEN");
  fs::remove(Root() / "BIG.QIB");
  // On a busy machine the pass can reach its end before the installer is stopped all the
  // same: the run is then made again, a few times at most.
  size_t added = kMembers;
  for (int run = 1; run <= 5 && added == size_t(kMembers); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fs::remove_all(Root() / "QUIB");
    fs::create_directories(Root() / "QUIB");
    RunWithEscDuringThePass(added);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(added, 0u);
  EXPECT_LT(added, size_t(kMembers));
}

TEST_F(Installer, LeavingThePromptWithoutAUsablePathTouchesNothing) {
  DemoCollection();
  DemoInstaller();
  const auto before = Collection();
  const struct {
    const char* typed;  // tmux keys typed at the prompt
    const char* shown;  // the field afterwards ("" = not looked at)
    const char* last;   // the key that ends the prompt
  } cases[] = {
      {"", "", "Escape"},
      {"", "", "Down"},
      {"-l 'c:\\nowhere'", "C:\\NOWHERE ", "Enter"},  // typed in upper case, no message
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + c.last);
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    AtPrompt(pane);
    if (*c.typed != '\0') pane.Keys(c.typed);
    if (*c.shown != '\0') {
      std::string seen;
      EXPECT_TRUE(pane.WaitForText(kPrompt + c.shown, seen)) << seen;
    }
    pane.Keys(c.last);
    EXPECT_EQ(ExitCode(), "0");
    EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));
    EXPECT_EQ(Collection(), before);
  }
}

TEST_F(Installer, ATypedFilePathInstallsIntoItsDirectory) {
  DemoCollection();
  DemoInstaller();
  Pane pane(InstallerCommand(Root() / "INSTALL", "C:\\ELSEWHERE"));
  std::string seen;
  // QUIB names no directory: the probe finds the first directory holding *.QIB files.
  AtPrompt(pane);
  pane.Keys("-l " + ShellQuote("c:\\quib\\dirs.qib"));
  pane.Keys("Enter");
  EXPECT_EQ(ExitCode(), "0");
  ExpectDemoInstalled();
}

TEST_F(Installer, WithoutAnAppendedPacketTheFallbackPacketIsUsedAndKept) {
  DemoCollection();
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  fs::create_directories(Root() / "BIN");
  fs::copy_file(QUIBINST_BIN, Root() / "BIN" / "QUIBINST");
  const auto collection = Collection();
  {
    Pane pane(InstallerCommand(Root() / "BIN" / "QUIBINST"));
    ExpectFatalMessage(pane, "ERROR : \\QUIB\\FILES\\GREPQUIB.QIB file not found !!");
  }
  EXPECT_EQ(Collection(), collection);

  // At the fixed path on the current drive.
  fs::create_directories(Root() / "QUIB" / "FILES");
  fs::copy_file(Root() / "UPDATE.QIB", Root() / "QUIB" / "FILES" / "GREPQUIB.QIB");
  {
    Pane pane(InstallerCommand(Root() / "BIN" / "QUIBINST"));
    AtPrompt(pane);
    pane.Keys("Escape");
    EXPECT_EQ(ExitCode(), "0");
  }
  EXPECT_TRUE(fs::exists(Root() / "QUIB" / "FILES" / "GREPQUIB.QIB"));
  fs::remove_all(Root() / "QUIB" / "FILES");

  // Beside the program: found there, installed from and kept.
  fs::rename(Root() / "UPDATE.QIB", Root() / "BIN" / "GREPQUIB.QIB");
  {
    Pane pane(InstallerCommand(Root() / "BIN" / "QUIBINST"));
    AtPrompt(pane);
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
  }
  ExpectDemoInstalled();
  EXPECT_TRUE(fs::exists(Root() / "BIN" / "GREPQUIB.QIB"));
  EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));
}

TEST_F(Installer, PacketWithoutMembers) {
  std::vector<uint8_t> empty = {0};
  archive::Trailer t = archive::DefaultTrailer();
  t.SetTitle("EMPTY");
  empty.insert(empty.end(), t.bytes.begin(), t.bytes.end());
  WriteBytes(Root() / "EMPTY.QIB", empty);
  ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " EMPTY.QIB INSTALL"), 1);
  AppendPacketByHand(Root() / "EMPTY.QIB", Root() / "INSTALL");
  Pane pane(InstallerCommand(Root() / "INSTALL"));
  ExpectFatalMessage(pane, "ERROR : BAD QUIB file format");
  EXPECT_EQ(ReadBytes(Root() / "QUIB9711.DDD"), empty);  // the data file stays
}

TEST_F(Installer, DamagedPackets) {
  DemoCollection();
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  const auto packet = ReadBytes(Root() / "UPDATE.QIB");

  // A damaged header: the packet's directory cannot be read.
  auto header = packet;
  header[30] ^= 0xFF;
  WriteBytes(Root() / "BAD1.QIB", header);
  ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " BAD1.QIB INSTALL"), 1);
  AppendPacketByHand(Root() / "BAD1.QIB", Root() / "INSTALL");
  {
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    ExpectFatalMessage(pane, "ERROR : BAD QUIB file format");
  }
  // Damaged data in the first member: found when it is unpacked.
  auto data = packet;
  const size_t dataStart = size_t(data[0]) + 2;
  data[dataStart + 20] ^= 0x5A;
  WriteBytes(Root() / "BAD2.QIB", data);
  ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " BAD2.QIB INSTALL"), 0);
  {
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    AtPrompt(pane);
    pane.Keys("Enter");
    ExpectFatalMessage(pane, "ERROR : QUIB file.");
  }
  // The obsolete snippets went before the pass; nothing was added.
  EXPECT_TRUE(fs::exists(Root() / "QUIB9711.DDD"));
  EXPECT_EQ(List("C:\\QUIB\\DOS.QIB").members.size(), 2u);
  EXPECT_EQ(List("C:\\QUIB\\STRINGS.QIB").members.size(), 3u);
}

TEST_F(Installer, NotEnoughFreeSpace) {
  MakeInstaller(GenerateManifest("mid.manifest", 150, "MID"), Root() / "MID.QIB",
                Ctl() / "INSTALL");
  const int64_t packetSize = int64_t(fs::file_size(Root() / "MID.QIB"));
  fs::remove_all(Root() / "GEN");
  fs::remove(Root() / "MID.QIB");
  const std::string message =
      "We Need AT LEAST " + std::to_string(2 * packetSize) + " bytes of FREE disk space";

  // Drive C: is a small file system of its own; the installer lies outside it.
  const SmallDisk small(Ctl() / "small", packetSize + 8192);
  if (!small.Mounted()) GTEST_SKIP() << "no small file system can be mounted here";
  {
    Pane pane(CommandOn(small.Dir(), Ctl() / "INSTALL"));
    ExpectFatalMessage(pane, message);
  }
  EXPECT_TRUE(fs::is_empty(small.Dir()));  // nothing was copied
  // The rule holds for a program whose path is longer than a DOS path too.
  const fs::path deep = Root() / std::string(40, 'D') / std::string(40, 'E') / "INSTALL";
  fs::create_directories(deep.parent_path());
  fs::copy_file(Ctl() / "INSTALL", deep);
  {
    Pane pane(CommandOn(small.Dir(), deep));
    ExpectFatalMessage(pane, message);
  }
  // Twice the packet (rounded up to whole pages by the file system) is enough.
  const SmallDisk fits(Ctl() / "fits", 2 * packetSize);
  ASSERT_TRUE(fits.Mounted());
  Pane pane(CommandOn(fits.Dir(), Ctl() / "INSTALL"));
  AtPrompt(pane, "C:\\");
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), "0");
}

TEST_F(Installer, APacketCopyThatFailsIsNeverInstalledFrom) {
  DemoCollection();
  DemoInstaller();
  const auto before = Collection();
  const std::string message = "ERROR : QUIB9711.DDD could not be written !!";
  // The data file cannot be created: a directory has its name.
  fs::create_directories(Root() / "QUIB9711.DDD");
  {
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    ExpectFatalMessage(pane, message);
  }
  fs::remove(Root() / "QUIB9711.DDD");
  EXPECT_EQ(Collection(), before);
}

TEST_F(Installer, ReadOnlyAndForeignTopicFilesAreLeftAlone) {
  DemoCollection();
  DemoInstaller();
  WriteText(Root() / "QUIB" / "CRT.QIB", "These are my notes, not an archive.\r\n");
  const bool root = ::geteuid() == 0;
  if (!root) ::chmod((Root() / "QUIB" / "DOS.QIB").c_str(), 0444);
  const auto before = Collection();
  Pane pane(InstallerCommand(Root() / "INSTALL"));
  AtPrompt(pane);
  pane.Keys("Enter");
  EXPECT_EQ(ExitCode(), "0");
  const auto after = Collection();
  EXPECT_EQ(after.at("CRT.QIB"), before.at("CRT.QIB"));
  if (!root) {
    EXPECT_EQ(after.at("DOS.QIB"), before.at("DOS.QIB"));
  } else {
    std::cout << "[ NOTE ] running as root: a read-only topic file is writable, not checked\n";
  }
  EXPECT_EQ(List("C:\\QUIB\\STRINGS.QIB").members.size(), 5u);
}

TEST_F(Installer, WithoutAUsableTerminalItSaysSoAndTouchesNothing) {
  DemoCollection();
  DemoInstaller();
  const auto before = Collection();
  const std::string env =
      "env QUIB_SOUND=off QUIB_DRIVES=" + ShellQuote(DriveMap()) + " QUIB=C:\\QUIB ";
  // No controlling terminal at all: a session of its own, standard input from /dev/null.
  std::string out;
  EXPECT_EQ(e2e::Run("cd " + ShellQuote(Root().string()) + " && setsid -w " + env +
                         "./INSTALL </dev/null",
                     &out, true),
            1);
  EXPECT_EQ(out, "quibinst: needs a terminal (80 x 25 or larger)\n");
  // An 80 x 25 terminal whose type cannot show the screen is told that its type stops it.
  const struct {
    const char* env;
    const char* message;
  } types[] = {
      {"TERM=dumb", "quibinst: TERM=dumb cannot draw the screen: set a type such as TERM=xterm"},
      {"TERM=", "quibinst: TERM is not set: the screen needs a type such as TERM=xterm"},
  };
  for (const auto& t : types) {
    Pane pane(InstallerCommand(Root() / "INSTALL", "C:\\QUIB", t.env));
    EXPECT_EQ(ExitCode(), "1");
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(t.message, seen)) << seen;
  }
  EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));
  EXPECT_EQ(Collection(), before);
}

}  // namespace
