// The one-call run against single adds: every topic file it writes must be byte for byte the
// file that adding the same members one by one leaves, each add a rewrite of its own through
// the archive library (a temporary snippet file, AddFileByName, the trailer written with it).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/holder.h"
#include "catalog/categories.h"
#include "installer/engine.h"
#include "installer/packet.h"
#include "installer_fixture.h"
#include "platform/dosfs.h"
#include "support/file_queries.h"
#include "support/paths.h"
#include "tests/common/archive_bytes.h"
#include "tests/common/archive_helpers.h"

namespace {

using installer_test::List;
using installer_test::MakeArchive;
using installer_test::Member;
using installer_test::TempDrive;
namespace fs = std::filesystem;

// --- the reference: one add after another ---

std::vector<std::string> MemberNames(const std::string& path) {
  // Read from the file on each call, so the names include the member that the add before this one
  // put in.
  std::vector<std::string> names;
  for (const archive::MemberHeader& h : List(path).members)
    names.emplace_back(h.Name());
  return names;
}

// Looks through the file as it stands now. A key that an earlier member of the same packet brought
// in is found too, and its repeat is skipped.
bool KeyPresent(const std::string& path, uint32_t key) {
  for (const archive::MemberHeader& h : List(path).members)
    if (h.SnippetKey() == key) return true;
  return false;
}

// The member's text: unpacked, ended by a byte 26, cut after its first one.
std::string TextOf(const std::string& packet, const archive::DirEntry& e) {
  std::string text;
  EXPECT_EQ(archive::OpenArchiveForReading(packet), 0);
  // The text arrives in pieces, so the sink appends. It has to be in place before ExtractMember
  // runs.
  archive::SetOutputSink(
      [&text](const uint8_t* b, uint16_t n) { text.append(reinterpret_cast<const char*>(b), n); });
  EXPECT_EQ(archive::ExtractMember(e), 0);
  archive::CloseArchive();
  // With a byte 26 certain to be there, the find below cannot fail. "abc", 26, "def" gets one more
  // at its end and is cut to "abc", 26; an empty member becomes the single byte 26.
  if (text.empty() || text.back() != '\x1A') text += '\x1A';
  return text.substr(0, text.find('\x1A') + 1);
}

// One add as its own rewrite: open or create, retitle an untitled file in place, count, pick
// the next free number, save the text as that file, add it with the trailer.
// The title comes from the path the topic name joins to (a name without extension has none
// there, though its file is NAME.LZH).
void AddOne(const std::string& target, const std::string& joined, const archive::MemberHeader& from,
            const std::string& text, const std::string& scratchDos) {
  archive::Trailer trailer;
  // `created` saves a new file the retitling and the search for taken names. `trailerRead` turns
  // false when the file opens but its trailer cannot be read, as in the SPOILED case, and decides
  // the count handed to the rewrite.
  bool created = false, trailerRead = true;
  const std::string title = catalog::CategoryTitle(joined).substr(0, 65);
  const uint16_t open = archive::OpenArchive(target);
  if (open == 0) {
    archive::ReadTrailer(trailer);
    trailerRead = archive::ArchiveStatus() == 0;
  } else {
    // A missing file is the one failure that leads to a new archive. With any other the file
    // exists in some form, and creating it would overwrite what is there.
    ASSERT_EQ(open, support::Status::kFileNotFound);
    trailer.SetTitle(title);
    ASSERT_EQ(archive::CreateArchive(target), 0);
    created = true;
  }
  // Done before the member is added, as a write of its own, so the new title is already in the
  // file when the rewrite starts.
  if (!created && trailer.Title() == archive::kUntitled) {
    trailer.SetTitle(title);
    archive::WriteTrailer(trailer, 0);
  }
  // Counts from the trailer, not from the members present, so a trailer that is wrong stays wrong
  // by the same amount. The cast wraps 65535 + 1 to 0.
  const auto count = static_cast<uint16_t>(trailer.MemberCount() + 1);
  trailer.SetMemberCount(count);
  std::vector<std::string> names;
  if (!created) {
    // The archive calls take no handle and work on the one that is open, so the target is closed
    // while its names are listed and opened again for the add.
    archive::CloseArchive();
    names = MemberNames(target);
    ASSERT_EQ(archive::OpenArchive(target), 0);
  }
  // The count alone can be a number in use: four members 0001, 0002, 0004 and 0005 give count 5,
  // and 0005.PAS exists. A file just created has no names to clash with.
  const std::string name =
      installer::NumberedName(created ? count : installer::FreeMemberNumber(count, names));
  const std::string saved = scratchDos + "\\" + name;
  platform::File file;
  ASSERT_EQ(file.Create(saved), 0);
  ASSERT_EQ(file.Write(text.data(), static_cast<uint32_t>(text.size())), 0);
  // Closed before the add, which reads the text back from this file by its name.
  ASSERT_EQ(file.Close(), 0);
  // Copies bytes 15 to 185 from the packet's header, as the eight ranges follow on without a gap
  // (15 + 2 = 17, and so on to 115 + 71 = 186). What lies before and behind them is left as the
  // library made it. `from` is captured by value, so the hook holds its own copy.
  archive::SetHeaderFill([from](archive::MemberHeader& h) {
    for (auto [offset, width] : std::vector<std::pair<size_t, size_t>>{
             {15, 2}, {17, 2}, {19, 2}, {21, 4}, {25, 13}, {38, 41}, {79, 36}, {115, 71}}) {
      std::memcpy(&h.bytes[offset], &from.bytes[offset], width);
    }
  });
  // The snippet is added by its path in the scratch directory, but the member may carry just the
  // file name, or the bytes would differ from those of the run.
  archive::SetStoreNamesWithoutDirectory(true);
  trailer.SetSignature();
  // After a trailer that could not be read the rewrite is given 0 in place of the count.
  archive::SetRewriteTrailer(trailer, trailerRead ? count : uint16_t{0});
  ASSERT_EQ(archive::AddFileByName(saved), 0);
  archive::CloseArchive();
  // The hooks and the name setting are global. Left in place they would act on the next add and on
  // the run under test in the same process.
  archive::ClearHooks();
  archive::SetStoreNamesWithoutDirectory(false);
  support::FileErase(saved);
}

// Visits the first `limit` members of the packet as the pass does and adds, one by one, each
// whose key is not yet in its topic file.
void SingleAdds(const std::string& packet, const std::string& dir, size_t limit,
                const std::string& scratchDos) {
  // The directory stays in memory until DisposeHolder, so the packet can be closed here and opened
  // again by TextOf, between the adds to other files.
  auto holder = archive::NewHolder(archive::kSortNumber);
  archive::ReadHolderDirectoryForReading(packet, *holder);
  archive::CloseArchive();
  size_t visited = 0;
  // The step also runs after a `continue`, so skipped members count towards the limit, just as
  // StopAfter counts each one it is shown.
  for (const archive::DirEntry* e = holder->directory.head; e != nullptr && visited < limit;
       e = e->next, ++visited) {
    if (!installer::PlainTopicName(e->header.Topic())) continue;
    const std::string target = installer::TargetPath(dir, e->header.Topic());
    // Three targets are passed over: a file that is no archive, an archive that already holds the
    // key, and a directory of that name. When nothing is there, AddOne creates the file.
    if (support::FilePresent(target)) {
      if (!installer::IsArchive(target) || KeyPresent(target, e->header.SnippetKey())) continue;
    } else if (support::IsDirectory(target)) {
      continue;
    }
    AddOne(target, support::JoinPath(dir, e->header.Topic()), e->header, TextOf(packet, *e),
           scratchDos);
  }
  archive::DisposeHolder(holder);
}

// --- the run under test ---

struct StopAfter : installer::PassReporter {
  // The run is told to stop once `limit` members have been visited. A limit of 0 answers yes to
  // the first question; SIZE_MAX lets a run go to its end.
  size_t limit;
  size_t visited = 0;
  std::vector<uint16_t> fatals;
  explicit StopAfter(size_t k) : limit(k) {}
  void MemberVisited(uint32_t, uint32_t, const archive::DirEntry&) override { ++visited; }
  bool StopRequested() override { return visited >= limit; }
  void Fatal(support::Status status) override { fatals.push_back(status); }
  // A refusal goes into the same list as a fatal error, so a test that finds `fatals` empty has
  // ruled out both.
  void Refused(std::string_view) override { fatals.push_back(support::Status::kUpdateRunning); }
};

// The run under test: C:\PKT.QIB into the directory, no obsolete table.
uint16_t InstallPacket(const std::string& dir, installer::PassReporter& reporter) {
  // The packet lives in this function and so outlasts the run that reads from its Source().
  installer::Packet packet;
  EXPECT_EQ(packet.Open("C:\\PKT.QIB"), installer::PacketFailure::None);
  return installer::RunInstall(packet.Source(), dir, {}, reporter).status;
}

// What one topic file holds before the run. The title "SPOILED" is a mark for Lay and does not
// reach the file; `raw` makes Lay ignore the members and the title.
struct TopicSetup {
  std::string file;
  std::vector<Member> members;
  std::string title = "MY TITLE";
  std::string raw = {};  // when set, the file holds these bytes instead
};

struct Case {
  const char* name;
  std::vector<TopicSetup> topics;
  std::vector<Member> packet;
};

// GoogleTest finds this by its name and prints the case's name with it, instead of dumping the
// object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Makes members `from` to `from + n - 1`. Name, text, subject and the last two values all change
// with the number, so a mixed-up header shows in the bytes. Two calls with the same arguments give
// identical members, which the repeated-key case uses.
std::vector<Member> Snippets(const std::string& topic, int from, int n, const std::string& text) {
  std::vector<Member> out;
  for (int i = from; i < from + n; ++i)
    out.push_back({"P" + std::to_string(i) + ".PAS", text + std::to_string(i) + "\r\n", 0, topic,
                   "subject " + std::to_string(i), uint16_t(0x2000 + i), uint16_t(0x5000 + i)});
  return out;
}

std::vector<Member> Concat(std::vector<std::vector<Member>> parts) {
  std::vector<Member> out;
  for (auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<Case>& Cases() {
  // Built at the first call: the suite's registration at the end of this part asks for the cases
  // before main runs, when a global elsewhere might not exist yet.
  static const std::vector<Case> cases = {
      {"OneTopic",
       {{"DOS.QIB", Snippets("DOS.QIB", 1, 3, "old ")}},
       Snippets("DOS.QIB", 10, 6, "new snippet text ")},
      {"InterleavedTopics",
       {{"DOS.QIB", Snippets("DOS.QIB", 1, 2, "old ")},
        {"CRT.QIB", Snippets("CRT.QIB", 1, 1, "old ")}},
       [] {
         std::vector<Member> m;
         for (int i = 0; i < 9; ++i) {
           // i % 3 picks the topic, so each of the three gets every third member, and the texts
           // grow by 40 bytes from 50 to 370. DIRS.QIB is not laid out beforehand and has to be
           // created along the way.
           const char* topic = i % 3 == 0 ? "DOS.QIB" : i % 3 == 1 ? "CRT.QIB" : "DIRS.QIB";
           auto one = Snippets(topic, 20 + i, 1, std::string(50 + 40 * i, 'x'));
           m.insert(m.end(), one.begin(), one.end());
         }
         return m;
       }()},
      {"NumberedNamesCollidingAfterRemovals",
       {{"DOS.QIB",
         {{"0001.PAS", "one"}, {"0002.PAS", "two"}, {"0004.PAS", "four"}, {"0005.PAS", "five"}}}},
       Snippets("DOS.QIB", 30, 4, "fills the gaps ")},
      {"NewNamesMergedAmongMembersOutOfOrder",
       {{"DOS.QIB",
         {{"0009.PAS", "nine"},
          {"0001.PAS", "one"},
          {"ZZZ.TXT", "letters"},
          {"0002.PAS", "two"},
          {"0007.PAS", "seven"}}}},
       Snippets("DOS.QIB", 70, 5, "merged ")},
      {"TopicCreatedByTheFirstMemberAndOneRetitled",
       {{"CRT.QIB", Snippets("CRT.QIB", 1, 2, "old "), "UNTITLED"}},
       Concat({Snippets("DIRS.QIB", 40, 2, "created "), Snippets("CRT.QIB", 42, 2, "retitled "),
               Snippets("DIRS.QIB", 44, 1, "created ")})},
      {"EmptyMembersCtrlZAndARepeatedKey",
       {},
       Concat({{{"E.PAS", "", 0, "MATH.QIB"}},
               {{"Z.PAS",
                 std::string("abc\x1A"
                             "def",
                             7),
                 0, "MATH.QIB"}},
               Snippets("MATH.QIB", 50, 1, "twice "),
               Snippets("MATH.QIB", 50, 1, "twice ")})},
      {"NonArchiveTargetsAndATrailerWithoutItsMakerWord",
       {{"FILES.QIB", {}, "", "not an archive at all"},
        {"DOS.QIB", Snippets("DOS.QIB", 1, 2, "old "), "SPOILED"}},
       Concat({Snippets("FILES.QIB", 60, 2, "skipped "), Snippets("DOS.QIB", 62, 2, "counted ")})},
      // A drive or directory part is cut off: the member is filed in the archive directory.
      {"TopicNamesWithADriveOrDirectoryPart",
       {{"DOS.QIB", Snippets("DOS.QIB", 1, 1, "old ")}},
       Concat({Snippets("C:DOS.QIB", 80, 1, "drive "), Snippets("..\\DOS.QIB", 81, 1, "up "),
               Snippets("\\DOS.QIB", 82, 1, "root "), Snippets("A:\\X\\DOS.QIB", 83, 1, "deep "),
               Snippets("\\ANSI", 84, 1, "no extension "), Snippets("D:CRT.QIB", 85, 1, "new ")})},
      // Filed at NAME.LZH, titled from the name the topic joins to.
      {"TopicsWithoutExtensionTitledFromTheirCategory",
       {},
       Concat({Snippets("ANSI", 90, 2, "ansi "), Snippets("DOS", 92, 1, "dos "),
               Snippets("NOSUCH", 93, 1, "unknown ")})},
      // What cannot be a file name is skipped.
      {"TopicNamesThatCannotBeFileNames",
       {},
       Concat({Snippets("*.QIB", 95, 1, "wild "), Snippets("  ", 96, 1, "blank "),
               Snippets("DOS.)1(", 97, 1, "temporary "), Snippets("C:\\X?.QIB", 98, 1, "wild "),
               Snippets("C:", 99, 1, "no name "), Snippets("DOS.QIB", 100, 1, "kept ")})},
  };
  return cases;
}

class EngineOracle : public TempDrive, public ::testing::WithParamInterface<Case> {
 protected:
  // In the constructor, which GoogleTest runs before SetUp, so the choice is made before the first
  // file is written.
  EngineOracle() { UseMemoryFiles(); }

  void SetUp() override {
    TempDrive::SetUp();
    // Beside ONE and RUN, not in them, so the temporary snippet files stay out of the comparison.
    MakeDirs(Root() / "SCRATCH");
  }

  void Lay(const std::string& dir) {
    MakeDirs(Root() / dir);
    for (const TopicSetup& t : GetParam().topics) {
      const std::string dos = "C:\\" + dir + "\\" + t.file;
      if (!t.raw.empty()) {
        WriteText(Root() / dir / t.file, t.raw);
        continue;
      }
      // MakeArchive writes a sound file, and the trailer is spoiled afterwards. The title in it is
      // then a plain "X".
      MakeArchive(dos, t.members, t.title == "SPOILED" ? "X" : t.title);
      if (t.title == "SPOILED") {
        ChangeTrailer(Root() / dir / t.file, archivetest::SpoilMakerWord);
      }
    }
  }

  // The run under test stopped after k members against single adds of the first k.
  void Compare(size_t k) {
    SCOPED_TRACE("stopped after " + std::to_string(k));
    // Both directories are laid out anew for each k, or the second round would start from files
    // that already hold the packet's members.
    DeleteTree(Root() / "ONE");
    DeleteTree(Root() / "RUN");
    Lay("ONE");
    Lay("RUN");
    SingleAdds("C:\\PKT.QIB", "C:\\ONE", k, "C:\\SCRATCH");
    StopAfter reporter(k);
    EXPECT_EQ(InstallPacket("C:\\RUN", reporter), 0);
    EXPECT_TRUE(reporter.fatals.empty());
    // The whole directories are compared, so a topic file too many or too few fails as well as a
    // differing byte.
    EXPECT_EQ(Files(Root() / "RUN"), Files(Root() / "ONE"));
  }
};

TEST_P(EngineOracle, EqualsSingleAddsByteForByteWhetherCompleteOrStoppedAfterK) {
  MakeArchive("C:\\PKT.QIB", GetParam().packet, "PKT");
  const size_t n = GetParam().packet.size();
  // The complete run, none, the first member, half and all but the last. With four members that is
  // 4, 0, 1, 2 and 3, every place where the run can stop.
  for (size_t k : {n, size_t{0}, size_t{1}, n / 2, n - 1})
    Compare(k);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Packets, EngineOracle, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// --- obsolete removal against one removal rewrite per row ---

// Removes the first member with the key, in a rewrite of its own, as one table row does.
void RemoveOne(const std::string& path, uint32_t key) {
  // A row whose topic file is missing or is no archive changes nothing, as NONE.QIB and TEXT.QIB
  // check below.
  if (!support::FilePresent(path) || !installer::IsArchive(path)) return;
  ASSERT_EQ(archive::OpenArchive(path), 0);
  archive::DirList list;
  archive::NameList all;
  archive::InitDirectory(list);
  archive::ReadDirectory(list, all);
  ASSERT_EQ(archive::ArchiveStatus(), 0);
  archive::Trailer trailer;
  archive::ReadTrailer(trailer);
  // A trailer that cannot be read leaves its status behind. It is reset so that the removal starts
  // clean of it.
  archive::SetArchiveStatus(support::Status::kOk);
  for (archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    if (e->header.SnippetKey() != key) continue;
    const bool othersLeft = list.count > 1;
    // A trailer that says 0 stays at 0 and does not wrap to 65535. The count goes down from what
    // the trailer says, while `othersLeft` goes by the members really present.
    const uint16_t left =
        trailer.MemberCount() == 0 ? uint16_t{0} : static_cast<uint16_t>(trailer.MemberCount() - 1);
    trailer.SetSignature();
    if (othersLeft) archive::SetRewriteTrailer(trailer, left);
    ASSERT_EQ(archive::DeleteMemberAt(*e), 0);
    // An archive without members is not kept: taking out the last one removes the file, so no
    // trailer is prepared for it.
    if (!othersLeft) support::FileErase(path);
    // One row takes out one member. CRT.QIB, with key a twice and one row for it, keeps its
    // second.
    break;
  }
  archive::CloseArchive();
  archive::FreeDirectory(list);
}

class RemovalOracle : public TempDrive {
 protected:
  RemovalOracle() { UseMemoryFiles(); }
};

TEST_F(RemovalOracle, EachTopicFileRewrittenOnceEqualsOneRemovalPerRow) {
  const uint32_t a = 0xA1, b = 0xB2, c = 0xC3;
  // Rows for the same file are spread out, as the three for DOS.QIB, so the run has to gather them
  // before its single rewrite. SHARED.QIB has the same row twice for two members with one key.
  const std::vector<installer::ObsoleteRow> rows = {
      {"DOS.QIB", a},    {"CRT.QIB", a},    {"DOS.QIB", b},  {"ONLY.QIB", c}, {"DOS.QIB", c},
      {"ZERO.QIB", a},   {"ZERO.QIB", b},   {"ONE.QIB", a},  {"NONE.QIB", a}, {"TEXT.QIB", a},
      {"SHARED.QIB", b}, {"SHARED.QIB", b}, {"NINE.QIB", a}, {"NINE.QIB", b}};
  auto lay = [&](const std::string& dir) {
    MakeDirs(Root() / dir);
    const std::string d = "C:\\" + dir + "\\";
    MakeArchive(d + "DOS.QIB", {{"0001.PAS", "keep"},
                                {"0002.PAS", "a", a},
                                {"0003.PAS", "b", b},
                                {"0004.PAS", "c", c},
                                {"0005.PAS", "keep too"}});
    MakeArchive(d + "CRT.QIB", {{"0001.PAS", "a", a}, {"0002.PAS", "a again", a}});
    MakeArchive(d + "ONLY.QIB", {{"0001.PAS", "c", c}});
    MakeArchive(d + "ZERO.QIB", {{"0001.PAS", "a", a}, {"0002.PAS", "b", b}, {"0003.PAS", "k"}});
    MakeArchive(d + "NINE.QIB", {{"0001.PAS", "a", a}, {"0002.PAS", "b", b}, {"0003.PAS", "k"}});
    MakeArchive(d + "ONE.QIB", {{"0001.PAS", "a", a}, {"0002.PAS", "k"}, {"0003.PAS", "l"}});
    MakeArchive(d + "SHARED.QIB", {{"0001.PAS", "b", b}, {"0001.PAS", "b twin", b}, {"X", "k"}},
                "UNTITLED");
    WriteText(Root() / dir / "TEXT.QIB", "no archive");
    // Puts a false count into the trailers of three files with three members each. Counting down
    // by rows gives 0, 0 for ZERO, 0 for ONE, and 8, 7 for NINE.
    for (const auto& [name, count] :
         {std::pair{"ZERO.QIB", 0}, std::pair{"ONE.QIB", 1}, std::pair{"NINE.QIB", 9}}) {
      auto bytes = ReadBytes(Root() / dir / name);
      bytes[bytes.size() - 2] = uint8_t(count);
      WriteBytes(Root() / dir / name, bytes);
    }
  };
  lay("ONE");
  lay("RUN");
  for (const auto& row : rows)
    RemoveOne(installer::TargetPath("C:\\ONE", row.topicFile), row.key);
  // An empty directory in place of a packet's, so the obsolete rows are all the work this run has.
  archive::DirList none;
  StopAfter reporter(SIZE_MAX);
  const auto outcome = installer::RunInstall({none, "C:\\PKT.QIB"}, "C:\\RUN", rows, reporter);
  EXPECT_EQ(outcome.status, 0);
  // Of the 14 rows, those for NONE.QIB and TEXT.QIB find nothing; the other 12 take out one member
  // each.
  EXPECT_EQ(outcome.counts.removed, 12u);
  const auto one = Files(Root() / "ONE");
  const auto run = Files(Root() / "RUN");
  EXPECT_EQ(run, one);
  // Its only member was removed, so the file has to be gone, not left empty.
  EXPECT_FALSE(run.count("ONLY.QIB"));
}

// --- kills ---

// A run killed at varied moments leaves every topic file either as it was or as the whole run
// leaves it, and a second run then finishes the work.
class EngineKills : public TempDrive {};

TEST_F(EngineKills, AKilledRunLeavesEachTopicFileOldOrNewAndASecondRunFinishes) {
  const fs::path root = Root();
  const std::vector<std::string> topics = {"DOS.QIB", "CRT.QIB", "DIRS.QIB", "FILES.QIB"};
  std::vector<Member> packet;
  // 100 members for each of the four topics, with texts of 2000 to 2399 letters and a number, to
  // give the run enough work for a kill to fall inside it.
  for (int i = 0; i < 400; ++i) {
    auto one = Snippets(topics[size_t(i) % topics.size()], i, 1,
                        std::string(2000 + i, char('a' + i % 26)));
    packet.insert(packet.end(), one.begin(), one.end());
  }
  MakeArchive("C:\\PKT.QIB", packet, "PKT");
  // Must give the same bytes each time, since `before` is read once and compared with files laid
  // out again in every round.
  auto layOut = [&] {
    fs::remove_all(root / "QUIB");
    fs::create_directories(root / "QUIB");
    for (const std::string& t : topics)
      MakeArchive("C:\\QUIB\\" + t, Snippets(t, 1000, 50, std::string(3000, 'o')));
  };
  auto install = [] {
    StopAfter all(SIZE_MAX);
    return InstallPacket("C:\\QUIB", all);
  };
  layOut();
  std::map<std::string, std::vector<uint8_t>> before, after;
  for (const std::string& t : topics)
    before[t] = ReadBytes(root / "QUIB" / t);
  ASSERT_EQ(install(), 0);
  for (const std::string& t : topics)
    after[t] = ReadBytes(root / "QUIB" / t);

  // Microseconds from the fork to the kill. With a short delay the child may have done nothing,
  // with a long one it may have finished; the check below accepts both.
  for (int delayUs : {0, 300, 1000, 2000, 4000, 8000, 15000}) {
    SCOPED_TRACE(delayUs);
    layOut();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so that it neither returns into the test runner nor runs the
    // parent's exit handlers a second time.
    if (pid == 0) _exit(install() == 0 ? 0 : 1);
    usleep(useconds_t(delayUs));
    // SIGKILL cannot be caught, so the child gets no chance to tidy up. If it has already ended,
    // its pid is still reserved until the waitpid below.
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    for (const std::string& t : topics) {
      const auto now = ReadBytes(root / "QUIB" / t);
      // Each file is judged by itself: one topic may be new while the next is still old, but no
      // file may be in between.
      EXPECT_TRUE(now == before[t] || now == after[t]) << t;
    }
    // Runs over whatever mixture the kill left. Members already in a finished file are recognised
    // by their keys and not added twice, so all four must end up equal to `after`.
    ASSERT_EQ(install(), 0);
    for (const std::string& t : topics)
      EXPECT_EQ(ReadBytes(root / "QUIB" / t), after[t]) << t;
  }
}

}  // namespace
