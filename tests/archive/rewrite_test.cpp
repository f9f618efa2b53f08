// Adding and deleting members: merge order, replacement, byte-for-byte copies, and rewrites
// that leave the archive whole whatever happens (failures, a full disk, a killed process).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "archive/archive.h"
#include "archive_fixture.h"
#include "platform/runtime.h"

namespace archivetest {
namespace {

using namespace archive;

// Checks that changing an archive gives exactly the expected file, and that a change which fails
// midway leaves the old one in place. The archive code keeps one current archive, a status and a
// few settings as shared state: a test opens or creates the archive, sets a trailer or hook where
// it needs one, and calls an add or delete, which builds NAME.)2(, renames it over the archive and
// closes. To see the result the test opens the archive again. Some tests run rewrites in child
// processes that are limited, interrupted or killed, or swap the file during one.
class RewriteTest : public ArchiveTest {
 protected:
  // An archive holding stored members of the given names (their data is the name twice).
  void MakeArchive(const std::string& name, const std::vector<std::string>& members) {
    std::vector<RawMember> raw;
    for (const std::string& m : members)
      raw.push_back(Member(m, m + m));
    Put(name, ArchiveBytes(raw));
  }

  // The host directory holds nothing but these names (no temporary files).
  void ExpectOnly(std::vector<std::string> names) {
    // The parameter is a copy, sorted here so that callers may give the names in any order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Listing(), names);
  }

