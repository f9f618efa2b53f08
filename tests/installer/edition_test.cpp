// Editions: the block's layout and how damaged or cut blocks are told apart, the checks of
// an edition's parts, the obsolete-snippet lists of `quib installer --obsolete`, and the
// manifest's edition block with every error it reports.
#include "installer/edition.h"
#include "publish/obsolete_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/format.h"
#include "installer_fixture.h"
#include "publish/manifest.h"
#include "tests/common/archive_helpers.h"

namespace {

using installer::BlockState;
using installer::Edition;
using installer::EditionReading;
using installer::ObsoleteRow;
using installer::ReadEditionBlock;
using installer_test::List;
using installer_test::TempDrive;

// The tests below take this edition's block apart by byte position and compare it whole. Any
// change here changes the check value; a month or topic name of another length also changes the
// stated length, now 125 bytes.
const Edition kDecember{"9712", "December, 1997", {{"STRINGS.QIB", 0x66B6C313u}}};

// Twenty rows, topic names with every kind of character an 8.3 name may hold, and a month
// text with the bytes the block must never show as they are: '-', 'q' and code page 437.
Edition Crowded() {
  // The month is 15 characters, the most MonthProblem lets through, so that its line in the block
  // is as long as it can be.
  Edition e{"0001", "q-q -qb1- \x84\xE1 q-", {}};
  // Both names are 12 characters, 8 + 1 + 3. The keys run from FFFFFFF0 up to FFFFFFFF at i = 15,
  // wrap to 0 at i = 16 and end at 3, so both ends of the 32-bit range go through the block.
  for (int i = 0; i < 20; ++i)
    e.obsolete.push_back({i % 2 == 0 ? "X-WINOS2.QIB" : "A$~!_{}-.Q-&", 0xFFFFFFF0u + i});
  return e;
}

// The first bytes of a packet: a member header's start with its method magic.
std::vector<uint8_t> PacketStart() {
  // The bytes not set below stay zero, so that nothing else in the 200 can be taken for a header.
  std::vector<uint8_t> bytes(200, 0);
  bytes[0] = 197;
  bytes[1] = '-';  // a checksum byte that happens to read '-'
  const std::string magic = "-qb1-";
  // From offset 1 the bytes now read "--qb1-". A search that took the first '-' for the start of
  // the magic would miss it or answer one byte too early.
  std::copy(magic.begin(), magic.end(), bytes.begin() + 2);
  return bytes;
}

// `a` is a copy that grows and is returned, so a test can join one block to several tails, and
// damage the result, while its own vector stays whole.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A round trip for each edition: check its parts, encode it, put a packet behind it, find that
// packet again and read the block back. Among the four are the fullest block and one without any
// obsolete row.
TEST(EditionBlock, EveryEditionReadsBackFromTheFrontOfItsPacket) {
  for (const Edition& e :
       {installer::DefaultEdition(), kDecember, Crowded(), Edition{"9901", "January, 1999", {}}}) {
    SCOPED_TRACE(e.tag);
    ASSERT_EQ(installer::EditionProblem(e), "");
    const std::vector<uint8_t> block = installer::EncodeEditionBlock(e);
    EXPECT_LE(block.size(), installer::kMaxEditionBlock);
    // No byte 'q': the search for the first member header finds the packet right behind it.
    EXPECT_EQ(std::count(block.begin(), block.end(), 'q'), 0);
    const std::vector<uint8_t> packet = Join(block, PacketStart());
    EXPECT_EQ(archive::FindFirstHeader(packet.data(), packet.size()),
              static_cast<int64_t>(block.size()));
    // The reader gets the packet's bytes as well and has to stop at the block's own end. blockSize
    // must therefore be the encoded size, not the 200 bytes more that were passed in.
    const EditionReading r = ReadEditionBlock(packet);
    EXPECT_EQ(r.state, BlockState::Sound) << r.problem;
    EXPECT_EQ(r.edition, e);
    EXPECT_EQ(r.blockSize, block.size());
  }
  // 30 bytes for the first line, 10 for the tag, 6 + 30 + 2 for the month, 20 rows of 32 and 18
  // for the end line: 736.
  EXPECT_EQ(installer::EncodeEditionBlock(Crowded()).size(), 736u);  // the longest there is
}

// The round trip above would still pass if writer and reader changed together. Comparing with
// fixed text catches that, and with it a block that earlier readers could not read.
TEST(EditionBlock, TheLayoutIsPlainText) {
  const std::vector<uint8_t> block = installer::EncodeEditionBlock(kDecember);
  const std::string text(block.begin(), block.end());
  // The stated length counts the whole block, first line included: 30 + 10 + 36 + 31 + 18 = 125,
  // which is 007D. The month takes two hex digits a character, so "Dec" is 446563.
  EXPECT_EQ(text,
            "QUIB EDITION 1 007D 76357CC5\r\n"
            "TAG 9712\r\n"
            "MONTH 446563656D6265722C2031393937\r\n"
            "OBSOLETE STRINGS.QIB 66B6C313\r\n"
            "END QUIB EDITION\r\n");
}

TEST(EditionBlock, WithoutABlockTheEditionIsNovember1997) {
  // Seven bytes that do not begin like a block are no block at all, not a damaged one. The bare
  // packet and the empty input in the loop must give the same answer.
  const std::vector<uint8_t> foreign = Join({'M', 'Y', ' ', 'S', 'T', 'U', 'B'}, PacketStart());
  for (const std::vector<uint8_t>& bytes : {PacketStart(), foreign, std::vector<uint8_t>{}}) {
    const EditionReading r = ReadEditionBlock(bytes);
    EXPECT_EQ(r.state, BlockState::None);
    EXPECT_EQ(r.edition, installer::DefaultEdition());
  }
  const Edition& d = installer::DefaultEdition();
  EXPECT_EQ(d.tag, "9711");
  EXPECT_EQ(d.month, "November, 1997");
  // ObsoleteRows() is copied into a vector for the comparison: the table and the default edition's
  // rows have to agree in content and in order.
  EXPECT_EQ(
      std::vector<ObsoleteRow>(installer::ObsoleteRows().begin(), installer::ObsoleteRows().end()),
      d.obsolete);
  EXPECT_EQ(installer::DataFileName(d), "QUIB9711.DDD");
  EXPECT_EQ(installer::DataFileName(kDecember), "QUIB9712.DDD");
}

// 736 positions with three masks each give 2208 damaged blocks, none of which may come back as
// Sound or None.
TEST(EditionBlock, AnyDamagedByteIsRefusedNeverReadAsNoBlock) {
  const std::vector<uint8_t> block = installer::EncodeEditionBlock(Crowded());
  for (size_t at = 0; at < block.size(); ++at) {
    // 01 turns '0' into '1', which is still a digit; 20 turns 'A' into 'a', the same hex value in
    // another spelling; 80 takes the byte out of ASCII.
    for (uint8_t flip : {0x01, 0x20, 0x80}) {
      std::vector<uint8_t> bytes = Join(block, PacketStart());
      bytes[at] ^= flip;
      const EditionReading r = ReadEditionBlock(bytes);
      // A damaged block can look like one whose end is missing, so either refusal will do.
      ASSERT_TRUE(r.state == BlockState::Damaged || r.state == BlockState::CutShort)
          << "byte " << at << " ^ " << int(flip);
      // Nothing half read gets out: a refused block leaves the default edition in the result.
      EXPECT_EQ(r.edition, installer::DefaultEdition());
    }
  }
}

TEST(EditionBlock, ABlockCutAnywhereIsCutShort) {
  const std::vector<uint8_t> block = installer::EncodeEditionBlock(kDecember);
  // Starts at 1, since with no byte kept there would be no block to cut. The last round keeps 124
  // of the 125 bytes, where just the final line feed is missing.
  for (size_t keep = 1; keep < block.size(); ++keep) {
    const std::vector<uint8_t> cut(block.begin(), block.begin() + long(keep));
    // Followed by the packet, or the end of the file.
    for (const std::vector<uint8_t>& bytes : {Join(cut, PacketStart()), cut}) {
      const EditionReading r = ReadEditionBlock(bytes);
      EXPECT_EQ(r.state, BlockState::CutShort) << keep << " bytes kept";
      EXPECT_EQ(installer::EditionBlockMessage(r), "edition block cut short");
    }
  }
}

TEST(EditionBlock, DamageIsNamed) {
  const std::vector<uint8_t> block = installer::EncodeEditionBlock(kDecember);
  // Overwrites bytes of a copy in place and puts the packet behind it. The block keeps its length,
  // so the offsets in the cases are those of the layout test.
  auto with = [&](size_t at, const std::string& bytes) {
    std::vector<uint8_t> b = block;
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return Join(b, PacketStart());
  };
  // Byte 13 is the layout number and 15 to 18 are the stated length; 0FFF is a number but no
  // possible length, 0G7D no number. Byte 34 is the tag's first digit, as line two starts at 30
  // and "TAG " takes four: 8712 is a good tag, so the check value has to tell. In the last case
  // the block is whole, with one byte too many behind it.
  const struct {
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {with(13, "2"), "edition block damaged: layout 2 not known here"},
      {with(15, "0FFF"), "edition block damaged: stated length impossible"},
      {with(15, "0G7D"), "edition block damaged: first line malformed"},
      {with(34, "8"), "edition block damaged: check value does not match"},
      {with(0, "X"), "edition block damaged: first line damaged"},
      {Join(Join(block, {'x'}), PacketStart()),
       "edition block damaged: bytes between it and the first member"},
  };
  for (const auto& c : cases) {
    const EditionReading r = ReadEditionBlock(c.bytes);
    EXPECT_EQ(r.state, BlockState::Damaged) << c.message;
    EXPECT_EQ(installer::EditionBlockMessage(r), c.message);
  }
}

TEST(EditionParts, TagMonthAndTopicChecks) {
  // The last two digits must be a month from 01 to 12, so 9700 and 9713 fail, while the year may
  // be 00.
  const struct {
    const char* tag;
    bool ok;
  } tags[] = {{"9712", true}, {"9801", true},   {"0012", true},  {"9700", false}, {"9713", false},
              {"971", false}, {"97122", false}, {"97-2", false}, {"", false},     {"9a12", false}};
  for (const auto& t : tags)
    EXPECT_EQ(installer::TagProblem(t.tag).empty(), t.ok) << t.tag;
  EXPECT_EQ(installer::TagProblem("9713"),
            "bad edition tag '9713': four digits, year and month, such as 9712");

  // "September, 1997" is 10 + 1 + 4 = 15 characters and just fits; a second blank makes it 16. The
  // byte 84 is above ASCII but no control character, so it passes.
  const struct {
    std::string month;
    const char* problem;
  } months[] = {
      {"September, 1997", ""},
      {"Nov.-Dec. 1997", ""},
      {"\x84quinox, 1997", ""},
      {"September,  1997", "month is 16 characters long, at most 15 (its row of the help screen)"},
      {"", "empty 'month'"},
      {"Dec\t1997", "control character in 'month'"},
      {"~December~", "'~' in 'month' (it marks highlighted words on the screen)"},
  };
  for (const auto& m : months)
    EXPECT_EQ(installer::MonthProblem(m.month), m.problem) << m.month;

  EXPECT_EQ(installer::TopicProblem("WIN-OS2.QIB"), "");
  EXPECT_EQ(installer::TopicProblem("MY TOPIC.QIB"), "bad topic file name 'MY TOPIC.QIB'");
  Edition tooMany = kDecember;
  // The one row of kDecember and 20 copies of a well-formed one make 21, so the count is all there
  // is to complain about.
  tooMany.obsolete.resize(21, {"DOS.QIB", 1});
  EXPECT_EQ(installer::EditionProblem(tooMany),
            "more than 20 obsolete snippets: the installer's table has 20 slots");
}

TEST(ObsoleteFile, OneSnippetALine) {
  // Covers the spellings a line may have: names in small letters, blanks in front, a tab between
  // the fields, a remark behind them, CR LF, and keys with 0x, 0X or no prefix.
  const std::string text =
      "# December's retired snippets\n"
      "strings.qib 66b6c313\n"
      "\n"
      "  DOS.QIB\t0x37FD6EB2   # by its key\r\n"
      "EGAVGA.QIB 0XA\n";
  std::vector<ObsoleteRow> rows;
  std::vector<std::string> errors;
  ASSERT_TRUE(publish::ParseObsoleteFile(text, "OBS", rows, errors));
  // Names come out in capitals and keys are hexadecimal with or without the prefix: "0XA" is 10.
  EXPECT_EQ(rows, (std::vector<ObsoleteRow>{
                      {"STRINGS.QIB", 0x66B6C313u}, {"DOS.QIB", 0x37FD6EB2u}, {"EGAVGA.QIB", 10}}));

  std::string crowded;
  for (int i = 0; i < 21; ++i)
    crowded += "DOS.QIB " + std::to_string(i + 1) + "\n";
  // Blank lines count, hence OBS:2 for the key after one. 123456789 has nine hex digits, one more
  // than 32 bits hold, and "0x" has none.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"DOS.QIB\n", "OBS:1: expected a topic file name and a key"},
      {"DOS.QIB 1 2\n", "OBS:1: expected a topic file name and a key"},
      {"\nDOS.QIB 0xG1\n", "OBS:2: bad key '0xG1'"},
      {"DOS.QIB 123456789\n", "OBS:1: bad key '123456789'"},
      {"DOS.QIB 0x\n", "OBS:1: bad key '0x'"},
      {"A/B.QIB 1\n", "OBS:1: bad topic file name 'A/B.QIB'"},
      {crowded, "OBS:21: more than 20 obsolete snippets: the installer's table has 20 slots"},
  };
  for (const auto& c : cases) {
    rows.clear();
    errors.clear();
    EXPECT_FALSE(publish::ParseObsoleteFile(c.text, "OBS", rows, errors)) << c.text;
    EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.text;
  }
}

