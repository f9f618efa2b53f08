// Opening, creating, the header walk, the trailer, directory lists and the list holder.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/holder.h"
#include "archive_fixture.h"

namespace archivetest {
namespace {

using namespace archive;

using AccessTest = ArchiveTest;

// Checks how an archive is opened, created, walked header by header and listed, and how its
// trailer is read and written. Typically a test builds the archive bytes itself, puts them on the
// sandbox drive, opens that file and judges the outcome by return values and ArchiveStatus. The
// calls take no handle: they share one open archive and one status. A failure can stay in that
// status and spoil a later read, so tests set it back to kOk in between. The sample members built
// here tie in subject, author and date, which the sorting tests depend on.
std::vector<RawMember> ThreeMembers() {
  // One member is packed, one is stored and one has no data at all, so a walk has to step over
  // three different kinds of data to find the next header.
  std::vector<RawMember> m = {Member("0001.PAS", TextBytes(300, 1), true),
                              Member("0002.PAS", "short"), Member("0003.PAS", "")};
  m[0].subject = "B";
  m[1].subject = "A";
  m[2].subject = "B";
  m[0].author = "ZED";
  m[1].author = "AL";
  m[2].author = "AL";
  m[0].date = 300;
  m[1].date = 100;
  m[2].date = 300;
  m[0].time = 0x1000;  // the time never counts: 0003 still sorts before 0001 by date
  m[2].time = 0x7000;
  return m;
}

// 2 is the DOS code for a file not found. Unlike a file that exists but holds no archive, a
// missing one leaves nothing to close.
TEST_F(AccessTest, OpenMissingFileIs2AndLeavesNothingOpen) {
  EXPECT_EQ(OpenArchive("NONE.QIB"), 2);
  EXPECT_FALSE(ArchiveIsOpen());
}

TEST_F(AccessTest, OpenRejectsFilesWithoutMagic) {
  // The explicit length 5 keeps the zero bytes, at which a plain C string would end. The last
  // content is an end byte followed by a trailer: without a member header even that is refused.
  for (const Bytes& content : {Bytes("abc"), Bytes("-q\0\0-", 5), Bytes(), Bytes(4000, 'x'),
                               Bytes(1, '\0') + TrailerBytes("EMPTY", 0)}) {
    Put("X.QIB", content);
    EXPECT_EQ(OpenArchive("X.QIB"), Status::kNotArchive);
    EXPECT_TRUE(ArchiveIsOpen());  // stays open until CloseArchive
    CloseArchive();
  }
}

TEST_F(AccessTest, OpenToleratesAPrefixBeforeTheFirstHeader) {
  Put("P.QIB", Bytes(100, 'z') + ArchiveBytes(ThreeMembers()));
  ASSERT_EQ(OpenArchive("P.QIB"), 0);
  // The search passes over the 100 foreign bytes. MemberNames then opens the file anew, which
  // shows that the directory read also starts at the header found and not at offset 0.
  EXPECT_EQ(FirstHeaderPosition(), 100);
  EXPECT_EQ(MemberNames("P.QIB"), (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"}));
}

TEST_F(AccessTest, OpenRefusesNamesLongerThanAPath) {
  EXPECT_EQ(OpenArchive(std::string(80, 'A')), Status::kPathNotFound);
}

TEST_F(AccessTest, CreateAppendsLzhToNamesWithoutExtension) {
  Put("0001.PAS", "x");
  EXPECT_EQ(CreateArchive("ANSI"), 0);
  EXPECT_EQ(ArchiveName(), "ANSI.LZH");
  // Nothing is on disk until the first add brings the archive in complete.
  EXPECT_FALSE(Exists(Host("ANSI.LZH")));
  ASSERT_EQ(AddFileByName("0001.PAS"), 0);
  EXPECT_TRUE(Exists(Host("ANSI.LZH")));
  // The directory name has a dot of its own. It must not be taken for the extension of ANSI, so
  // .LZH is still appended.
  MakeDirs(Host("Q.X"));
  EXPECT_EQ(CreateArchive("C:\\Q.X\\ANSI"), 0);
  EXPECT_EQ(ArchiveName(), "C:\\Q.X\\ANSI.LZH");
  // Closing before anything was added leaves no file behind, which is why the same name can be
  // created again below without kExists.
  CloseArchive();
  EXPECT_FALSE(Exists(Host("Q.X/ANSI.LZH")));
  EXPECT_EQ(CreateArchive("C:\\Q.X\\ANSI"), 0);
  ASSERT_EQ(AddFileByName("0001.PAS"), 0);
  EXPECT_TRUE(Exists(Host("Q.X/ANSI.LZH")));
}

// A file of zero bytes has no content to lose, so it does not count as existing. A missing
// directory is reported by CreateArchive itself, not put off until the first add.
TEST_F(AccessTest, CreateTakesAZeroByteFileForAbsentAndChecksTheDirectory) {
  Put("0001.PAS", "x");
  Put("EMPTY.QIB", "");
  EXPECT_EQ(CreateArchive("EMPTY.QIB"), 0);
  ASSERT_EQ(AddFileByName("0001.PAS"), 0);
  EXPECT_EQ(MemberNames("EMPTY.QIB"), std::vector<std::string>{"0001.PAS"});
  EXPECT_EQ(CreateArchive("C:\\NODIR\\NEW.QIB"), Status::kPathNotFound);
}

TEST_F(AccessTest, CreateOverAnExistingFileIs9963AndLeavesItUntouched) {
  Put("ANSI.QIB", "precious");
  EXPECT_EQ(CreateArchive("ANSI.QIB"), Status::kExists);
  EXPECT_EQ(Get("ANSI.QIB"), "precious");
  EXPECT_EQ(CreateArchive(std::string(76, 'A')), Status::kPathNotFound);  // + ".LZH" is too long
}

TEST_F(AccessTest, WalkReadsEveryHeaderAndStopsAtTheEndByte) {
  const auto members = ThreeMembers();
  Put("A.QIB", ArchiveBytes(members));
  ASSERT_EQ(OpenArchive("A.QIB"), 0);
  // ReadMemberHeader moves on through the open archive by itself; h and data receive the header
  // and the file position of the member's data.
  MemberHeader h;
  int64_t data = 0;
  int64_t expected = 0;
  for (const RawMember& m : members) {
    ASSERT_TRUE(ReadMemberHeader(h, data)) << ArchiveStatus();
    EXPECT_EQ(h.Name(), m.name);
    // A header takes 189 bytes plus the name, so with an 8-character name the first data starts at
    // 189 + 8 = 197.
    expected += 189 + static_cast<int64_t>(m.name.size());
    EXPECT_EQ(data, expected);
    // The packed size from the header is added, not the length of the original data, because the
    // first member is packed.
    expected += h.PackedSize();
  }
  // The end byte and a failure both return false; the status tells them apart, and 0 means the
  // regular end.
  EXPECT_FALSE(ReadMemberHeader(h, data));
  EXPECT_EQ(ArchiveStatus(), 0);
}

// A directory read takes the headers of small members from large reads of the file: it gives
// the very headers, positions and status that reading one header at a time gives, for members
// of every size and wherever the file is cut short.
TEST_F(AccessTest, DirectoryReadGivesWhatAHeaderByHeaderWalkGives) {
  std::vector<RawMember> members;
  const size_t sizes[] = {0, 10, 200, 3000, 9000, 70000, 40, 5};
  for (int i = 0; i < 240; ++i) {
    // A run of small members first: read-aheads end inside headers there.
    const size_t size = i < 120 ? 300 + 7 * i : sizes[i % 8];
    members.push_back(Member("M" + std::to_string(100 + i) + ".PAS", NoiseBytes(size, i)));
  }
  const Bytes whole = ArchiveBytes(members);
  std::vector<size_t> cuts = {whole.size(), whole.size() - 1};
  // The step of 4099 is 3 more than 4096, so successive cuts drift against 4096-byte boundaries
  // instead of hitting the same spot in each stretch.
  for (size_t cut = 1; cut < whole.size(); cut += 4099)
    cuts.push_back(cut);
  // Adding up members 0 to 126 gives the start of member 127. The 70000-byte member 125 lies
  // shortly before it. The header takes 197 bytes, so cuts 0 to 200 cover all of it and the first
  // data bytes.
  size_t header = 0;  // every byte of some headers, one behind a far jump
  for (int i = 0; i < 127; ++i)
    header += MemberBytes(members[i]).size();
  for (size_t b = 0; b <= 200; ++b)
    cuts.push_back(header + b);
  for (const size_t cut : cuts) {
    Put("W.QIB", whole.substr(0, cut));
    if (OpenArchive("W.QIB") != 0) continue;  // cut before the first header ends
    std::vector<std::pair<MemberHeader, int64_t>> walked;
    MemberHeader h;
    int64_t data = 0;
    while (ReadMemberHeader(h, data))
      walked.emplace_back(h, data);
    const uint16_t walkStatus = ArchiveStatus();
    // The walk may have ended in a failure. Clearing it makes the status read below the directory
    // read's own. The archive stays open, so ReadDirectory must begin at the first header again
    // and not where the walk stopped.
    SetArchiveStatus(Status::kOk);
    DirList list;
    NameList all;
    ReadDirectory(list, all);
    const uint16_t listStatus = ArchiveStatus();
    // The statuses differ in one case: a walk that finds no member and no error leaves 0, while
    // the directory read reports kNoMembers.
    EXPECT_EQ(listStatus, walked.empty() && walkStatus == 0 ? Status::kNoMembers : walkStatus)
        << cut;
    // The counts must agree before the loop, since it uses the list's length to index walked.
    ASSERT_EQ(list.count, walked.size()) << cut;
    size_t i = 0;
    for (const DirEntry* e = list.head; e != nullptr; e = e->next, ++i) {
      EXPECT_TRUE(e->header.bytes == walked[i].first.bytes) << cut << " " << i;
      EXPECT_EQ(e->dataPosition, walked[i].second) << cut << " " << i;
    }
    FreeDirectory(list);
    CloseArchive();
  }
}

// A damaged archive gives its status and ends the walk; nothing loops or reads out of bounds.
struct DamageCase {
  const char* what;
  size_t offset;         // into the first member's header
  int value;             // -1: cut the file at `offset` instead
  uint16_t expected;     // status of the directory read
  uint32_t entries = 1;  // members taken before the walk ended
};

// A case is shown by its name: in test names and in failure messages.
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.what;
}

// Joins the sandbox drive of ArchiveTest with the case parameter, so each case runs on a freshly
// reset library.
class DamagedArchive : public ArchiveTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedArchive, WalkEndsWithItsStatus) {
  const DamageCase& c = GetParam();
  // The damage goes to the second header, so that the first-header search is not involved;
  // its checksum is fixed up after the change unless the change is to the checksum itself.
  const Bytes first = MemberBytes(Member("0001.PAS", "data"));
  // The offsets of the cases are counted from here, the start of the second header.
  const size_t at = first.size();
  Bytes file = ArchiveBytes({Member("0001.PAS", "data"), Member("0002.PAS", "more")});
  if (c.value < 0) {
    file.resize(at + c.offset);
  } else if (c.offset == 1) {
    // Adding 1 changes the stored checksum whatever its value was; the value given in the case is
    // not used.
    file[at + 1] = static_cast<char>(file[at + 1] + 1);
  } else {
    MemberHeader h;
    // In the file the CRC follows the name directly, here at 195 and 196, after 187 fixed bytes
    // and 8 name characters. In a MemberHeader it has its fixed place at 266 and 267. Both pieces
    // must be in place before HeaderChecksum is taken.
    std::copy(file.begin() + at, file.begin() + at + 195, h.bytes.begin());
    h.bytes[266] = static_cast<uint8_t>(file[at + 195]);
    h.bytes[267] = static_cast<uint8_t>(file[at + 196]);
    h.bytes[c.offset] = static_cast<uint8_t>(c.value);
    // Offsets 7 to 14 hold the two four-byte sizes. All four bytes from the offset are set, so
    // 0xFF at 7 gives a packed size of 0xFFFFFFFF.
    if (c.offset >= 7 && c.offset <= 14) {
      for (size_t i = c.offset; i < c.offset + 4; ++i)
        h.bytes[i] = static_cast<uint8_t>(c.value);
    }
    // With a matching checksum the walk cannot stop for the checksum's sake and has to notice the
    // damaged field itself.
    h.SetChecksum(HeaderChecksum(h));
    std::copy(h.bytes.begin(), h.bytes.begin() + 195, file.begin() + at);
  }
  Put("D.QIB", file);
  // Opening succeeds in all cases because the first member is intact.
  ASSERT_EQ(OpenArchive("D.QIB"), 0);
  DirList list;
  NameList all;
  ReadDirectory(list, all);
  EXPECT_EQ(ArchiveStatus(), c.expected) << c.what;
  EXPECT_EQ(list.count, c.entries) << c.what;
  Trailer t;
  SetArchiveStatus(Status::kOk);
  ReadTrailer(t);  // never crashes, whatever the file holds
}

// The second member is 197 header bytes and 4 data bytes. A cut at 190 leaves three name
// characters, one at 196 leaves half of the CRC, and one at 201 removes just the end byte and
// trailer, so both members are still taken. The huge packed size also counts 2: its header is
// accepted, and the walk fails when it looks for the next one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArchive,
    ::testing::Values(DamageCase{"checksum", 1, 0, Status::kBadFormat},
                      DamageCase{"first dash", 2, 'x', Status::kBadFormat},
                      DamageCase{"last dash", 6, 'x', Status::kBadFormat},
                      DamageCase{"size byte disagrees with name", 0, 190, Status::kBadFormat},
                      DamageCase{"name over 68", 186, 80, Status::kBadFormat},
                      DamageCase{"huge packed size", 7, 0xFF, Status::kReadPastEnd, 2},
                      DamageCase{"cut after the size byte", 1, -1, Status::kReadPastEnd},
                      DamageCase{"cut in the magic", 5, -1, Status::kReadPastEnd},
                      DamageCase{"cut in fixed part", 100, -1, Status::kReadPastEnd},
                      DamageCase{"cut in name", 190, -1, Status::kReadPastEnd},
                      DamageCase{"cut in crc", 196, -1, Status::kReadPastEnd},
                      DamageCase{"cut after data", 201, -1, Status::kReadPastEnd, 2},
                      DamageCase{"cut before header", 0, -1, Status::kReadPastEnd}));

TEST_F(AccessTest, TrailerOfAnEmptyFileIsTheDefault) {
  Put("E.QIB", "");
  // The result is not checked, since an empty file is no archive; it stays open all the same, and
  // ReadTrailer needs that. The status is then cleared.
  OpenArchive("E.QIB");
  SetArchiveStatus(Status::kOk);
  Trailer t;
  // A title set beforehand proves that ReadTrailer puts the defaults into the record instead of
  // leaving it alone.
  t.SetTitle("junk");
  ReadTrailer(t);
  EXPECT_EQ(t.Title(), "UNTITLED");
  EXPECT_EQ(t.MemberCount(), 0);
  EXPECT_EQ(ArchiveStatus(), 0);
}

TEST_F(AccessTest, TrailerReadFailuresLeaveTheDefaults) {
  // A file too short to hold a trailer: the short read is the status (when it was 0).
  Bytes member = MemberBytes(Member("0001.PAS", ""));
  Put("S.QIB", member.substr(0, 100));
  // Opening accepts a file whose first header is cut off after 100 bytes; the shortage shows up
  // when the trailer is read.
  ASSERT_EQ(OpenArchive("S.QIB"), 0);
  Trailer t;
  t.SetTitle("junk");
  ReadTrailer(t);
  EXPECT_EQ(ArchiveStatus(), Status::kReadPastEnd);
  EXPECT_EQ(t.Title(), "UNTITLED");
  CloseArchive();
  // An earlier failure stands, and the trailer read then is not taken either.
  Put("G.QIB", ArchiveBytes(ThreeMembers(), "GOOD"));
  ASSERT_EQ(OpenArchive("G.QIB"), 0);
  SetArchiveStatus(Status::kBadFormat);
  ReadTrailer(t);
  EXPECT_EQ(ArchiveStatus(), Status::kBadFormat);
  EXPECT_EQ(t.Title(), "UNTITLED");
  // The same read now succeeds, so it was the earlier status and not the file that kept the title
  // away.
  SetArchiveStatus(Status::kOk);
  ReadTrailer(t);
  EXPECT_EQ(ArchiveStatus(), 0);
  EXPECT_EQ(t.Title(), "GOOD");
  EXPECT_EQ(t.MemberCount(), 3);
}

TEST_F(AccessTest, TrailerWithoutMakerWordIs9965AndLeavesDefaults) {
  Bytes file = ArchiveBytes(ThreeMembers(), "TITLE");
  // The members stay whole, so the archive opens; only the trailer is refused, and its title is
  // not taken over.
  BreakMakerWord(file);
  Put("N.QIB", file);
  ASSERT_EQ(OpenArchive("N.QIB"), 0);
  Trailer t;
  ReadTrailer(t);
  EXPECT_EQ(ArchiveStatus(), Status::kNotArchive);
  EXPECT_EQ(t.Title(), "UNTITLED");
}

TEST_F(AccessTest, WriteTrailerCounts) {
  Bytes members;
  for (int i = 1; i <= 5; ++i)
    members += MemberBytes(Member("000" + std::to_string(i) + ".PAS", "x"));
  Put("W.QIB", members + '\0');  // members and end byte, no trailer yet
  struct Case {
    uint32_t count;
    uint16_t stored;
  } cases[] = {{0, 5}, {7, 7}, {0, 5}, {0x10003, 3}};
  // A count of 0 makes WriteTrailer count the headers itself; another value is stored unchecked in
  // 16 bits, so 0x10003 becomes 3. The second 0 follows a stored 7 and still gives 5, so the
  // members are counted afresh.
  for (const Case& c : cases) {
    ASSERT_EQ(OpenArchive("W.QIB"), 0);
    Trailer t = DefaultTrailer();
    t.SetTitle("MY TITLE");
    WriteTrailer(t, c.count);
    EXPECT_EQ(t.MemberCount(), c.stored);
    Trailer back;
    ReadTrailer(back);
    EXPECT_EQ(ArchiveStatus(), 0);
    EXPECT_EQ(back.MemberCount(), c.stored);
    EXPECT_EQ(back.Title(), "MY TITLE");
    CloseArchive();
    // All rounds work on one file. Its size stays at the members, the end byte and 129 trailer
    // bytes, so a new trailer replaces the old one instead of being appended.
    EXPECT_EQ(Get("W.QIB").size(), members.size() + 1 + 129);
  }
}

TEST_F(AccessTest, WriteTrailerWritesNothingOnADamagedArchive) {
  Bytes file = ArchiveBytes(ThreeMembers());
  // Flipping a bit of the first checksum does not prevent opening. The count of 0 below forces a
  // walk over the headers, which then fails before anything is written.
  file[1] ^= 1;
  Put("B.QIB", file);
  ASSERT_EQ(OpenArchive("B.QIB"), 0);
  Trailer t = DefaultTrailer();
  WriteTrailer(t, 0);
  EXPECT_EQ(ArchiveStatus(), Status::kBadFormat);
  CloseArchive();
  EXPECT_EQ(Get("B.QIB"), file);
}

// With subject B, 0001 and 0003 tie, and 0003 comes first because it is later in the archive. The
// same holds for author AL and date 300.
TEST_F(AccessTest, SortedDirectoriesPutEqualKeysInReverseArchiveOrder) {
  Put("S.QIB", ArchiveBytes(ThreeMembers()));
  struct Case {
    uint8_t mode;
    std::vector<std::string> order;
  } cases[] = {
      {kSortNumber, {"0001.PAS", "0002.PAS", "0003.PAS"}},
      {kSortSubject, {"0002.PAS", "0003.PAS", "0001.PAS"}},
      {kSortFrom, {"0003.PAS", "0002.PAS", "0001.PAS"}},
      {kSortDate, {"0002.PAS", "0003.PAS", "0001.PAS"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(OpenArchive("S.QIB"), 0);
    DirList list;
    NameList all;
    ReadDirectorySorted(list, all, c.mode);
    EXPECT_EQ(ArchiveStatus(), 0);
    std::vector<std::string> names;
    const DirEntry* prev = nullptr;
    for (DirEntry* e = list.head; e != nullptr; e = e->next) {
      names.emplace_back(e->header.Name());
      // Sorting inserts entries between others, so the backward links are checked along with the
      // order.
      EXPECT_EQ(e->previous, prev);
      prev = e;
    }
    EXPECT_EQ(list.tail, prev);
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(names, c.order) << int(c.mode);
    CloseArchive();
  }
}

TEST_F(AccessTest, FilterThatMatchesNothingIs19906) {
  Put("F.QIB", ArchiveBytes(ThreeMembers()));
  ASSERT_EQ(OpenArchive("F.QIB"), 0);
  DirList list;
  // An empty name list selects all members; one mask restricts the list to names that match it.
  NameList filter;
  AddMask(filter, "*.TXT");
  ReadDirectory(list, filter);
  EXPECT_EQ(ArchiveStatus(), Status::kNoMembers);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(AccessTest, RemoveEntryKeepsTheLinksInStep) {
  DirList list;
  MemberHeader h;
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(AppendEntry(list, h, i));
  // The neighbours are noted first, because an entry must not be read once RemoveEntry has taken
  // it.
  DirEntry* second = list.head->next;
  DirEntry* last = list.tail;
  DirEntry* beforeLast = last->previous;
  RemoveEntry(list, last);
  EXPECT_EQ(list.tail, beforeLast);
  EXPECT_EQ(beforeLast->next, nullptr);
  EXPECT_EQ(list.count, 3u);
  RemoveEntry(list, list.head);
  EXPECT_EQ(list.head, second);
  EXPECT_EQ(second->previous, nullptr);
  DirEntry stranger;
  // An entry that is not in the list must change nothing, and it must not be released: this one
  // lives on the stack.
  RemoveEntry(list, &stranger);
  EXPECT_EQ(list.count, 2u);
  // The two middle entries remain; removing the last one must clear both head and tail.
  RemoveEntry(list, list.head);
  RemoveEntry(list, list.head);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(AccessTest, HolderReadsSortedAndClearsMarks) {
  Put("H.QIB", ArchiveBytes(ThreeMembers()));
  auto holder = NewHolder(kSortSubject);
  ASSERT_TRUE(holder);
  ReadHolderDirectory("H.QIB", *holder);
  EXPECT_EQ(ArchiveStatus(), 0);
  EXPECT_TRUE(ArchiveIsOpen());
  ASSERT_EQ(holder->directory.count, 3u);
  EXPECT_EQ(holder->directory.head->header.Name(), "0002.PAS");
  EXPECT_EQ(holder->directory.head->next->header.Name(), "0003.PAS");
  for (DirEntry* e = holder->directory.head; e != nullptr; e = e->next)
    EXPECT_EQ(e->mark, 0);
  // The cursor points into the list about to be freed, so FreeHolderDirectory has to null it. The
  // indexes go back to 1, not 0.
  holder->cursor = holder->directory.tail;
  holder->currentIndex = 3;
  FreeHolderDirectory(*holder);
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_EQ(holder->cursor, nullptr);
  EXPECT_EQ(holder->currentIndex, 1);
  EXPECT_EQ(holder->topIndex, 1);
  DisposeHolder(holder);
  EXPECT_FALSE(holder);
}

TEST_F(AccessTest, HolderOnMissingOrForeignFiles) {
  auto holder = NewHolder(kSortNumber);
  ReadHolderDirectory("MISSING.QIB", *holder);
  EXPECT_EQ(ArchiveStatus(), 2);
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_EQ(holder->directory.count, 0u);
  Put("TEXT.QIB", "just some text, long enough to be looked at");
  // The holder is reused straight after a failed read. A foreign file stays open despite its
  // status, so FreeHolderDirectory is still needed to close it.
  ReadHolderDirectory("TEXT.QIB", *holder);
  EXPECT_EQ(ArchiveStatus(), Status::kNotArchive);
  EXPECT_TRUE(ArchiveIsOpen());
  FreeHolderDirectory(*holder);
  EXPECT_FALSE(ArchiveIsOpen());
}

}  // namespace
}  // namespace archivetest