  // Every member of the archive, name and unpacked bytes, checked against its CRC.
  std::vector<std::pair<std::string, Bytes>> Contents(const std::string& archiveName) {
    std::vector<std::pair<std::string, Bytes>> out;
    // Opening makes this the current archive, so callers must be done with theirs. A failed open
    // is recorded with ADD_FAILURE because the fatal ASSERT macros cannot be used in a function
    // that returns a value.
    if (OpenArchive(archiveName) != 0) {
      ADD_FAILURE() << "open " << archiveName << ": " << ArchiveStatus();
      return out;
    }
    DirList list;
    NameList all;
    ReadDirectory(list, all);
    EXPECT_EQ(ArchiveStatus(), 0);
    for (DirEntry* e = list.head; e != nullptr; e = e->next) {
      uint16_t status = 0;
      Bytes data = Extract(*e, status);
      EXPECT_EQ(status, 0) << e->header.Name();
      // Pairs in archive order, not a map by name, so that a wrong order or two members of one
      // name show up.
      out.emplace_back(e->header.Name(), data);
    }
    CloseArchive();
    return out;
  }
};

// Permissions, links, full disks and other processes: on real files.
using RewriteOnRealFiles = quibtest::OnRealFiles<RewriteTest>;

TEST_F(RewriteTest, AddToAFreshArchiveGivesThePackedFileAndTheEndByte) {
  const Bytes text = TextBytes(3000);
  Put("0060.PAS", text);
  ASSERT_EQ(CreateArchive("NEW.QIB"), 0);
  ASSERT_EQ(AddFileByName("0060.PAS"), 0);
  EXPECT_FALSE(ArchiveIsOpen());
  const Bytes file = Get("NEW.QIB");
  const Bytes packed = Pack(text);
  // 187 bytes up to the name, 8 of name and 2 of CRC make 197; the packed data and one zero end
  // byte follow.
  ASSERT_EQ(file.size(), 197 + packed.size() + 1);
  EXPECT_EQ(file.substr(2, 5), "-qb1-");
  EXPECT_EQ(file.substr(197, packed.size()), packed);
  EXPECT_EQ(file.back(), '\0');
  MemberHeader h;
  // On disk the CRC follows the name directly, at 195 and 196, whereas the record keeps it at 266,
  // so only the first 195 bytes can be copied straight across.
  std::copy(file.begin(), file.begin() + 195, h.bytes.begin());
  EXPECT_EQ(h.PackedSize(), packed.size());
  EXPECT_EQ(h.OriginalSize(), text.size());
  EXPECT_EQ(h.Name(), "0060.PAS");
  // The casts keep a byte of 0x80 or more from being sign-extended where char is signed, which
  // would set all the higher bits.
  EXPECT_EQ(static_cast<uint8_t>(file[195]) | static_cast<uint8_t>(file[196]) << 8, Crc16(text));
  // The caller then writes the trailer.
  ASSERT_EQ(OpenArchive("NEW.QIB"), 0);
  Trailer t = DefaultTrailer();
  t.SetTitle("DIRECTORY HANDLING ROUTINES");
  // WriteTrailer updates the count in t itself: given 0, it arrives at 1, the number of members in
  // the file.
  WriteTrailer(t, 0);
  CloseArchive();
  EXPECT_EQ(t.MemberCount(), 1);
  EXPECT_EQ(Contents("NEW.QIB"), (std::vector<std::pair<std::string, Bytes>>{{"0060.PAS", text}}));
  ExpectOnly({"0060.PAS", "NEW.QIB"});
}

TEST_F(RewriteTest, NewMembersSlotInByNameAndReplaceTheirNamesakes) {
  MakeArchive("A.QIB", {"0059.PAS", "0060.PAS", "0062.PAS"});
  Put("0061.PAS", "sixty-one");
  Put("0060.PAS", "new sixty");
  ASSERT_EQ(OpenArchive("A.QIB"), 0);
  NameList masks;
  // Given out of order: the merge places the files by name, and 0060.PAS takes the place of the
  // old member instead of standing beside it.
  AddMask(masks, "0061.PAS");
  AddMask(masks, "0060.PAS");
  ASSERT_EQ(AddFiles(masks), 0);
  auto contents = Contents("A.QIB");
  EXPECT_EQ(contents,
            (std::vector<std::pair<std::string, Bytes>>{{"0059.PAS", "0059.PAS0059.PAS"},
                                                        {"0060.PAS", "new sixty"},
                                                        {"0061.PAS", "sixty-one"},
                                                        {"0062.PAS", "0062.PAS0062.PAS"}}));
  ExpectOnly({"0060.PAS", "0061.PAS", "A.QIB"});
}

TEST_F(RewriteTest, KeptMembersAreCopiedByteForByte) {
  std::vector<RawMember> raw = {Member("0001.PAS", TextBytes(5000), true), Member("0003.PAS", "x")};
  Bytes file = ArchiveBytes(raw);
  // Scribble behind the first member's subject text; the checksum covers it.
  MemberHeader h;
  std::copy(file.begin(), file.begin() + 195, h.bytes.begin());
  // The checksum includes the two CRC bytes, so they have to be moved from their place on disk to
  // their place in the record before it is computed.
  h.bytes[266] = static_cast<uint8_t>(file[195]);
  h.bytes[267] = static_cast<uint8_t>(file[196]);
  h.bytes[hdr::kSubject + 30] = 0xEE;
  h.SetChecksum(HeaderChecksum(h));
  std::copy(h.bytes.begin(), h.bytes.begin() + 195, file.begin());
  Put("K.QIB", file);
  // Taken after the scribble. A rewrite that rebuilt the header from its fields would lose the
  // 0xEE and fail the comparison below.
  const Bytes firstMember = file.substr(0, MemberBytes(raw[0]).size());
  Put("0002.PAS", "two");
  ASSERT_EQ(OpenArchive("K.QIB"), 0);
  ASSERT_EQ(AddFileByName("0002.PAS"), 0);
  EXPECT_TRUE(Get("K.QIB").substr(0, firstMember.size()) == firstMember);
}

TEST_F(RewriteTest, StoredFallbackAndEmptyFiles) {
  Put("ONE.PAS", "1");
  Put("NOISE.PAS", NoiseBytes(10000));
  Put("EMPTY.PAS", "");
  ASSERT_EQ(CreateArchive("S.QIB"), 0);
  int hookCalls = 0;
  // Called once for each file added, the empty one included, hence the count of 3.
  SetHeaderFill([&hookCalls](MemberHeader&) { ++hookCalls; });
  NameList masks;
  AddMask(masks, "*.PAS");
  ASSERT_EQ(AddFiles(masks), 0);
  EXPECT_EQ(hookCalls, 3);
  ASSERT_EQ(OpenArchive("S.QIB"), 0);
  DirList list;
  NameList all;
  ReadDirectory(list, all);
  ASSERT_EQ(list.count, 3u);
  struct Expect {
    const char* name;
    char digit;
    uint32_t packed, original;
  } expect[] = {{"EMPTY.PAS", '0', 0, 0}, {"NOISE.PAS", '0', 10000, 10000}, {"ONE.PAS", '0', 1, 1}};
  DirEntry* e = list.head;
  // Method digit 0 means stored. A single byte and noise do not shrink, and an empty file has
  // nothing to pack, so packed and original sizes agree in all three.
  for (const Expect& x : expect) {
    EXPECT_EQ(e->header.Name(), x.name);
    EXPECT_EQ(e->header.MethodDigit(), x.digit) << x.name;
    EXPECT_EQ(e->header.PackedSize(), x.packed) << x.name;
    EXPECT_EQ(e->header.OriginalSize(), x.original) << x.name;
    e = e->next;
  }
  EXPECT_EQ(list.head->header.DataCrc(), 0);
  // Each member takes 189 bytes (187 of header, 2 of CRC) plus its name and data: 198 + 198 +
  // 10000 + 196 + 1, and with the end byte 10594.
  CloseArchive();
  // Nothing of the longer packed form of NOISE.PAS stays behind the members.
  EXPECT_EQ(Get("S.QIB").size(), (189 + 9) + 0 + (189 + 9) + 10000 + (189 + 7) + 1 + 1u);
}

TEST_F(RewriteTest, AFileThatPacksToItsOwnSizeStaysPacked) {
  // The 16 equal bytes save just what the noise costs, so 300 bytes pack to 300. The assertion
  // below guards this balance: if the compressor's output changes, other data has to be found for
  // the tie.
  const Bytes data = Bytes(16, 'a') + NoiseBytes(284, 7);
  ASSERT_EQ(Pack(data).size(), data.size());
  Put("EVEN.PAS", data);
  ASSERT_EQ(CreateArchive("E.QIB"), 0);
  ASSERT_EQ(AddFileByName("EVEN.PAS"), 0);
  ASSERT_EQ(OpenArchive("E.QIB"), 0);
  MemberHeader h;
  int64_t dataPosition = 0;
  ASSERT_TRUE(ReadMemberHeader(h, dataPosition));
  // On a tie the packed method wins over storing.
  EXPECT_EQ(h.Method(), "-qb1-");
  EXPECT_EQ(h.PackedSize(), data.size());
  CloseArchive();
  EXPECT_EQ(Contents("E.QIB"), (std::vector<std::pair<std::string, Bytes>>{{"EVEN.PAS", data}}));
}

TEST_F(RewriteTest, HeaderFillHookSetsFieldsAndTheChecksumCoversThem) {
  Put("0060.PAS", TextBytes(800));
  ASSERT_EQ(CreateArchive("H.QIB"), 0);
  // The directory is read back without an error below, which shows that the checksum is taken
  // after the hook has set its fields. The hook leaves the name alone; it comes from the file.
  SetHeaderFill([](MemberHeader& h) {
    h.SetDateTime(0x2F1F6000);
    h.SetSnippetKey(0xB18CA8C3);
    h.SetTopic("EGAVGA.QIB");
    h.SetSubject("Subject");
    h.SetAuthor("Author");
    h.SetKeywords("a,b");
  });
  ASSERT_EQ(AddFileByName("0060.PAS"), 0);
  ASSERT_EQ(OpenArchive("H.QIB"), 0);
  DirList list;
  NameList all;
  ReadDirectory(list, all);
  ASSERT_EQ(ArchiveStatus(), 0);
  const MemberHeader& h = list.head->header;
  EXPECT_EQ(h.DateTime(), 0x2F1F6000u);
  EXPECT_EQ(h.SnippetKey(), 0xB18CA8C3u);
  EXPECT_EQ(h.Topic(), "EGAVGA.QIB");
  EXPECT_EQ(h.Keywords(), "a,b");
  EXPECT_EQ(h.Name(), "0060.PAS");
}

TEST_F(RewriteTest, WithoutHookFieldsComeFromTheFile) {
  Put("0060.PAS", "text");
  const int64_t modified = ModifiedSecondsOf(Host("0060.PAS"));
  ASSERT_EQ(CreateArchive("F.QIB"), 0);
  ASSERT_EQ(AddFileByName("0060.PAS"), 0);
  ASSERT_EQ(OpenArchive("F.QIB"), 0);
  DirList list;
  NameList all;
  ReadDirectory(list, all);
  ASSERT_EQ(list.count, 1u);
  // The date is the file's modification time in DOS form, and the fields a file cannot supply stay
  // zero or empty.
  EXPECT_EQ(list.head->header.DateTime(), platform::DosDateTimeFromUnix(modified));
  EXPECT_EQ(list.head->header.SnippetKey(), 0u);
  EXPECT_EQ(list.head->header.Subject(), "");
}

TEST_F(RewriteTest, NamesWithAndWithoutDirectory) {
  MakeDirs(Host("TMP"));
  Put("TMP/0060.PAS", "x");
  ASSERT_EQ(CreateArchive("D.QIB"), 0);
  SetStoreNamesWithoutDirectory(true);
  ASSERT_EQ(AddFileByName("C:\\TMP\\0060.PAS"), 0);
  ASSERT_EQ(OpenArchive("D.QIB"), 0);
  MemberHeader h;
  int64_t data = 0;
  ASSERT_TRUE(ReadMemberHeader(h, data));
  EXPECT_EQ(h.Name(), "0060.PAS");
  // 187 + 8: the header is sized for the shortened name.
  EXPECT_EQ(h.HeaderSize(), 195);
  CloseArchive();
  // The file replaces its namesake even though it comes from a directory.
  Put("TMP/0060.PAS", "y");
  ASSERT_EQ(OpenArchive("D.QIB"), 0);
  ASSERT_EQ(AddFileByName("C:\\TMP\\0060.PAS"), 0);
  EXPECT_EQ(Contents("D.QIB"), (std::vector<std::pair<std::string, Bytes>>{{"0060.PAS", "y"}}));

  // With directories kept, C:\TMP\0060.PAS is a different name from 0060.PAS, so it is added
  // beside that member, and behind it because an empty directory sorts first.
  SetStoreNamesWithoutDirectory(false);
  ASSERT_EQ(OpenArchive("D.QIB"), 0);
  ASSERT_EQ(AddFileByName("C:\\TMP\\0060.PAS"), 0);
  EXPECT_EQ(MemberNames("D.QIB"), (std::vector<std::string>{"0060.PAS", "C:\\TMP\\0060.PAS"}));
}

TEST_F(RewriteTest, NamesTooLongFailInsteadOfBeingCut) {
  MakeArchive("L.QIB", {"A.PAS"});
  const Bytes before = Get("L.QIB");
  // 70 + 1 + 5 = 76 characters fit a path but not a header, whose one-byte size allows a name of
  // 255 - 187 = 68. The second name has 81 characters and is over the path limit of 79 as well.
  // Both end with the same status.
  const std::string dir(70, 'D');
  MakeDirs(Host(dir));
  Put(dir + "/X.PAS", "x");
  ASSERT_EQ(OpenArchive("L.QIB"), 0);
  // A 76-character member name does not fit a header.
  EXPECT_EQ(AddFileByName(dir + "\\X.PAS"), Status::kPathNotFound);
  EXPECT_TRUE(Get("L.QIB") == before);
  ASSERT_EQ(OpenArchive("L.QIB"), 0);
  EXPECT_EQ(AddFileByName(dir + "\\LONGER.PAS"), Status::kPathNotFound);  // 81 characters
  ExpectOnly({dir, "L.QIB"});
}

TEST_F(RewriteOnRealFiles, TheRewrittenArchiveKeepsItsPermissions) {
  MakeArchive("P.QIB", {"0001.PAS"});
  chmod(Host("P.QIB").c_str(), 0640);
  Put("0002.PAS", "2");
  ASSERT_EQ(OpenArchive("P.QIB"), 0);
  // The rewrite puts a new file under the old name, so the mode has to be carried over to it. The
  // mask below drops the file-type bits.
  ASSERT_EQ(AddFileByName("0002.PAS"), 0);
  struct stat st;
  ASSERT_EQ(stat(Host("P.QIB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(RewriteTest, DeleteByNameAndDeleteOfAnAbsentName) {
  MakeArchive("D.QIB", {"0001.PAS", "0002.PAS", "0002.PAS", "0003.PAS"});
  const Bytes before = Get("D.QIB");
  ASSERT_EQ(OpenArchive("D.QIB"), 0);
  NameList absent;
  AddMask(absent, "0009.PAS");
  // Deleting nothing is still a rewrite: it succeeds, closes the archive and, with no trailer set,
  // drops the 129 trailer bytes while the end byte stays.
  ASSERT_EQ(DeleteMembers(absent), 0);
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_TRUE(Get("D.QIB") == before.substr(0, before.size() - 129));  // same members, no trailer

  ASSERT_EQ(OpenArchive("D.QIB"), 0);
  NameList two;
  AddMask(two, "0002.PAS");
  // Deletion by name takes both members called 0002.PAS.
  ASSERT_EQ(DeleteMembers(two), 0);
  EXPECT_EQ(MemberNames("D.QIB"), (std::vector<std::string>{"0001.PAS", "0003.PAS"}));
  ExpectOnly({"D.QIB"});
}

TEST_F(RewriteTest, DeleteGoesAheadAfterAnEarlierFailure) {
  // The installer reads the trailer before it deletes; a trailer without the maker word sets
  // 9965, and the deletion must still take place.
  Bytes file = ArchiveBytes({Member("0001.PAS", "1"), Member("0002.PAS", "2")});
  BreakMakerWord(file);
  Put("T.QIB", file);
  ASSERT_EQ(OpenArchive("T.QIB"), 0);
  Trailer t;
  ReadTrailer(t);
  ASSERT_EQ(ArchiveStatus(), Status::kNotArchive);
  NameList masks;
  AddMask(masks, "0001.PAS");
  // The status is deliberately still 9965 at this call; clearing it first would empty the test of
  // its point.
  EXPECT_EQ(DeleteMembers(masks), 0);
  EXPECT_EQ(MemberNames("T.QIB"), (std::vector<std::string>{"0002.PAS"}));
}

TEST_F(RewriteTest, DeletingTheOnlyMemberLeavesTheEndByte) {
  MakeArchive("O.QIB", {"0001.PAS"});
  ASSERT_EQ(OpenArchive("O.QIB"), 0);
  NameList masks;
  AddMask(masks, "0001.PAS");
  ASSERT_EQ(DeleteMembers(masks), 0);
  // An archive without members is a single zero byte. Opening it reports that it is not an
  // archive, and a trailer written after that leaves the file unchanged.
  EXPECT_EQ(Get("O.QIB"), Bytes(1, '\0'));
  EXPECT_EQ(OpenArchive("O.QIB"), Status::kNotArchive);
  Trailer t = DefaultTrailer();
  WriteTrailer(t, 0);
  CloseArchive();
  EXPECT_EQ(Get("O.QIB"), Bytes(1, '\0'));
}

// The data positions of an archive's members, in archive order.
std::vector<int64_t> DataPositions(const std::string& archiveName) {
  std::vector<int64_t> positions;
  // An archive that does not open gives an empty result, which callers catch by its size or with
  // at(). The positions hold until a rewrite moves the members.
  if (OpenArchive(archiveName) != 0) return positions;
  DirList list;
  NameList all;
  ReadDirectory(list, all);
  for (const DirEntry* e = list.head; e != nullptr; e = e->next)
    positions.push_back(e->dataPosition);
  CloseArchive();
  return positions;
}

TEST_F(RewriteTest, DeleteMemberAtTakesOnlyTheMemberAtThatPosition) {
  // Two members share a name, so a deletion that went by the name would take both of them or the
  // wrong one.
  const std::vector<RawMember> raw = {Member("0001.PAS", "one"), Member("0002.PAS", "first two"),
                                      Member("0002.PAS", "second two", true),
                                      Member("0003.PAS", "three")};
  using Listed = std::vector<std::pair<std::string, Bytes>>;
  struct Case {
    int index;  // the member to delete; -1: a position inside a member's data
    Listed expected;
  } cases[] = {
      {1, {{"0001.PAS", "one"}, {"0002.PAS", "second two"}, {"0003.PAS", "three"}}},
      {2, {{"0001.PAS", "one"}, {"0002.PAS", "first two"}, {"0003.PAS", "three"}}},
      {3, {{"0001.PAS", "one"}, {"0002.PAS", "first two"}, {"0002.PAS", "second two"}}},
      {-1,
       {{"0001.PAS", "one"},
        {"0002.PAS", "first two"},
        {"0002.PAS", "second two"},
        {"0003.PAS", "three"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Put("S.QIB", ArchiveBytes(raw, "SAME NAMES"));
    const Bytes before = Get("S.QIB");
    const std::vector<int64_t> positions = DataPositions("S.QIB");
    ASSERT_EQ(positions.size(), raw.size());
    DirEntry entry;
    // One byte past the start of a member's data is no member's position, so nothing may be
    // deleted and the file must come out identical, trailer included.
    entry.dataPosition = c.index < 0 ? positions[1] + 1 : positions[c.index];
    ASSERT_EQ(OpenArchive("S.QIB"), 0);
    Trailer t;
    ReadTrailer(t);
    // The count after the deletion is given outright here; other tests pass 0 and the rewrite
    // fills in the number of members.
    SetRewriteTrailer(t, static_cast<uint16_t>(c.expected.size()));
    SetArchiveStatus(Status::kNotArchive);  // an earlier failure does not keep the member
    ASSERT_EQ(DeleteMemberAt(entry), 0);
    EXPECT_FALSE(ArchiveIsOpen());
    EXPECT_EQ(Contents("S.QIB"), c.expected);
    if (c.index < 0) {
      EXPECT_TRUE(Get("S.QIB") == before);  // the same members, and trailer
    }
    ASSERT_EQ(OpenArchive("S.QIB"), 0);
    ReadTrailer(t);
    EXPECT_EQ(ArchiveStatus(), 0);
    EXPECT_EQ(t.Title(), "SAME NAMES");
    EXPECT_EQ(t.MemberCount(), c.expected.size());
    CloseArchive();
    ExpectOnly({"S.QIB"});
  }
}

TEST_F(RewriteTest, DeleteMemberAtFailuresLeaveTheArchiveAsItWas) {
  const std::vector<RawMember> raw = {Member("0001.PAS", "one"), Member("0002.PAS", "two")};
  Bytes damaged = ArchiveBytes(raw);
  // Byte 1 of a header is its checksum, so one flipped bit makes the second header fail while the
  // first stays readable and can be named for deletion.
  damaged[MemberBytes(raw[0]).size() + 1] ^= 1;  // the second header's checksum fails
  struct Case {
    const char* what;
    Bytes file;
    bool blockNewFile;  // a directory takes the new file's name
    bool open;
    uint16_t status;
  } cases[] = {
      {"new file cannot be made", ArchiveBytes(raw), true, true, 0},
      {"damaged member behind it", damaged, false, true, Status::kBadFormat},
      {"archive not open", ArchiveBytes(raw), false, false, platform::kErrInvalidHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("F.QIB", c.file);
    // A directory under the new file's name makes creating that file fail.
    if (c.blockNewFile) MakeDirs(Host("F.)2("));
    DirEntry entry;
    // Taken before the archive is opened for the rewrite, because DataPositions closes it again;
    // in the third case it then stays closed.
    entry.dataPosition = DataPositions("F.QIB").at(0);
    if (c.open) {
      ASSERT_EQ(OpenArchive("F.QIB"), 0);
    }
    SetRewriteTrailer(DefaultTrailer(), 1);
    const uint16_t status = DeleteMemberAt(entry);
    // 0 in a row leaves the exact code open; the call must still end with some failure.
    if (c.status != 0) {
      EXPECT_EQ(status, c.status);
    }
    EXPECT_NE(status, 0);
    EXPECT_FALSE(ArchiveIsOpen());
    EXPECT_TRUE(Get("F.QIB") == c.file);
    // The blocking directory has to go before the listing, and before the next rewrite needs its
    // name.
    DeleteEntry(Host("F.)2("));
    ExpectOnly({"F.QIB"});
    // The trailer was for that rewrite only.
    ASSERT_EQ(OpenArchive("F.QIB"), 0);
    NameList none;
    AddMask(none, "NONE.PAS");
    DeleteMembers(none);
    if (c.status != Status::kBadFormat) {
      EXPECT_EQ(Get("F.QIB").back(), '\0');
    }
  }
}

TEST_F(RewriteTest, BytesBeforeTheFirstHeaderSurviveEveryRewrite) {
  // One spoilt byte in the first member's method magic: the first header found is the second
  // member's, and the first member's bytes stand before it.  Every kind of rewrite keeps them.
  const std::vector<RawMember> raw = {Member("0001.PAS", "one"), Member("0002.PAS", "two"),
                                      Member("0003.PAS", "three")};
  Bytes file = ArchiveBytes(raw);
  file[2] = 'x';
  // Member 0001.PAS takes 187 + 8 + 2 + 3 = 200 bytes, so the first header is found at 200, and
  // what stands before it counts as a prefix instead of a member.
  const Bytes prefix = file.substr(0, MemberBytes(raw[0]).size());
  Put("NEW.PAS", "new");
  enum Op { kAdd, kDelete, kDeleteAt };
  struct Case {
    Op op;
    std::vector<std::string> names;  // the members found afterwards
  } cases[] = {
      {kAdd, {"0002.PAS", "0003.PAS", "NEW.PAS"}},
      {kDelete, {"0002.PAS"}},
      {kDeleteAt, {"0003.PAS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Put("P.QIB", file);
    ASSERT_EQ(OpenArchive("P.QIB"), 0);
    ASSERT_EQ(FirstHeaderPosition(), static_cast<int64_t>(prefix.size()));
    // The deletion by position needs this list: its first entry is 0002.PAS, which leaves 0003.PAS
    // alone.
    DirList list;
    NameList all;
    ReadDirectory(list, all);
    ASSERT_EQ(list.count, 2u);
    NameList masks;
    switch (c.op) {
      case kAdd:
        AddMask(masks, "NEW.PAS");
        EXPECT_EQ(AddFiles(masks), 0);
        break;
      case kDelete:
        AddMask(masks, "0003.PAS");
        EXPECT_EQ(DeleteMembers(masks), 0);
        break;
      case kDeleteAt:
        EXPECT_EQ(DeleteMemberAt(*list.head), 0);
        break;
    }
    const Bytes after = Get("P.QIB");
    EXPECT_TRUE(after.substr(0, prefix.size()) == prefix);
    EXPECT_EQ(MemberNames("P.QIB"), c.names);
    ASSERT_EQ(OpenArchive("P.QIB"), 0);
    EXPECT_EQ(FirstHeaderPosition(), static_cast<int64_t>(prefix.size()));
    CloseArchive();
    ExpectOnly({"NEW.PAS", "P.QIB"});
  }
}

TEST_F(RewriteOnRealFiles, ABreakDuringARewriteEndsAtAMemberAndDeletesTheNewFile) {
  // The child has a termination request waiting when its rewrite starts: the rewrite acts on
  // it between members, and the exit chain deletes NAME.)2(.
  MakeArchive("B.QIB", {"0001.PAS", "0002.PAS", "0003.PAS"});
  const Bytes before = Get("B.QIB");
  Put("NEW.PAS", "new");
  for (int op = 0; op < 3; ++op) {
    SCOPED_TRACE(op);
    pid_t pid = fork();
    // The child must leave through _exit or the break itself; returning from here would make it
    // run the remaining tests a second time.
    if (pid == 0) {
      platform::InstallFaultHandlers();
      if (OpenArchive("B.QIB") != 0) _exit(3);
      DirList list;
      NameList all;
      ReadDirectory(list, all);
      NameList masks;
      AddMask(masks, op == 0 ? "NEW.PAS" : "0002.PAS");
      // Without the handlers installed above, SIGTERM would end the child on the spot and the
      // rewrite would not be reached.
      raise(SIGTERM);
      if (op == 0) AddFiles(masks);
      if (op == 1) DeleteMembers(masks);
      if (op == 2) DeleteMemberAt(*list.head);
      // Reached when the rewrite came back in spite of the request. 4 tells that apart from 3, a
      // failed open, and from the expected 128 + 15 = 143.
      _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(Get("B.QIB") == before);
    ExpectOnly({"B.QIB", "NEW.PAS"});
  }
}

TEST_F(RewriteTest, AnArchiveWithoutMembersCanBeFilledWhenTheCallerGoesOn) {
  Put("E.QIB", Bytes(1, '\0') + TrailerBytes("EMPTY TOPIC", 0));
  ASSERT_EQ(OpenArchive("E.QIB"), Status::kNotArchive);
  // The open reports a failure yet leaves the archive usable, with 0 as the place for the first
  // member.
  EXPECT_EQ(FirstHeaderPosition(), 0);
  // Cleared so that the status checked after ReadTrailer belongs to that call.
  SetArchiveStatus(Status::kOk);
  Trailer t;
  ReadTrailer(t);
  ASSERT_EQ(ArchiveStatus(), 0);
  EXPECT_EQ(t.Title(), "EMPTY TOPIC");
  SetRewriteTrailer(t, 0);
  Put("0001.PAS", "one");
  ASSERT_EQ(AddFileByName("0001.PAS"), 0);
  EXPECT_EQ(Contents("E.QIB"), (std::vector<std::pair<std::string, Bytes>>{{"0001.PAS", "one"}}));
  ASSERT_EQ(OpenArchive("E.QIB"), 0);
  ReadTrailer(t);
  EXPECT_EQ(t.Title(), "EMPTY TOPIC");
  EXPECT_EQ(t.MemberCount(), 1);
}

TEST_F(RewriteTest, RewriteTrailerChangesWithTheMembersInOneStep) {
  MakeArchive("T.QIB", {"0001.PAS", "0002.PAS"});
  Put("0003.PAS", "3");
  ASSERT_EQ(OpenArchive("T.QIB"), 0);
  Trailer t = DefaultTrailer();
  t.SetTitle("KEPT TITLE");
  // The new title exists only in this record, so finding it in the file shows that the rewrite
  // wrote the trailer. The count passed is 0 and the file gets 3, two old members and the new one.
  SetRewriteTrailer(t, 0);
  ASSERT_EQ(AddFileByName("0003.PAS"), 0);
  ASSERT_EQ(OpenArchive("T.QIB"), 0);
  Trailer back;
  ReadTrailer(back);
  EXPECT_EQ(ArchiveStatus(), 0);
  EXPECT_EQ(back.Title(), "KEPT TITLE");
  EXPECT_EQ(back.MemberCount(), 3);
  // Used once: the next rewrite writes no trailer.
  NameList masks;
  AddMask(masks, "0001.PAS");
  ASSERT_EQ(DeleteMembers(masks), 0);
  EXPECT_EQ(Get("T.QIB").back(), '\0');
}

TEST_F(RewriteOnRealFiles, FailuresLeaveTheArchiveAsItWas) {
  MakeArchive("F.QIB", {"0001.PAS", "0005.PAS"});
  const Bytes before = Get("F.QIB");
  Put("0002.PAS", "fine");
  Put("0003.PAS", "unreadable");
  chmod(Host("0003.PAS").c_str(), 0);
  // Root can read a file that has no permission bits, so the unreadable-file case is left out for
  // it.
  const bool root = geteuid() == 0;

  ASSERT_EQ(OpenArchive("F.QIB"), 0);
  NameList none;
  // An empty list is refused and the archive stays open, whereas a mask that finds no file, below,
  // ends with it closed.
  EXPECT_EQ(AddFiles(none), Status::kNothingToAdd);
  EXPECT_TRUE(ArchiveIsOpen());

  NameList missing;
  AddMask(missing, "*.XYZ");
  EXPECT_EQ(AddFiles(missing), Status::kFileNotFound);
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_TRUE(Get("F.QIB") == before);

  if (!root) {
    ASSERT_EQ(OpenArchive("F.QIB"), 0);
    NameList both;
    // Matches 0002.PAS and 0003.PAS. The first can be read, but an add is all or nothing, so error
    // 5 from the second keeps both out.
    AddMask(both, "000?.PAS");
    EXPECT_EQ(AddFiles(both), 5);
    EXPECT_TRUE(Get("F.QIB") == before);
  }

  // A damaged old directory is 9964.
  Bytes damaged = before;
  // Flips one bit of the first header's checksum.
  damaged[1] ^= 1;
  Put("F.QIB", damaged);
  ASSERT_EQ(OpenArchive("F.QIB"), 0);
  EXPECT_EQ(AddFileByName("0002.PAS"), Status::kBadFormat);
  EXPECT_TRUE(Get("F.QIB") == damaged);
  chmod(Host("0003.PAS").c_str(), 0644);
  ExpectOnly({"0002.PAS", "0003.PAS", "F.QIB"});
}

TEST_F(RewriteOnRealFiles, NeverAddsTheArchiveOrItsTemporaryFiles) {
  MakeArchive("SELF.QIB", {"A.PAS"});
  Put("SELF.)1(", "stale old file");
  Put("OTHER.PAS", "other");
  ASSERT_EQ(OpenArchive("SELF.QIB"), 0);
  // The pattern also covers SELF.QIB itself and its stale old file, and both must stay out of the
  // archive.
  ASSERT_EQ(AddFileByName("*.*"), 0);
  EXPECT_EQ(MemberNames("SELF.QIB"), (std::vector<std::string>{"A.PAS", "OTHER.PAS"}));
  ExpectOnly({"OTHER.PAS", "SELF.QIB"});  // the stale old file is gone too
  // Nor through a link to the new file.
  fs::create_symlink(Host("SELF.)2("), Host("LINK.PAS"));
  // The link leads nowhere until the rewrite creates SELF.)2(; from then on, reading LINK.PAS
  // would mean reading the archive that is being written.
  ASSERT_EQ(OpenArchive("SELF.QIB"), 0);
  ASSERT_EQ(AddFileByName("*.*"), 0);
  EXPECT_EQ(MemberNames("SELF.QIB"), (std::vector<std::string>{"A.PAS", "OTHER.PAS"}));
}

TEST_F(RewriteTest, AnOldFileBesideAMissingArchiveIsRecovered) {
  MakeArchive("R.QIB", {"0001.PAS"});
  const Bytes archiveBytes = Get("R.QIB");
  // With R.QIB gone, the file under the old file's name is the only copy of the members.
  MoveEntry(Host("R.QIB"), Host("R.)1("));
  // The installer's way: open, and create when missing.  The old file comes back instead.
  EXPECT_EQ(OpenArchive("R.QIB"), 0);
  CloseArchive();
  ExpectOnly({"R.QIB"});
  EXPECT_EQ(Get("R.QIB"), archiveBytes);

  MoveEntry(Host("R.QIB"), Host("R.)1("));
  // The old file is brought back and the name then counts as taken; an empty new archive in its
  // place would have lost the members.
  EXPECT_EQ(CreateArchive("R.QIB"), Status::kExists);
  EXPECT_EQ(Get("R.QIB"), archiveBytes);
  ExpectOnly({"R.QIB"});
}

// Runs `body` in a child process whose files may not grow beyond `limit` bytes; returns the
// status the child ended with.
int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  // An ordinary process cannot raise a hard limit again once it is lowered, so the limit is set in
  // a child and the tests after it are not affected.
  pid_t pid = fork();
  if (pid == 0) {
    // Going over the limit sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead, much as it would on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RewriteOnRealFiles, AFullDiskLeavesTheArchiveUnchanged) {
  std::vector<RawMember> raw;
  for (int i = 0; i < 8; ++i)
    raw.push_back(Member("000" + std::to_string(i) + ".PAS", NoiseBytes(20000, i)));
  Put("BIG.QIB", ArchiveBytes(raw));
  const Bytes before = Get("BIG.QIB");
  const std::vector<int64_t> positions = DataPositions("BIG.QIB");
  Put("0009.PAS", TextBytes(50000));
  // The limits cut the new file in its first member, in the middle, and just before its end.
  for (rlim_t limit : {rlim_t{100}, rlim_t{60000}, rlim_t{before.size() - 10}}) {
    int code = RunWithFileSizeLimit(limit, [] {
      // The child's codes: 0 for the expected disk-full status, 1 when the archive did not open, 2
      // for any other outcome.
      if (OpenArchive("BIG.QIB") != 0) return 1;
      return AddFileByName("0009.PAS") == Status::kDiskFull ? 0 : 2;
    });
    EXPECT_EQ(code, 0) << limit;
    EXPECT_TRUE(Get("BIG.QIB") == before) << limit;
    ExpectOnly({"0009.PAS", "BIG.QIB"});
    // Eight members of 20,197 bytes make an archive of about 161,700. One member less leaves some
    // 141,000, which fits under the last limit, so a deletion could succeed there.
    if (limit > 100000) continue;  // the archive less one member would fit
    code = RunWithFileSizeLimit(limit, [] {
      NameList masks;
      AddMask(masks, "0003.PAS");
      if (OpenArchive("BIG.QIB") != 0) return 1;
      return DeleteMembers(masks) == Status::kDiskFull ? 0 : 2;
    });
    EXPECT_EQ(code, 0) << limit;
    EXPECT_TRUE(Get("BIG.QIB") == before) << limit;
    ExpectOnly({"0009.PAS", "BIG.QIB"});
    code = RunWithFileSizeLimit(limit, [&positions] {
      DirEntry entry;
      entry.dataPosition = positions[3];
      if (OpenArchive("BIG.QIB") != 0) return 1;
      return DeleteMemberAt(entry) == Status::kDiskFull ? 0 : 2;
    });
    EXPECT_EQ(code, 0) << limit;
    EXPECT_TRUE(Get("BIG.QIB") == before) << limit;
    ExpectOnly({"0009.PAS", "BIG.QIB"});
  }
}

// Every kind of rewrite, each starting from T.QIB opened and examined as its callers do.
struct RewriteKind {
  const char* name;
  bool rereads;  // reads the old members itself under the lock (add, delete by name)
  uint16_t (*run)();
};

// NEW.PAS is put in place by the fixture's SetUp. This function and the next three share one
// signature so that a table can hold them.
uint16_t AddOne() {
  return AddFileByName("NEW.PAS");
}
uint16_t DeleteByName() {
  NameList masks;
  AddMask(masks, "0001.PAS");
  return DeleteMembers(masks);
}
// The position comes from the directory as read before the rewrite, so this kind cannot go on with
// another file swapped in meanwhile. An archive found empty gives a failure status, not a success
// for doing nothing.
uint16_t DeleteFirstAt() {
  DirList list;
  NameList all;
  ReadDirectory(list, all);
  return list.head == nullptr ? Status::kNoMembers : DeleteMemberAt(*list.head);
}
uint16_t CopyAll() {
  DirList list;
  NameList all;
  ReadDirectory(list, all);
  int64_t end = 0;
  // After the last step this is the end of the last member's data, which leaves the end byte and
  // the trailer out of the copied range.
  for (const DirEntry* e = list.head; e != nullptr; e = e->next)
    end = e->dataPosition + e->header.PackedSize();
  // A plan of one piece, from the first header on, with the number of members in it. It is handed
  // over by address and has to outlive the call.
  const RewritePiece piece{FirstHeaderPosition(), static_cast<uint64_t>(end), {}, list.count};
  return RewriteWith({&piece, 1});
}

const RewriteKind kRewriteKinds[] = {
    {"add", true, AddOne},
    {"delete by name", true, DeleteByName},
    {"delete at a position", false, DeleteFirstAt},
    {"planned", false, CopyAll},
};

// A name swapped for a link or for another file between the steps of a rewrite.
class SwappedArchive : public RewriteTest {
 protected:
  // Links and renames need real files. The choice is made in the constructor so that it stands
  // before the base class's SetUp runs.
  SwappedArchive() { UseRealFiles(); }
  void SetUp() override {
    RewriteTest::SetUp();
    fs::create_directories(Host("OUTSIDE"));
    WriteHostFile(Host("NEW.PAS"), "a new member");
  }
  void TearDown() override {
    // The hook can hold this fixture's address, so it is removed before the fixture goes away.
    SetBeforeCommitHook(nullptr);
    RewriteTest::TearDown();
  }
  // T.QIB and an archive elsewhere that a swap may put in its place, both fresh.
  void Fresh() {
    fs::remove_all(Host("OUTSIDE"));
    fs::create_directories(Host("OUTSIDE"));
    // An earlier round may have left a link under this name. remove takes away the link itself, so
    // the new T.QIB becomes a file of its own and is not written through the link.
    fs::remove(Host("T.QIB"));
    MakeArchive("T.QIB", {"0001.PAS", "0002.PAS"});
    // Four members against two, so a result tells which archive was read.
    MakeArchive("OUTSIDE/VICTIM.QIB", {"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS"});
    victim_ = Get("OUTSIDE/VICTIM.QIB");
  }
  // T.QIB becomes a link to the victim, or the victim itself renamed over it.
  void Swap(bool toLink) {
    // A link cannot be made over an existing name, so T.QIB is removed first; rename replaces it
    // in one step.
    if (toLink) {
      fs::remove(Host("T.QIB"));
      fs::create_symlink(Host("OUTSIDE/VICTIM.QIB"), Host("T.QIB"));
    } else {
      fs::rename(Host("OUTSIDE/VICTIM.QIB"), Host("T.QIB"));
    }
  }
  // Nothing was written: the victim (wherever it is now) holds its bytes, and no temporary
  // file is left in either directory.
  void ExpectNothingWritten(bool toLink) {
    // When the victim was renamed it stands under T.QIB and OUTSIDE is empty, so the loop below
    // then has nothing to check.
    EXPECT_TRUE(Get(toLink ? "OUTSIDE/VICTIM.QIB" : "T.QIB") == victim_);
    EXPECT_EQ(fs::is_symlink(Host("T.QIB")), toLink);
    for (const auto& e : fs::directory_iterator(Host("OUTSIDE")))
      EXPECT_EQ(e.path().filename(), "VICTIM.QIB");
    EXPECT_FALSE(Exists(Host("T.)2(")));
  }
  Bytes victim_;
};

TEST_F(SwappedArchive, ARewriteNeverWritesWhenTheNameNoLongerLeadsToTheFileItRead) {
  for (const RewriteKind& kind : kRewriteKinds) {
    for (bool toLink : {true, false}) {
      for (bool atCommit : {false, true}) {
        SCOPED_TRACE(std::string(kind.name) + (toLink ? ", swapped for a link" : ", replaced") +
                     (atCommit ? " just before the rename" : " after the open"));
        // A name replaced by another archive before the lock is taken is what a writer before
        // this one does: a rewrite that reads the members itself goes on with that file.
        if (!toLink && !atCommit && kind.rereads) continue;
        Fresh();
        ASSERT_EQ(OpenArchive("T.QIB"), 0);
        if (atCommit) {
          // Runs inside the rewrite, when the new file is built but not yet renamed over the
          // archive.
          SetBeforeCommitHook([this, toLink](const std::string&) { Swap(toLink); });
        } else {
          // The archive opened above is still the old file, while its name now leads elsewhere.
          Swap(toLink);
        }
        EXPECT_EQ(kind.run(), Status::kFileRenamed);
        SetBeforeCommitHook(nullptr);
        EXPECT_FALSE(ArchiveIsOpen());
        ExpectNothingWritten(toLink);
      }
    }
  }
}

TEST_F(SwappedArchive, AnArchiveReplacedByAnotherWriterBeforeTheLockIsReadAfresh) {
  for (const RewriteKind& kind : kRewriteKinds) {
    if (!kind.rereads) continue;
    SCOPED_TRACE(kind.name);
    Fresh();
    ASSERT_EQ(OpenArchive("T.QIB"), 0);
    // The file now in place has four members: adding gives five and deleting 0001.PAS gives three.
    // Work based on the two members first opened would give three and one.
    Swap(false);
    EXPECT_EQ(kind.run(), 0);
    const std::vector<std::string> expected =
        kind.run == AddOne
            ? std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS", "NEW.PAS"}
            : std::vector<std::string>{"0002.PAS", "0003.PAS", "0004.PAS"};
    EXPECT_EQ(MemberNames("T.QIB"), expected);
  }
}

TEST_F(SwappedArchive, AnArchiveNamedThroughALinkIsStillRewrittenThere) {
  Fresh();
  fs::create_symlink(Host("OUTSIDE/VICTIM.QIB"), Host("L.QIB"));
  // The link stood before the open, so this is no swap: the file it leads to is rewritten and the
  // link itself stays.
  ASSERT_EQ(OpenArchive("L.QIB"), 0);
  EXPECT_EQ(DeleteByName(), 0);
  EXPECT_TRUE(fs::is_symlink(Host("L.QIB")));
  EXPECT_EQ(MemberNames("OUTSIDE/VICTIM.QIB"),
            (std::vector<std::string>{"0002.PAS", "0003.PAS", "0004.PAS"}));
}

TEST_F(RewriteOnRealFiles, AKilledRewriteLeavesTheOldOrTheNewArchive) {
  // A large archive that the child rewrites again and again, swapping one member between two
  // versions; the parent kills it at varied moments.
  std::vector<RawMember> raw;
  for (int i = 0; i < 20; ++i) {
    raw.push_back(Member("M" + std::to_string(10 + i) + ".PAS", TextBytes(40000, i), i % 2 == 0));
  }
  // V sorts after M, so the member that changes stays last and all those before it must come
  // through unchanged.
  raw.push_back(Member("VAR.PAS", "version A"));
  Put("KILL.QIB", ArchiveBytes(raw, "KILL TEST"));
  Put("A/VAR.PAS", "");
  fs::create_directories(Host("A"));
  fs::create_directories(Host("B"));
  Put("A/VAR.PAS", "version A");
  Put("B/VAR.PAS", "version B");
  std::vector<std::pair<std::string, Bytes>> expected;
  for (const RawMember& m : raw)
    expected.emplace_back(m.name, m.data);

  for (int round = 0; round < 24; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      // A\VAR.PAS and B\VAR.PAS are both stored as VAR.PAS, so each rewrite replaces that one
      // member and the number of members stays the same.
      SetStoreNamesWithoutDirectory(true);
      for (int i = 0;; ++i) {
        if (OpenArchive("KILL.QIB") != 0) _exit(3);
        Trailer t;
        ReadTrailer(t);
        // Set anew in each turn, because a rewrite uses it up; without it the title checked below
        // would be gone.
        SetRewriteTrailer(t, 0);
        if (AddFileByName(i % 2 == 0 ? "B\\VAR.PAS" : "A\\VAR.PAS") != 0) _exit(4);
      }
    }
    // From 0.5 ms in the first round to 39.6 ms in the last, so that the kill falls at different
    // points of the child's work.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 1700));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);

    // The open in here also brings back an old file that has lost its archive, so whatever the
    // moment of the kill, a whole archive must be found.
    auto contents = Contents("KILL.QIB");
    ASSERT_EQ(contents.size(), expected.size()) << round;
    for (size_t i = 0; i + 1 < expected.size(); ++i) {
      EXPECT_TRUE(contents[i] == expected[i]) << round << " " << expected[i].first;
    }
    // Either version will do, since the kill may fall before or after a replacement.
    EXPECT_TRUE(contents.back().second == "version A" || contents.back().second == "version B");
    ASSERT_EQ(OpenArchive("KILL.QIB"), 0);
    Trailer t;
    ReadTrailer(t);
    EXPECT_EQ(ArchiveStatus(), 0);
    EXPECT_EQ(t.Title(), "KILL TEST");
    EXPECT_EQ(t.MemberCount(), expected.size());
    CloseArchive();
  }
  // A rewrite after the kills leaves no temporary file behind.
  ASSERT_EQ(OpenArchive("KILL.QIB"), 0);
  NameList masks;
  // Matches no member, so the rewrite keeps them all and serves to clear away what the killed ones
  // left.
  AddMask(masks, "NONE.PAS");
  ASSERT_EQ(DeleteMembers(masks), 0);
  ExpectOnly({"A", "B", "KILL.QIB"});
}

}  // namespace
}  // namespace archivetest