class ManifestEdition : public TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    // The records and obsolete rows name these two files as s/..., relative to Root(), which Parse
    // passes as the manifest's directory.
    WriteText(Root() / "s" / "a.pas", "begin end.\r\n");
    WriteText(Root() / "s" / "old.pas", "an older snippet\r\n");
  }
  // Turns each message into its printed form, with M as the manifest's name. Warnings land in the
  // same list as errors while the result stays true, so a test has to look at both. `out` is
  // emptied first and can be used again.
  bool Parse(const std::string& text, publish::Manifest& m, std::vector<std::string>& out) {
    std::vector<publish::ManifestMessage> msgs;
    const bool ok = publish::ParseManifest(text, Root().string(), m, msgs);
    out.clear();
    for (const auto& msg : msgs)
      out.push_back(publish::FormatManifestMessage("M", msg));
    return ok;
  }
  static constexpr const char* kRecord =
      "\nfile: s/a.pas\ntopic: DOS.QIB\nsubject: s\ndate: 1997-12-01\n";
};

TEST_F(ManifestEdition, TheBlockGivesTheEditionAndGoesInFrontOfThePacket) {
  const std::string text =
      "title: QUIB FILES AFTER : 12/31/97\n"
      "\n"
      "Edition: 9712\n"
      "# rows by key and by the snippet's file\n"
      "month:  December, 1997 \n"
      "obsolete: strings.qib 0x66B6C313\n"
      "obsolete: DOS.QIB s/old.pas\n" +
      std::string(kRecord);
  publish::Manifest m;
  std::vector<std::string> msgs;
  ASSERT_TRUE(Parse(text, m, msgs)) << ::testing::PrintToString(msgs);
  EXPECT_TRUE(msgs.empty());
  ASSERT_TRUE(m.edition.has_value());
  // This row gave a file in place of a key. The expected key is taken from the bytes SetUp wrote,
  // line end included.
  const std::string old = "an older snippet\r\n";
  EXPECT_EQ(*m.edition, (Edition{"9712",
                                 "December, 1997",
                                 {{"STRINGS.QIB", 0x66B6C313u},
                                  {"DOS.QIB", publish::SnippetKeyOf({old.begin(), old.end()})}}}));
  EXPECT_EQ(m.editionLine, 3);
  EXPECT_EQ(m.records.size(), 1u);

  ASSERT_EQ(publish::BuildPacket(m, "C:\\PKT.QIB"), 0);
  const std::vector<uint8_t> bytes = ReadBytes(Root() / "PKT.QIB");
  const std::vector<uint8_t> block = installer::EncodeEditionBlock(*m.edition);
  // Must stop the test when it fails: std::equal below reads block.size() bytes from the file's
  // bytes.
  ASSERT_GT(bytes.size(), block.size());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin()));
  EXPECT_EQ(ReadEditionBlock(bytes).edition, *m.edition);
  // Every reader of the format still finds the members and the trailer.
  const installer_test::Listing l = List("C:\\PKT.QIB");
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.names(), std::vector<std::string>{"A.PAS"});
  EXPECT_EQ(l.title, "QUIB FILES AFTER : 12/31/97");

  // Without an edition block the packet starts with its first member, as before.
  publish::Manifest plain;
  ASSERT_TRUE(Parse(kRecord, plain, msgs));
  // Without the block the edition stays empty and is not filled in with the default one, so
  // BuildPacket has nothing to put in front.
  EXPECT_FALSE(plain.edition.has_value());
  ASSERT_EQ(publish::BuildPacket(plain, "C:\\PLAIN.QIB"), 0);
  EXPECT_EQ(archive::FindFirstHeader(ReadBytes(Root() / "PLAIN.QIB").data(), 2048), 0);
}

