// The install pass, snippet transfer and obsolete removal on real archives in a temporary
// drive, without the screen.
#include "installer/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "installer/packet.h"
#include "installer_fixture.h"
#include "platform/locks.h"
#include "tests/common/archive_bytes.h"
#include "tests/common/archive_helpers.h"
#include "tests/common/passthrough_fs.h"

namespace {

using installer_test::Contents;
using installer_test::List;
using installer_test::Listing;
using installer_test::MakeArchive;
using installer_test::Member;
using installer_test::TempDrive;
namespace fs = std::filesystem;

struct Recorder : installer::PassReporter {
  std::vector<uint16_t> fatals;
  std::vector<std::string> refusals, skips;
  std::vector<std::string> lines;
  int obsoleteNotices = 0;
  int timeLines = 0;
  int stopAfter = -1;  // StopRequested answers true once this many members were visited
  void ObsoleteNotice() override {
    ++obsoleteNotices;
    if (onObsoleteNotice) onObsoleteNotice();
  }
  std::function<void()> onObsoleteNotice;  // runs as the removal begins
  void MemberVisited(uint32_t counter, uint32_t total, const archive::DirEntry& e) override {
    if (onVisit) onVisit(counter);
    lines.push_back(std::to_string(counter) + "/" + std::to_string(total) + " " +
                    std::string(e.header.Topic()));
  }
  void TimeLine() override { ++timeLines; }
  bool StopRequested() override {
    return stopAfter >= 0 && static_cast<int>(lines.size()) >= stopAfter;
  }
  void Fatal(support::Status status) override { fatals.push_back(status); }
  void Refused(std::string_view message) override { refusals.emplace_back(message); }
  void MemberSkipped(const archive::DirEntry& e, std::string_view why) override {
    skips.push_back(std::string(e.header.Name()) + ": " + std::string(why));
  }
  void TopicNotWritten(std::string_view path, support::Status status) override {
    notWritten.push_back(std::string(path) + ": " + std::to_string(status));
  }
  std::vector<std::string> notWritten;
  std::function<void(uint32_t counter)> onVisit;  // runs as each member is visited
};

// The install pass on the in-memory file system.
class Engine : public TempDrive {
 protected:
  Engine() { UseMemoryFiles(); }

  void SetUp() override {
    TempDrive::SetUp();
    MakeDirs(Root() / "QUIB");
  }

  // Installs the packet at C:\PKT.QIB into the directory (after the removal of the
  // November table's obsolete snippets when asked).
  uint16_t Install(Recorder& rec, bool removeObsolete = false, const std::string& dir = "C:\\QUIB",
                   unsigned workers = installer::kMachinePackWorkers,
                   archive::PackBudget budget = {}) {
    installer::Packet packet;
    EXPECT_EQ(packet.Open("C:\\PKT.QIB", {installer::PacketAccess::ReadWrite}),
              installer::PacketFailure::None);
    const installer::ObsoleteTable table = removeObsolete
                                               ? installer::ObsoleteTable(installer::ObsoleteRows())
                                               : installer::ObsoleteTable();
    const installer::InstallOutcome outcome =
        installer::RunInstall(packet.Source(), dir, table, rec, workers, budget);
    counts_ = outcome.counts;
    return outcome.status;
  }
  // Removes the table's snippets from C:\QUIB with an empty packet.
  uint16_t Remove(Recorder& rec, installer::ObsoleteTable table,
                  const std::string& dir = "C:\\QUIB") {
    archive::DirList none;
    const installer::InstallOutcome outcome =
        installer::RunInstall({none, "C:\\PKT.QIB"}, dir, table, rec);
    counts_ = outcome.counts;
    return outcome.status;
  }
  void Packet(const std::vector<Member>& members) { MakeArchive("C:\\PKT.QIB", members, "PKT"); }

  // Rewrites the trailer count of an archive on the host.
  void SetTrailerCount(const fs::path& p, uint16_t count) {
    ChangeTrailer(p, [count](archive::Trailer& t) { t.SetMemberCount(count); });
  }
  fs::path Topic(const std::string& name) { return Root() / "QUIB" / name; }
  std::string DosTopic(const std::string& name) { return "C:\\QUIB\\" + name; }

  installer::PassCounts counts_;
};

// Permissions, links, FIFOs and other processes: on real files.
using EngineOnRealFiles = quibtest::OnRealFiles<Engine>;

// The November table's DOS.QIB row alone.
const installer::ObsoleteRow kDosRow[] = {{"DOS.QIB", 0x37FD6EB2u}};

// Numbered(2, "DOS.QIB", "old") gives 0001.PAS holding "old1" and 0002.PAS holding "old2", each
// with a line end. The texts differ so that no member can pass for another. The 16 bytes for the
// name suffice for any positive int: ten digits, ".PAS" and the closing zero make 15.
std::vector<Member> Numbered(int n, const std::string& topic, const std::string& prefix) {
  std::vector<Member> out;
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    out.push_back({name, prefix + std::to_string(i) + "\r\n", 0, topic});
  }
  return out;
}

// Four digits are a minimum width, not a limit: 12345 simply makes the name longer. The search for
// a free number begins at the number given and goes upward, so lower gaps are not filled.
TEST(EngineNames, NumberedNamesAndFreeNumbers) {
  EXPECT_EQ(installer::NumberedName(1), "0001.PAS");
  EXPECT_EQ(installer::NumberedName(60), "0060.PAS");
  EXPECT_EQ(installer::NumberedName(12345), "12345.PAS");
  EXPECT_EQ(installer::FreeMemberNumber(3, {"0001.PAS", "0002.PAS"}), 3u);
  // Starting at 3, both 0003 and 0004 are taken, the latter although it is written in lower case,
  // which leaves 5.
  EXPECT_EQ(installer::FreeMemberNumber(3, {"0001.PAS", "0003.PAS", "0004.pas"}), 5u);
  EXPECT_EQ(installer::FreeMemberNumber(1, {"0001.PAS", "0002.PAS", "0003.PAS"}), 4u);
  EXPECT_EQ(installer::FreeMemberNumber(7, {}), 7u);
}

TEST(EngineNames, OnlyPlainTopicNamesAreTargets) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      // A drive or directory part is cut off as JoinPath cuts it: the name inside stays.
      {"DIRS.QIB", true},     {"WIN-OS2.QIB", true}, {"NOEXT", true},          {"", false},
      {".", false},           {"..", false},         {". .", false},           {"  ", false},
      {"..\\X.QIB", true},    {"A\\B.QIB", true},    {"SUB/X.QIB", true},      {"D:X.QIB", true},
      {"C:DOS.QIB", true},    {"\\ROOT.QIB", true},  {"A:\\X\\DOS.QIB", true}, {"\\ANSI", true},
      {"*.QIB", false},       {"X?.QIB", false},     {"C:\\*.QIB", false},     {"A\tB.QIB", false},
      {"C:", false},          {"A:\\", false},       {"EGAVGA.)2(", false},    {"DOS.)1(", false},
      {"..\\DOS.)1(", false}, {"DOS.)3(", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(installer::PlainTopicName(c.name), c.plain) << c.name;
}