TEST_F(ManifestEdition, EveryErrorOfTheBlockIsReportedWithItsLine) {
  std::string rows;
  for (int i = 0; i < 21; ++i)
    rows += "obsolete: DOS.QIB " + std::to_string(i + 1) + "\n";
  const struct {
    std::string block;  // the edition block, from line 1; a record follows
    std::vector<std::string> messages;
  } cases[] = {
      {"edition: 97-12\nmonth: December, 1997\n",
       {"M:1: bad edition tag '97-12': four digits, year and month, such as 9712"}},
      {"edition: 9713\nmonth: December, 1997\n",
       {"M:1: bad edition tag '9713': four digits, year and month, such as 9712"}},
      {"edition: 9712\nmonth: September,  1997\n",
       {"M:2: month is 16 characters long, at most 15 (its row of the help screen)"}},
      {"edition: 9712\nmonth:\n", {"M:2: empty 'month'"}},
      {"edition: 9712\nmonth: ~Dec~\n",
       {"M:2: '~' in 'month' (it marks highlighted words on the screen)"}},
      {"edition: 9712\n", {"M:1: edition block has no 'month'"}},
      {"month: December, 1997\nobsolete: DOS.QIB 1\n", {"M:1: edition block has no 'edition'"}},
      {"edition: 9712\nedition: 9801\nmonth: M\n",
       {"M:2: 'edition' given twice in the edition block"}},
      {"edition: 9712\nmonth: M\n" + rows,
       {"M:23: more than 20 obsolete snippets: the installer's table has 20 slots"}},
      {"edition: 9712\nmonth: M\nobsolete: DOS.QIB 0xG1\n", {"M:3: bad key '0xG1'"}},
      {"edition: 9712\nmonth: M\nobsolete: DOS.QIB 123456789\n", {"M:3: bad key '123456789'"}},
      {"edition: 9712\nmonth: M\nobsolete: DOS.QIB\n",
       {"M:3: expected 'obsolete: TOPIC KEY' or 'obsolete: TOPIC FILE'"}},
      {"edition: 9712\nmonth: M\nobsolete: MY/TOPIC.QIB 1\n",
       {"M:3: bad topic file name 'MY/TOPIC.QIB'"}},
      {"edition: 9712\nmonth: M\nobsolete: DOS.QIB s/nothere.pas\n",
       {"M:3: cannot read 's/nothere.pas'"}},
      {"edition: 9712\nmonth: M\nobsolete: DOS.QIB /etc/passwd\n",
       {"M:3: file path must be relative to the manifest"}},
      {"edition: 9712\nmonth: M\ncolour: red\ntitle: T\n",
       {"M:3: unknown key 'colour' in the edition block",
        "M:4: 'title' belongs alone in the first block"}},
      {"edition: 9712\nmonth: M\n\nedition: 9801\nmonth: N\n",
       {"M:4: a second edition block (the first is at line 1)"}},
      {"file: s/old.pas\ntopic: DOS.QIB\nsubject: s\ndate: 1997-12-01\nmonth: M\n",
       {"M:5: 'month' belongs in the edition block"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    publish::Manifest m;
    std::vector<std::string> msgs;
    // The record added here is sound, so the messages can come from the case's own text alone and
    // the lists are compared whole.
    EXPECT_FALSE(Parse(c.block + kRecord, m, msgs));
    EXPECT_EQ(msgs, c.messages);
  }

  publish::Manifest m;
  std::vector<std::string> msgs;
  // "DOS.QIB 1" and "dos.qib 0x1" are the same row once the name is in capitals and the key is
  // read as hexadecimal. The later one is reported and names the line of the first.
  EXPECT_TRUE(Parse("edition: 9712\nmonth: M\nobsolete: DOS.QIB 1\nobsolete: dos.qib 0x1\n" +
                        std::string(kRecord),
                    m, msgs));
  EXPECT_EQ(msgs, std::vector<std::string>{"M:4: warning: same obsolete snippet as line 3"});

  // Warnings do not stop the packer: a topic file the installer does not know, and a snippet
  // the packet both retires and carries.
  EXPECT_TRUE(Parse("edition: 9712\nmonth: M\nobsolete: FOO.QIB 1\nobsolete: DOS.QIB s/a.pas\n" +
                        std::string(kRecord),
                    m, msgs));
  EXPECT_EQ(msgs, (std::vector<std::string>{
                      "M:3: warning: 'FOO.QIB' is not a known topic file",
                      "M:4: warning: the snippet of line 6 is obsolete: the installer removes "
                      "it, then adds it again"}));
}

}  // namespace