TEST(EngineNames, TargetPaths) {
  const struct {
    const char* dir;
    const char* topic;
    const char* path;
  } cases[] = {
      {"C:\\QUIB", "dirs.qib", "C:\\QUIB\\DIRS.QIB"},
      {"C:\\QUIB\\", "DIRS.QIB", "C:\\QUIB\\DIRS.QIB"},
      // Without extension: the file that creating the archive makes.
      {"C:\\QUIB", "NOEXT", "C:\\QUIB\\NOEXT.LZH"},
      {"C:\\QUIB", "TRAIL.", "C:\\QUIB\\TRAIL."},
      // Never out of the archive directory: a drive or directory part is cut off.
      {"C:\\QUIB", "..\\X.QIB", "C:\\QUIB\\X.QIB"},
      {"C:\\QUIB", "C:DOS.QIB", "C:\\QUIB\\DOS.QIB"},
      {"C:\\QUIB", "A:\\X\\DOS.QIB", "C:\\QUIB\\DOS.QIB"},
      {"C:\\QUIB", "\\DOS.QIB", "C:\\QUIB\\DOS.QIB"},
      {"C:\\QUIB", "\\ANSI", "C:\\QUIB\\ANSI.LZH"},
      {"C:\\QUIB", "C:ANSI", "C:\\QUIB\\ANSI.LZH"},
      {"C:\\QUIB", "..\\ANSI", "C:\\QUIB\\ANSI.LZH"},
      {"C:\\QUIB", "*.QIB", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installer::TargetPath(c.dir, c.topic), c.path) << c.dir << " " << c.topic;
  // 79 characters fit; the extension given to a name without one counts.
  const std::string deep = "C:\\" + std::string(70, 'A');
  EXPECT_EQ(installer::TargetPath(deep, "B.QIB"), deep + "\\B.QIB");
  EXPECT_EQ(installer::TargetPath(deep, "BCDEF"), "");
}

TEST(EngineNames, TitlesComeFromTheNameTheTopicJoinsTo) {
  EXPECT_EQ(installer::TargetTitle("ANSI"), "ANSI CONTROL & OUTPUT");
  EXPECT_EQ(installer::TargetTitle("\\ANSI"), "ANSI CONTROL & OUTPUT");
  EXPECT_EQ(installer::TargetTitle("DOS"), "DOS & ENVIRONMENT ROUTINES");
  EXPECT_EQ(installer::TargetTitle("C:DOS.QIB"), "DOS & ENVIRONMENT ROUTINES");
  EXPECT_EQ(installer::TargetTitle("..\\DIRS.QIB"), "DIRECTORY HANDLING ROUTINES");
  EXPECT_EQ(installer::TargetTitle("ANSI.LZH"), "UNKNOWN TITLE");
  EXPECT_EQ(installer::TargetTitle("NOSUCH"), "UNKNOWN TITLE");
}

TEST_F(EngineOnRealFiles, IsArchiveLooksForTheMagicAtOffsetTwo) {
  MakeArchive("C:\\QUIB\\GOOD.QIB", {{"0001.PAS", "text"}});
  auto good = ReadBytes(Topic("GOOD.QIB"));
  std::vector<uint8_t> prefixed = {'X'};
  prefixed.insert(prefixed.end(), good.begin(), good.end());
  WriteBytes(Topic("PREFIX.QIB"), prefixed);
  WriteText(Topic("SHORT.QIB"), "\x20\x10-q");
  WriteText(Topic("TEXT.QIB"), "just some text");
  WriteBytes(Topic("RO.QIB"), good);
  chmod(Topic("RO.QIB").c_str(), 0444);

  EXPECT_TRUE(installer::IsArchive(DosTopic("GOOD.QIB")));
  EXPECT_FALSE(installer::IsArchive(DosTopic("PREFIX.QIB")));
  EXPECT_FALSE(installer::IsArchive(DosTopic("SHORT.QIB")));
  EXPECT_FALSE(installer::IsArchive(DosTopic("TEXT.QIB")));
  EXPECT_FALSE(installer::IsArchive(DosTopic("MISSING.QIB")));
  if (geteuid() != 0) {
    EXPECT_FALSE(installer::IsArchive(DosTopic("RO.QIB")));
  }
}

TEST_F(Engine, NewTopicFileIsCreatedWithItsCategoryTitleAndTheCarriedFields) {
  Member m{"DIRTREE.PAS", "program tree;\r\n", 0, "DIRS.QIB", "Show a tree", 0x2F71, 0x5A20};
  Packet({m});
  Recorder rec;
  ASSERT_EQ(Install(rec), 0);
  EXPECT_TRUE(rec.fatals.empty());
  EXPECT_EQ(rec.lines, std::vector<std::string>{"1/1 DIRS.QIB"});
  Listing l = List(DosTopic("DIRS.QIB"));
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.members.size(), 1u);
  EXPECT_EQ(l.title, "DIRECTORY HANDLING ROUTINES");
  EXPECT_EQ(l.count, 1);
  const archive::MemberHeader& h = l.members[0];
  EXPECT_EQ(h.Name(), "0001.PAS");
  EXPECT_EQ(h.SnippetKey(), publish::SnippetKeyOf({m.data.begin(), m.data.end()}));
  EXPECT_EQ(h.Topic(), "DIRS.QIB");
  EXPECT_EQ(h.Subject(), "Show a tree");
  EXPECT_EQ(h.Author(), "author of DIRTREE.PAS");
  EXPECT_EQ(h.Keywords(), "KEY,WORDS");
  EXPECT_EQ(h.Date(), 0x2F71);
  EXPECT_EQ(h.Time(), 0x5A20);
  EXPECT_EQ(Contents(DosTopic("DIRS.QIB")), std::vector<std::string>{m.data + "\x1A"});
  EXPECT_EQ(counts_.added, 1u);
  // Nothing is left behind in the current directory.
  EXPECT_EQ(NamesIn(Root()), (std::vector<std::string>{"PKT.QIB", "QUIB"}));
}

TEST_F(Engine, RunningTwiceAddsNothingTheSecondTime) {
  // The two DOS.QIB members are kept apart by one for another file, so the pass has to go back to
  // a topic file it has already left and continue its numbering there.
  std::vector<Member> pkt = {{"A.PAS", "alpha", 0, "DOS.QIB"},
                             {"B.PAS", "beta", 0, "CRT.QIB"},
                             {"C.PAS", "gamma", 0, "DOS.QIB"}};
  Packet(pkt);
  Recorder first, second;
  ASSERT_EQ(Install(first), 0);
  EXPECT_EQ(counts_.added, 3u);
  ASSERT_EQ(Install(second), 0);
  EXPECT_EQ(counts_.added, 0u);
  // The packet calls the members A.PAS, B.PAS and C.PAS while the topic files hold numbered names,
  // so a member cannot be recognized as present by its name.
  EXPECT_EQ(counts_.present, 3u);
  EXPECT_EQ(second.lines, (std::vector<std::string>{"1/3 DOS.QIB", "2/3 CRT.QIB", "3/3 DOS.QIB"}));
  Listing dos = List(DosTopic("DOS.QIB"));
  EXPECT_EQ(dos.names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  EXPECT_EQ(dos.count, 2);
  EXPECT_EQ(Contents(DosTopic("DOS.QIB")), (std::vector<std::string>{"alpha\x1A", "gamma\x1A"}));
  EXPECT_EQ(List(DosTopic("CRT.QIB")).title, "CRT ROUTINES");
}

TEST_F(Engine, ATopicWithoutExtensionIsFiledInItsLzhFileAndFoundThereNextTime) {
  Packet({{"A.PAS", "alpha", 0, "NOEXT"}, {"B.PAS", "beta", 0, "NOEXT"}});
  Recorder first, second;
  ASSERT_EQ(Install(first), 0);
  EXPECT_EQ(counts_.added, 2u);
  ASSERT_EQ(Install(second), 0);
  EXPECT_TRUE(second.fatals.empty());
  EXPECT_EQ(counts_.added, 0u);
  EXPECT_EQ(counts_.present, 2u);
  EXPECT_FALSE(Exists(Topic("NOEXT")));
  EXPECT_EQ(Contents(DosTopic("NOEXT.LZH")), (std::vector<std::string>{"alpha\x1A", "beta\x1A"}));
}

TEST_F(Engine, ATopicNamedLikeARewritesTemporaryFileIsSkipped) {
  // DOS.)2( would be deleted by the next rewrite of DOS.QIB as its leftover new file.
  Packet({{"A.PAS", "alpha", 0, "DOS.)2("}, {"B.PAS", "beta", 0, "DOS.QIB"}});
  for (int run = 1; run <= 2; ++run) {
    Recorder rec;
    ASSERT_EQ(Install(rec), 0);
    EXPECT_EQ(counts_.skipped, 1u);
    EXPECT_EQ(counts_.added, run == 1 ? 1u : 0u);
  }
  EXPECT_FALSE(Exists(Topic("DOS.)2(")));
  EXPECT_EQ(Contents(DosTopic("DOS.QIB")), (std::vector<std::string>{"beta\x1A"}));
}

// One new member for a topic file that exists: the title the file keeps or gets, the number
// the member takes and the count the trailer holds afterwards; every member stays.
TEST_F(Engine, ANewMemberInAnExistingTopicFile) {
  enum class Trailer { kAsWritten, kCountNine, kNoMakerWord };
  struct Case {
    const char* what;
    std::vector<Member> members;
    const char* title;
    Trailer trailer;
    const char* expectedTitle;
    int expectedCount;
    std::vector<std::string> expectedNames;
  } cases[] = {
      {"an untitled file gets its title and the next number",
       Numbered(5, "DOS.QIB", "old"),
       "UNTITLED",
       Trailer::kAsWritten,
       "DOS & ENVIRONMENT ROUTINES",
       6,
       {"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS", "0005.PAS", "0006.PAS"}},
      {"the title and the count found are kept, the count grows by one",
       Numbered(2, "DOS.QIB", "old"),
       "MY OWN TITLE",
       Trailer::kCountNine,
       "MY OWN TITLE",
       10,
       {"0001.PAS", "0002.PAS", "0010.PAS"}},
      // After a removal the count is 3 while 0004.PAS is still there: the new member takes 0005.
      {"a number that is taken is never replaced",
       {{"0001.PAS", "one"}, {"0002.PAS", "two"}, {"0004.PAS", "four"}},
       "TITLE",
       Trailer::kAsWritten,
       "TITLE",
       4,
       {"0001.PAS", "0002.PAS", "0004.PAS", "0005.PAS"}},
      // Counted, as the count read was none.
      {"a trailer without the maker word restarts the count",
       Numbered(3, "DOS.QIB", "old"),
       "WHATEVER",
       Trailer::kNoMakerWord,
       "DOS & ENVIRONMENT ROUTINES",
       4,
       {"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteEntry(Topic("DOS.QIB"));
    MakeArchive(DosTopic("DOS.QIB"), c.members, c.title);
    if (c.trailer == Trailer::kCountNine) SetTrailerCount(Topic("DOS.QIB"), 9);
    if (c.trailer == Trailer::kNoMakerWord)
      ChangeTrailer(Topic("DOS.QIB"), archivetest::SpoilMakerWord);
    Packet({{"NEW.PAS", "new one", 0, "DOS.QIB"}});
    Recorder rec;
    ASSERT_EQ(Install(rec), 0);
    const Listing l = List(DosTopic("DOS.QIB"));
    EXPECT_EQ(l.title, c.expectedTitle);
    EXPECT_EQ(l.count, c.expectedCount);
    EXPECT_EQ(l.names(), c.expectedNames);
    std::vector<std::string> contents;
    for (const Member& m : c.members)
      contents.push_back(m.data);
    contents.push_back("new one\x1A");
    EXPECT_EQ(Contents(DosTopic("DOS.QIB")), contents);
  }
}

TEST_F(Engine, TextEndsAtTheFirstCtrlZAndLongMembersArriveWhole) {
  std::string big(100000, 'x');
  for (size_t i = 0; i < big.size(); i += 80)
    big[i] = '\n';
  // An empty text becomes a lone Ctrl-Z, and one that already ends in Ctrl-Z gets no second. The
  // literal of 2.PAS is split because d, e and f are hex digits and would otherwise be read as
  // part of the \x escape. Its length of 7 covers "abc", the Ctrl-Z and "def", of which only the
  // first four bytes are filed.
  Packet({{"1.PAS", "", 0, "CRT.QIB"},
          {"2.PAS",
           std::string("abc\x1A"
                       "def",
                       7),
           0, "CRT.QIB"},
          {"3.PAS", "done\x1A", 0, "CRT.QIB"},
          {"4.PAS", big, 0, "CRT.QIB"}});
  Recorder rec;
  ASSERT_EQ(Install(rec), 0);
  EXPECT_EQ(Contents(DosTopic("CRT.QIB")),
            (std::vector<std::string>{"\x1A", "abc\x1A", "done\x1A", big + "\x1A"}));
}

TEST_F(Engine, AUserFileNamedLikeTheTemporaryFileIsNeverTouched) {
  // The new member will be called 0001.PAS, so both the current directory and the archive
  // directory hold a user's file of that name. Their sizes, 22 and 11 bytes, must be the same
  // after the run.
  WriteText(Root() / "0001.PAS", "the user's own program");
  WriteText(Root() / "QUIB" / "0001.PAS", "another one");
  Packet({{"NEW.PAS", "new one", 0, "DOS.QIB"}});
  Recorder rec;
  ASSERT_EQ(Install(rec), 0);
  EXPECT_EQ(ReadBytes(Root() / "0001.PAS").size(), 22u);
  EXPECT_EQ(ReadBytes(Root() / "QUIB" / "0001.PAS").size(), 11u);
  EXPECT_EQ(List(DosTopic("DOS.QIB")).names(), std::vector<std::string>{"0001.PAS"});
}

TEST_F(EngineOnRealFiles, FilesThatAreNoArchiveAreSkippedAndLeftAsTheyAre) {
  WriteText(Topic("DOS.QIB"), "not an archive at all");
  MakeArchive(DosTopic("CRT.QIB"), {{"0001.PAS", "one"}});
  const auto crt = ReadBytes(Topic("CRT.QIB"));
  // A topic file of only the end byte and a trailer holds no magic.
  std::vector<uint8_t> empty(crt.end() - 130, crt.end());
  empty[0] = 0;
  WriteBytes(Topic("DIRS.QIB"), empty);
  WriteBytes(Topic("FILES.QIB"), crt);
  chmod(Topic("FILES.QIB").c_str(), 0444);
  Packet({{"A.PAS", "a", 0, "DOS.QIB"},
          {"B.PAS", "b", 0, "DIRS.QIB"},
          {"C.PAS", "c", 0, "FILES.QIB"}});
  Recorder rec;
  ASSERT_EQ(Install(rec), 0);
  EXPECT_TRUE(rec.fatals.empty());
  EXPECT_EQ(ReadBytes(Topic("DOS.QIB")).size(), 21u);
  EXPECT_EQ(ReadBytes(Topic("DIRS.QIB")), empty);
  if (geteuid() != 0) {
    EXPECT_EQ(ReadBytes(Topic("FILES.QIB")), crt);
    EXPECT_EQ(counts_.skipped, 3u);
  }
  EXPECT_EQ(counts_.added + counts_.skipped, 3u);
}

TEST_F(Engine, TopicNamesWithADriveOrDirectoryPartAreFiledInTheArchiveDirectory) {
  MakeDirs(Root() / "QUIB" / "SUB.QIB");
  Packet({{"A.PAS", "a", 0, ".."},
          {"B.PAS", "b", 0, "..\\OUT.QIB"},
          {"C.PAS", "c", 0, "SUB.QIB"},
          {"D.PAS", "d", 0, "C:OUT.QIB"},
          {"E.PAS", "e", 0, "DOS.QIB"},
          {"F.PAS", "f", 0, "\\ANSI"},
          {"G.PAS", "g", 0, "A:\\X\\DOS.QIB"}});
  Recorder rec;
  ASSERT_EQ(Install(rec), 0);
  EXPECT_EQ(rec.skips, (std::vector<std::string>{"A.PAS: its topic file name is no plain file name",
                                                 "C.PAS: C:\\QUIB\\SUB.QIB is a directory"}));
  EXPECT_EQ(counts_.added, 5u);
  EXPECT_EQ(NamesIn(Root()), (std::vector<std::string>{"PKT.QIB", "QUIB"}));
  EXPECT_EQ(NamesIn(Root() / "QUIB"),
            (std::vector<std::string>{"ANSI.LZH", "DOS.QIB", "OUT.QIB", "SUB.QIB"}));
  EXPECT_TRUE(NamesIn(Root() / "QUIB" / "SUB.QIB").empty());
  EXPECT_EQ(List("C:\\QUIB\\OUT.QIB").names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  EXPECT_EQ(List("C:\\QUIB\\DOS.QIB").names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  EXPECT_EQ(List("C:\\QUIB\\DOS.QIB").title, "DOS & ENVIRONMENT ROUTINES");
  // Without extension: filed at ANSI.LZH, titled from ANSI.
  EXPECT_EQ(List("C:\\QUIB\\ANSI.LZH").title, "ANSI CONTROL & OUTPUT");
}

TEST_F(Engine, ATargetPathLongerThanAPathStopsTheRunBeforeAnythingChanges) {
  // C:\<66 characters>\DOS.QIB fits in 79 characters, the same with PRINTING.QIB does not.
  const std::string dir = std::string(40, 'A') + "\\" + std::string(25, 'B');
  MakeDirs(Root() / std::string(40, 'A') / std::string(25, 'B'));
  Packet({{"A.PAS", "a", 0, "DOS.QIB"}, {"B.PAS", "b", 0, "PRINTING.QIB"}});
  Recorder rec;
  EXPECT_EQ(Install(rec, false, "C:\\" + dir), support::Status::kPathNotFound);
  EXPECT_EQ(counts_.added, 0u);
  EXPECT_EQ(counts_.visited, 0u);
  // A removal row that does not fit stops the run before an earlier row is acted on.
  MakeArchive("C:\\DOS.QIB", {{"0001.PAS", "x", 7}});  // its work directory would not fit there
  MoveEntry(Root() / "DOS.QIB", Root() / std::string(40, 'A') / std::string(25, 'B') / "DOS.QIB");
  const installer::ObsoleteRow rows[] = {{"DOS.QIB", 7}, {"PRINTING.QIB", 1}};
  EXPECT_EQ(Remove(rec, rows, "C:\\" + dir), support::Status::kPathNotFound);
  EXPECT_EQ(rec.fatals, (std::vector<uint16_t>{support::Status::kPathNotFound,
                                               support::Status::kPathNotFound}));
  EXPECT_EQ(List("C:\\" + dir + "\\DOS.QIB").names(), std::vector<std::string>{"0001.PAS"});
}

TEST_F(Engine, StopBetweenMembersFinishesTheMemberUnderWay) {
  Packet(Numbered(4, "DOS.QIB", "p"));
  Recorder rec;
  // Two of the four members are visited and both are filed completely. A stop is no failure: the
  // status stays 0 and only the stopped flag tells the difference.
  rec.stopAfter = 2;
  ASSERT_EQ(Install(rec), 0);
  EXPECT_TRUE(counts_.stopped);
  EXPECT_EQ(counts_.visited, 2u);
  EXPECT_EQ(List(DosTopic("DOS.QIB")).members.size(), 2u);

  Recorder atOnce;
  // The question is asked before the first member too, so a stop that is already pending visits
  // nothing.
  atOnce.stopAfter = 0;
  ASSERT_EQ(Install(atOnce), 0);
  EXPECT_EQ(counts_.visited, 0u);
}

TEST_F(Engine, ATopicFileWhoseFirstAddFailsIsNotLeftBehindEmpty) {
  // The rewrite's new file cannot be made; an empty DOS.QIB left behind would be no archive
  // and keep every later run from adding to it.
  MakeDirs(Root() / "QUIB" / "DOS.)2(");
  Packet({{"A.PAS", "a", 0, "DOS.QIB"}});
  Recorder rec;
  EXPECT_NE(Install(rec), 0);
  EXPECT_EQ(rec.fatals.size(), 1u);
  EXPECT_FALSE(Exists(Topic("DOS.QIB")));
  DeleteEntry(Root() / "QUIB" / "DOS.)2(");
  Recorder again;
  ASSERT_EQ(Install(again), 0);
  EXPECT_EQ(List(DosTopic("DOS.QIB")).names(), std::vector<std::string>{"0001.PAS"});
}

TEST_F(Engine, DamagedPacketMemberIsReportedAndNothingIsAdded) {
  Packet({{"A.PAS", std::string(3000, 'a') + "tail", 0, "DOS.QIB"}});
  auto bytes = ReadBytes(Root() / "PKT.QIB");
  bytes[bytes.size() - 129 - 10] ^= 0x55;  // inside the packed data
  WriteBytes(Root() / "PKT.QIB", bytes);
  Recorder rec;
  EXPECT_NE(Install(rec), 0);
  ASSERT_EQ(rec.fatals.size(), 1u);
  EXPECT_FALSE(Exists(Topic("DOS.QIB")));
}

// Members are unpacked, checked and packed on the pool's workers while the pass decides: one
// worker, two or one per core leave the very files that unpacking and packing each member in
// turn leaves (no workers), also when every member goes through scratch files, and a damaged
// member ends the run where it stands in the packet, with the members before it installed and
// none after it.
TEST_F(Engine, UnpackingInThePoolGivesTheSameCollectionForAnyNumberOfWorkers) {
  std::vector<Member> packet;
  const char* topics[] = {"DOS.QIB", "MOUSE.QIB", "SORTING.QIB", "MISC.QIB", "NEW.QIB"};
  for (int i = 0; i < 80; ++i) {
    std::string text = "{ snippet " + std::to_string(i) + " }\r\n";
    for (int line = 0; line < i * 7 % 150; ++line)
      text += "  WriteLn('line " + std::to_string(line * i) + "');\r\n";
    if (i % 9 == 4) text += std::string("\x1a after the end of the text");
    char name[16];
    std::snprintf(name, sizeof name, "N%03d.PAS", i);
    packet.push_back({name, text, 0, topics[i % 5], "subject " + std::to_string(i)});
  }
  packet[17].data = packet[12].data;  // already present when member 17 is decided
  Packet(packet);
  // Member 41's data damaged in its middle.
  installer::Packet opened;
  ASSERT_EQ(opened.Open("C:\\PKT.QIB"), installer::PacketFailure::None);
  const archive::DirEntry* e = opened.Directory().head;
  for (int i = 0; i < 41; ++i)
    e = e->next;
  std::vector<uint8_t> damaged = ReadBytes(Root() / "PKT.QIB");
  damaged[static_cast<size_t>(e->dataPosition) + e->header.PackedSize() / 2] ^= 0x5A;
  opened.Close();
  const std::vector<uint8_t> sound = ReadBytes(Root() / "PKT.QIB");

  struct Case {
    const char* what;
    const std::vector<uint8_t>& packetBytes;
    uint32_t visited;
  } cases[] = {{"sound", sound, 80}, {"member 42 damaged", damaged, 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::vector<uint8_t>> reference;
    const struct {
      unsigned workers;
      archive::PackBudget budget;
    } pools[] = {{0, {}},
                 {1, {}},
                 {2, {}},
                 {installer::kMachinePackWorkers, {}},
                 {installer::kMachinePackWorkers, {0, 0, 0}},
                 {2, {1000, 20000, 40000}}};
    for (const auto& [workers, budget] : pools) {
      SCOPED_TRACE(std::to_string(workers) + " workers, block " + std::to_string(budget.block));
      DeleteTree(Root() / "QUIB");
      MakeDirs(Root() / "QUIB");
      MakeArchive(DosTopic("DOS.QIB"), Numbered(3, "DOS.QIB", "old "), "DOS & ENVIRONMENT");
      MakeArchive(DosTopic("MISC.QIB"), Numbered(2, "MISC.QIB", "misc "), "MISCELLANEOUS");
      WriteBytes(Root() / "PKT.QIB", c.packetBytes);
      Recorder rec;
      const uint16_t status = Install(rec, false, "C:\\QUIB", workers, budget);
      EXPECT_EQ(status, c.visited == 80 ? 0 : support::Status::kBadCrc);
      EXPECT_EQ(rec.fatals.size(), c.visited == 80 ? 0u : 1u);
      EXPECT_EQ(counts_.visited, c.visited);
      EXPECT_EQ(counts_.present, 1u);
      // All but the present one (and the damaged one).
      EXPECT_EQ(counts_.added, c.visited == 80 ? 79u : c.visited - 2);
      const auto files = Files(Root() / "QUIB");
      if (reference.empty()) {
        reference = files;
        EXPECT_EQ(files.size(), 5u);
      } else {
        EXPECT_EQ(files, reference);
      }
    }
  }
}

// --- obsolete removal ---

TEST_F(Engine, RowsBeyondTheTwentySlotsAndBlankRowsAreIgnored) {
  MakeArchive(DosTopic("DOS.QIB"),
              {{"0001.PAS", "a", 20}, {"0002.PAS", "b", 21}, {"0003.PAS", "keep"}});
  std::vector<installer::ObsoleteRow> rows;
  // The blank fifth row still uses up a slot. Keys 1 to 20 fill the twenty slots and key 21 falls
  // outside. If blank rows were dropped before counting, key 21 would move into the last slot and
  // 0002.PAS would be removed as well.
  for (uint32_t key = 1; key <= 21; ++key)
    rows.push_back({key == 5 ? "   " : "DOS.QIB", key});
  Recorder rec;
  ASSERT_EQ(Remove(rec, rows), 0);
  EXPECT_EQ(counts_.removed, 1u);
  EXPECT_EQ(List(DosTopic("DOS.QIB")).names(), (std::vector<std::string>{"0002.PAS", "0003.PAS"}));
}

TEST_F(Engine, EveryObsoleteSnippetOfTheTableIsRemoved) {
  // The ten rows are written out here again on purpose: a changed key or topic in the installer's
  // own table leaves a member standing and fails the test.
  const struct {
    const char* topic;
    uint32_t key;
  } table[] = {
      {"EGAVGA.QIB", 0xB18CA8C3u},  {"DOS.QIB", 0x37FD6EB2u},     {"EGAVGA.QIB", 0xA46D027Cu},
      {"MOUSE.QIB", 0x6ECE083Fu},   {"NUMBERS.QIB", 0x72F5554Fu}, {"MENU.QIB", 0xF2DC2248u},
      {"SORTING.QIB", 0x65882E33u}, {"MISC.QIB", 0xEAC4C320u},    {"CMDLINE.QIB", 0x11844F9Eu},
      {"CMDLINE.QIB", 0xDE4433E7u},
  };
  std::map<std::string, std::vector<Member>> topics;
  for (const auto& row : table) {
    auto& members = topics[row.topic];
    // The first member of each file has no obsolete key and keeps the file from being deleted as
    // empty. The others are numbered after it, so EGAVGA.QIB, named in two rows, gets 0002.PAS and
    // 0003.PAS.
    if (members.empty()) members.push_back({"0001.PAS", "keep " + std::string(row.topic)});
    members.push_back({installer::NumberedName(uint32_t(members.size() + 1)), "old", row.key});
  }
  for (const auto& [topic, members] : topics)
    MakeArchive(DosTopic(topic), members);
  Recorder rec;
  ASSERT_EQ(Remove(rec, installer::ObsoleteRows()), 0);
  EXPECT_EQ(rec.obsoleteNotices, 1);
  EXPECT_EQ(counts_.removed, 10u);
  for (const auto& [topic, members] : topics) {
    SCOPED_TRACE(topic);
    Listing l = List(DosTopic(topic));
    EXPECT_EQ(l.names(), std::vector<std::string>{"0001.PAS"});
    EXPECT_EQ(l.count, 1);
  }
}

TEST_F(Engine, ObsoleteSnippetsAreRemovedOncePerSlot) {
  MakeArchive(DosTopic("DOS.QIB"), {{"0001.PAS", "keep"}, {"0002.PAS", "old", 0x37FD6EB2u}});
  // Only the obsolete snippet: the topic file goes.
  MakeArchive(DosTopic("MOUSE.QIB"), {{"0001.PAS", "old", 0x6ECE083Fu}});
  // Two slots name CMDLINE.QIB.
  MakeArchive(
      DosTopic("CMDLINE.QIB"),
      {{"0001.PAS", "a", 0x11844F9Eu}, {"0002.PAS", "keep"}, {"0003.PAS", "b", 0xDE4433E7u}},
      "COMMAND LINE PARAMETER ROUTINES");
  Packet({{"A.PAS", "new", 0, "DOS.QIB"}});
  Recorder rec;
  ASSERT_EQ(Install(rec, true), 0);
  EXPECT_EQ(rec.obsoleteNotices, 1);
  EXPECT_EQ(counts_.removed, 4u);
  EXPECT_FALSE(Exists(Topic("MOUSE.QIB")));
  Listing cmd = List(DosTopic("CMDLINE.QIB"));
  EXPECT_EQ(cmd.names(), std::vector<std::string>{"0002.PAS"});
  EXPECT_EQ(cmd.count, 1);
  EXPECT_EQ(cmd.title, "COMMAND LINE PARAMETER ROUTINES");
  Listing dos = List(DosTopic("DOS.QIB"));
  // Count 2 - 1 = 1 after the removal, then 2 with the new member, which may not take 0002
  // only if that name is still in use: it was removed, so 0002.PAS is free again.
  EXPECT_EQ(dos.names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  EXPECT_EQ(Contents(DosTopic("DOS.QIB")), (std::vector<std::string>{"keep", "new\x1A"}));
  EXPECT_EQ(dos.count, 2);

  // A second run finds none of the keys.
  const auto before = ReadBytes(Topic("CMDLINE.QIB"));
  Recorder again;
  ASSERT_EQ(Install(again, true), 0);
  EXPECT_EQ(counts_.removed, 0u);
  EXPECT_EQ(ReadBytes(Topic("CMDLINE.QIB")), before);
}

TEST_F(Engine, RemovalCountEdgeCases) {
  struct Case {
    uint16_t trailerCount;
    uint16_t expected;
  } cases[] = {
      {3, 2},  // count - 1
      {1, 2},  // 0 asks the writer to count: two members are left
      {0, 2},  // no count at all: counted as well, never 65535
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trailerCount);
    // The file really holds three members in every round, whatever the trailer is then made to
    // claim, and is built anew because each removal takes one out.
    MakeArchive(DosTopic("DOS.QIB"),
                {{"0001.PAS", "a"}, {"0002.PAS", "b"}, {"0003.PAS", "old", 0x37FD6EB2u}});
    SetTrailerCount(Topic("DOS.QIB"), c.trailerCount);
    Recorder rec;
    ASSERT_EQ(Remove(rec, kDosRow), 0);
    Listing l = List(DosTopic("DOS.QIB"));
    EXPECT_EQ(l.names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
    EXPECT_EQ(l.count, c.expected);
  }
}

TEST_F(Engine, RemovalTakesOnlyTheKeyedMemberOfASharedName) {
  // The obsolete snippet shares its member name with one that stays, before it or after it.
  const Member keep{"0001.PAS", "keep me"};
  const Member old{"0001.PAS", "old", 0x37FD6EB2u};
  // Both orders are needed: a removal that went by name would take the wrong member in one of
  // them, or both members at once. The contents are checked as well, since the name alone cannot
  // tell which of the two was left.
  for (const auto& members : {std::vector<Member>{keep, old}, std::vector<Member>{old, keep}}) {
    MakeArchive(DosTopic("DOS.QIB"), members, "DOS ROUTINES");
    Recorder rec;
    EXPECT_EQ(Remove(rec, kDosRow), 0);
    EXPECT_EQ(counts_.removed, 1u);
    EXPECT_TRUE(rec.fatals.empty());
    Listing l = List(DosTopic("DOS.QIB"));
    EXPECT_EQ(l.names(), std::vector<std::string>{"0001.PAS"});
    EXPECT_EQ(Contents(DosTopic("DOS.QIB")), std::vector<std::string>{"keep me"});
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.title, "DOS ROUTINES");
  }
}

TEST_F(Engine, RemovalLeavesMissingKeysAndOtherFilesAlone) {
  MakeArchive(DosTopic("CRT.QIB"), {{"0001.PAS", "a"}});
  const auto crt = ReadBytes(Topic("CRT.QIB"));
  WriteText(Topic("MISC.QIB"), "no archive");
  const auto misc = ReadBytes(Topic("MISC.QIB"));
  Recorder rec;
  // Three ways for a row to find nothing: a real archive without the key, a file that is no
  // archive, and no file at all. Each leaves the status at 0 and reports nothing fatal.
  const installer::ObsoleteRow rows[] = {
      {"CRT.QIB", 0x37FD6EB2u}, {"MISC.QIB", 0xEAC4C320u}, {"NONE.QIB", 1}};
  EXPECT_EQ(Remove(rec, rows), 0);
  EXPECT_EQ(counts_.removed, 0u);
  EXPECT_EQ(ReadBytes(Topic("CRT.QIB")), crt);
  EXPECT_EQ(ReadBytes(Topic("MISC.QIB")), misc);
  EXPECT_TRUE(rec.fatals.empty());
}

TEST_F(Engine, ARemovalThatCannotRewriteTheTopicFileIsReported) {
  MakeArchive(DosTopic("DOS.QIB"), {{"0001.PAS", "a"}, {"0002.PAS", "old", 0x37FD6EB2u}});
  const auto before = ReadBytes(Topic("DOS.QIB"));
  MakeDirs(Root() / "QUIB" / "DOS.)2(");  // the rewrite's new file cannot be made
  Recorder rec;
  EXPECT_NE(Remove(rec, kDosRow), 0);
  EXPECT_EQ(counts_.removed, 0u);
  EXPECT_EQ(rec.fatals.size(), 1u);
  EXPECT_EQ(ReadBytes(Topic("DOS.QIB")), before);
}

TEST_F(Engine, DamagedTopicFileEndsTheRunWithItsStatus) {
  MakeArchive(DosTopic("DOS.QIB"), {{"0001.PAS", std::string(500, 'z')}});
  auto bytes = ReadBytes(Topic("DOS.QIB"));
  bytes[20] ^= 0xFF;  // inside the first header: the checksum no longer matches
  WriteBytes(Topic("DOS.QIB"), bytes);
  Packet({{"A.PAS", "a", 0, "DOS.QIB"}});
  Recorder rec;
  EXPECT_EQ(Install(rec), support::Status::kBadFormat);
  EXPECT_EQ(rec.fatals, std::vector<uint16_t>{support::Status::kBadFormat});
  EXPECT_EQ(ReadBytes(Topic("DOS.QIB")), bytes);
}

// Topic files that are links, FIFOs, directories or 0-byte files: a link, a FIFO and a
// directory are skipped and named, never opened (a FIFO would hold the run for good); a 0-byte
// file counts as absent and becomes the new topic file.
TEST_F(EngineOnRealFiles, LinksFifosAndZeroByteFilesAmongTheTopicFiles) {
  MakeDirs(Root() / "ELSEWHERE");
  MakeArchive("C:\\ELSEWHERE\\DOS.QIB", {{"0001.PAS", "theirs", 0, "DOS.QIB"}}, "THEIRS");
  const std::vector<uint8_t> theirs = ReadBytes(Root() / "ELSEWHERE" / "DOS.QIB");
  fs::create_symlink(Root() / "ELSEWHERE" / "DOS.QIB", Topic("DOS.QIB"));
  ASSERT_EQ(::mkfifo(Topic("CRT.QIB").c_str(), 0644), 0);
  WriteBytes(Topic("DIRS.QIB"), {});
  MakeDirs(Topic("FILES.QIB"));
  Packet({{"A.PAS", "a", 0, "DOS.QIB"},
          {"B.PAS", "b", 0, "CRT.QIB"},
          {"C.PAS", "c", 0, "DIRS.QIB"},
          {"D.PAS", "d", 0, "FILES.QIB"}});
  Recorder rec;
  ASSERT_EQ(Install(rec), 0);
  EXPECT_EQ(counts_.added, 1u);
  EXPECT_EQ(counts_.skipped, 3u);
  EXPECT_EQ(rec.skips, (std::vector<std::string>{
                           "A.PAS: C:\\QUIB\\DOS.QIB is a symbolic link",
                           "B.PAS: C:\\QUIB\\CRT.QIB is not a regular file",
                           "D.PAS: C:\\QUIB\\FILES.QIB is a directory",
                       }));
  EXPECT_TRUE(fs::is_symlink(Topic("DOS.QIB")));
  EXPECT_EQ(ReadBytes(Root() / "ELSEWHERE" / "DOS.QIB"), theirs);
  EXPECT_TRUE(fs::is_fifo(Topic("CRT.QIB")));
  const Listing dirs = List(DosTopic("DIRS.QIB"));
  EXPECT_EQ(dirs.names(), std::vector<std::string>{"0001.PAS"});
  EXPECT_EQ(dirs.title, "DIRECTORY HANDLING ROUTINES");
}

// A member larger than a snippet may be is skipped and named; the pass goes on.
TEST_F(Engine, AMemberLargerThanASnippetMayBeIsSkippedAndThePassGoesOn) {
  Packet({{"A.PAS", "a", 0, "DOS.QIB"}, {"B.PAS", "b", 0, "DOS.QIB"}});
  // A.PAS's header claims 300 MB (its checksum made to agree).
  std::vector<uint8_t> packet = ReadBytes(Root() / "PKT.QIB");
  archive::MemberHeader h;
  // In the packet the header takes 192 bytes and the member's CRC the next two, while MemberHeader
  // keeps that CRC at its own offset, hence two copies. Only the 192 bytes go back, as the CRC is
  // not changed.
  std::copy_n(packet.begin(), 192, h.bytes.begin());
  std::copy_n(packet.begin() + 192, 2, h.bytes.begin() + archive::hdr::kCrc);
  // The size has to be set before the checksum is computed, or the header would be rejected as
  // damaged before its size was looked at. 300 << 20 is 314,572,800, above the limit of
  // 268,435,456, which is 256 << 20. The packed data stay as they were, so B.PAS is still found in
  // its place.
  h.SetOriginalSize(300u << 20);
  h.SetChecksum(archive::HeaderChecksum(h));
  std::copy_n(h.bytes.begin(), 192, packet.begin());
  WriteBytes(Root() / "PKT.QIB", packet);
  Recorder rec;
  ASSERT_EQ(Install(rec), 0);
  EXPECT_EQ(counts_.added, 1u);
  EXPECT_EQ(rec.skips, std::vector<std::string>{"A.PAS: 314572800 bytes, more than the "
                                                "268435456 a snippet may have"});
  EXPECT_EQ(Contents(DosTopic("DOS.QIB")), std::vector<std::string>{"b\x1A"});
}

// A run that finds another update holding the collection changes nothing and says who holds it.
TEST_F(EngineOnRealFiles, ACollectionAnotherUpdateHoldsIsRefusedAndLeftAlone) {
  Packet({{"A.PAS", "a", 0, "DOS.QIB"}});
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    platform::DirectoryLock lock;
    char c = lock.Lock("C:\\QUIB", false) == 0 ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  Recorder rec;
  EXPECT_EQ(Install(rec, true), support::Status::kUpdateRunning);
  EXPECT_EQ(rec.refusals, std::vector<std::string>{"another update is running on C:\\QUIB "
                                                   "(process " +
                                                   std::to_string(holder) + ")"});
  EXPECT_TRUE(NamesIn(Root() / "QUIB").empty());
  EXPECT_EQ(counts_.visited, 0u);
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  // Once it is gone the run goes ahead.
  Recorder after;
  EXPECT_EQ(Install(after), 0);
  EXPECT_EQ(counts_.added, 1u);
  for (int fd : {ready[0], ready[1], done[0], done[1]})
    ::close(fd);
}

// The member counter counts on past 65,535, as the members visited do.
TEST_F(Engine, TheMemberCounterDoesNotWrap) {
  constexpr uint32_t kMembers = 65540;
  archive::DirList packet;
  archive::MemberHeader h;
  h.SetTopic("NO*PLAIN");  // skipped at once: no file is looked at
  for (uint32_t i = 0; i < kMembers; ++i)
    ASSERT_TRUE(archive::AppendEntry(packet, h, 0));
  struct Counter : Recorder {
    uint32_t last = 0;
    void MemberVisited(uint32_t counter, uint32_t, const archive::DirEntry&) override {
      last = counter;
    }
  } rec;
  const installer::InstallOutcome outcome =
      installer::RunInstall({packet, "C:\\PKT.QIB"}, "C:\\QUIB", {}, rec);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(rec.last, kMembers);
  EXPECT_EQ(outcome.counts.visited, kMembers);
}

// A topic file swapped between its loading and its rewrite, for a link to a file outside the
// collection or for another file: the run writes nothing for it (the file it leads to now keeps
// every byte), names it, writes the other topic files and ends with "File was renamed".  The
// swaps go through two seams: while a later member is visited (long before the writing), and
// in the rewrite just before its rename.
TEST_F(EngineOnRealFiles, ATopicFileSwappedDuringTheRunIsNeitherWrittenNorWrittenThrough) {
  struct Case {
    const char* what;
    bool toLink;
    bool atCommit;
  } cases[] = {
      {"a link, during the pass", true, false},
      {"a link, before the rename", true, true},
      {"another file, during the pass", false, false},
      {"another file, before the rename", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteTree(Root() / "QUIB");
    DeleteTree(Root() / "OUTSIDE");
    MakeDirs(Root() / "QUIB");
    MakeDirs(Root() / "OUTSIDE");
    MakeArchive(DosTopic("T10.QIB"), {{"0001.PAS", "kept", 0, "T10.QIB"}}, "TEN");
    MakeArchive("C:\\OUTSIDE\\VICTIM.QIB", Numbered(30, "T10.QIB", "victim "), "VICTIM");
    const std::vector<uint8_t> victim = ReadBytes(Root() / "OUTSIDE" / "VICTIM.QIB");
    Packet({{"A.PAS", "a", 0, "T10.QIB"}, {"B.PAS", "b", 0, "DOS.QIB"}});
    const auto swap = [&] {
      if (c.toLink) {
        DeleteEntry(Topic("T10.QIB"));
        fs::create_symlink(Root() / "OUTSIDE" / "VICTIM.QIB", Topic("T10.QIB"));
      } else {
        MoveEntry(Root() / "OUTSIDE" / "VICTIM.QIB", Topic("T10.QIB"));
      }
    };
    Recorder rec;
    if (c.atCommit) {
      archive::SetBeforeCommitHook([&](const std::string& path) {
        if (path == DosTopic("T10.QIB")) swap();
      });
    } else {
      rec.onVisit = [&](uint32_t counter) {
        if (counter == 2) swap();
      };
    }
    EXPECT_EQ(Install(rec), support::Status::kFileRenamed);
    archive::SetBeforeCommitHook(nullptr);
    EXPECT_EQ(rec.notWritten, std::vector<std::string>{DosTopic("T10.QIB") + ": 9910"});
    EXPECT_EQ(rec.fatals, std::vector<uint16_t>{support::Status::kFileRenamed});
    EXPECT_EQ(fs::is_symlink(Topic("T10.QIB")), c.toLink);
    EXPECT_EQ(ReadBytes(c.toLink ? Root() / "OUTSIDE" / "VICTIM.QIB" : Topic("T10.QIB")), victim);
    EXPECT_EQ(Exists(Root() / "OUTSIDE" / "VICTIM.QIB"), c.toLink);
    EXPECT_FALSE(Exists(Topic("T10.)2(")));
    // The other topic file is written, and the counts are what is on disk.
    EXPECT_EQ(List(DosTopic("DOS.QIB")).names(), std::vector<std::string>{"0001.PAS"});
    EXPECT_EQ(counts_.added, 1u);
  }
}

// A topic file this run may not write is skipped as a file that fails the archive test is,
// but named for what it is, and counted.
TEST_F(EngineOnRealFiles, AReadOnlyTopicFileIsNamedReadOnlyNotNoArchive) {
  MakeArchive(DosTopic("FILES.QIB"), {{"0001.PAS", "one", 0, "FILES.QIB"}});
  const auto before = ReadBytes(Topic("FILES.QIB"));
  chmod(Topic("FILES.QIB").c_str(), 0444);
  Packet({{"A.PAS", "a", 0, "FILES.QIB"}, {"B.PAS", "b", 0, "FILES.QIB"}});
  Recorder rec;
  EXPECT_EQ(Install(rec), 0);
  EXPECT_EQ(rec.skips, (std::vector<std::string>{"A.PAS: C:\\QUIB\\FILES.QIB is read-only",
                                                 "B.PAS: C:\\QUIB\\FILES.QIB is read-only"}));
  EXPECT_EQ(counts_.skipped, 2u);
  EXPECT_EQ(counts_.unwritable, 1u);
  EXPECT_EQ(ReadBytes(Topic("FILES.QIB")), before);
}

// The test's file system with failures put in: a directory whose flush fails, a rename onto
// one name that fails with an I/O error.
class FaultyFileSystem : public quibtest::PassThroughFileSystem {
 public:
  using PassThroughFileSystem::PassThroughFileSystem;
  std::string failSyncOf, failRenameTo;
  int Rename(const std::string& from, const std::string& to, bool noReplace) override {
    return to == failRenameTo ? EIO : inner.Rename(from, to, noReplace);
  }
  int SyncDirectory(const std::string& d) override {
    return d == failSyncOf ? EIO : inner.SyncDirectory(d);
  }
};

// A failure while the topic files are written is reported for the file that failed, with its
// own cause; the others are written, and the counts are what is on disk.
TEST_F(Engine, AFailedWriteNamesItsOwnFileAndTheCountsAreWhatIsOnDisk) {
  MakeDirs(Root() / "OTHER");
  MakeArchive(DosTopic("DOS.QIB"), {{"0001.PAS", "one", 0, "DOS.QIB"}});
  MakeArchive(DosTopic("CRT.QIB"), {{"0001.PAS", "one", 0, "CRT.QIB"}});
  const auto crt = ReadBytes(Topic("CRT.QIB"));
  Packet(
      {{"A.PAS", "a", 0, "CRT.QIB"}, {"B.PAS", "b", 0, "DOS.QIB"}, {"C.PAS", "c", 0, "DOS.QIB"}});
  FaultyFileSystem faulty(Fs());
  faulty.failRenameTo = Topic("CRT.QIB").string();
  const std::string map = "C=" + C().string() + ";D=" + D().string();
  platform::UseHostFileSystem(&faulty, map);
  Recorder rec;
  const uint16_t status = Install(rec);
  platform::UseHostFileSystem(&Fs(), map);
  EXPECT_EQ(status, platform::kErrDeviceWrite);  // "Device write error"
  EXPECT_EQ(rec.notWritten, std::vector<std::string>{DosTopic("CRT.QIB") + ": 160"});
  EXPECT_EQ(ReadBytes(Topic("CRT.QIB")), crt);
  EXPECT_EQ(List(DosTopic("DOS.QIB")).names().size(), 3u);
  EXPECT_EQ(counts_.added, 2u);

  // The new file is in place when the flush of the directory fails: its members count.
  Packet({{"D.PAS", "d", 0, "DOS.QIB"}});
  faulty.failRenameTo.clear();
  faulty.failSyncOf = (Root() / "QUIB").string();
  platform::UseHostFileSystem(&faulty, map);
  Recorder again;
  const uint16_t second = Install(again);
  platform::UseHostFileSystem(&Fs(), map);
  EXPECT_EQ(second, platform::kErrDeviceWrite);
  EXPECT_EQ(again.notWritten, std::vector<std::string>{DosTopic("DOS.QIB") + ": 160"});
  EXPECT_EQ(List(DosTopic("DOS.QIB")).names().size(), 4u);
  EXPECT_EQ(counts_.added, 1u);
}

// The packet's members are read at the positions of the directory read before the run: a data
// file replaced in between (while the installer waits at its prompt, say) is not read at all.
TEST_F(Engine, APacketReplacedAfterItsDirectoryWasReadIsNotInstalledFrom) {
  Packet({{"A.PAS", "the real one", 0, "DOS.QIB"}});
  MakeArchive("C:\\OTHER.QIB", {{"A.PAS", "an impostor!", 0, "DOS.QIB"}}, "PKT");
  Recorder rec;
  rec.onObsoleteNotice = [&] { MoveEntry(Root() / "OTHER.QIB", Root() / "PKT.QIB"); };
  EXPECT_EQ(Install(rec), support::Status::kFileRenamed);
  EXPECT_EQ(rec.fatals, std::vector<uint16_t>{support::Status::kFileRenamed});
  EXPECT_FALSE(Exists(Topic("DOS.QIB")));
  EXPECT_EQ(counts_.added, 0u);
}

}  // namespace
