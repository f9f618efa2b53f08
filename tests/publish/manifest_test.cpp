/*
 * Follows a text manifest from single fields through parsed records to the packet archive built
 * from them. The field tests call the date, name and key functions directly. The fixture tests
 * parse manifests against small files written under Root(), the host directory seen as C:\, and
 * compare the formatted messages exactly, in order and with line numbers. One of them goes on to
 * build the packet and lists it back, and the last test parses the manifests of the demo
 * directory.
 */
#include "publish/manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/archive_helpers.h"
#include "tests/installer/installer_fixture.h"

namespace {

using installer_test::Contents;
using installer_test::List;
using installer_test::TempDrive;
using publish::Manifest;
using publish::ManifestMessage;
using publish::ParseManifest;
namespace fs = std::filesystem;

// Reads in binary, so CRLF line ends reach the parser unchanged. A file that cannot be opened
// gives an empty string, which the parser then refuses as having no records.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns messages into the text a user sees, with "M" in place of the manifest's name, so a whole
// list can be compared at once.
std::vector<std::string> Texts(const std::vector<ManifestMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    out.push_back(publish::FormatManifestMessage("M", m));
  return out;
}

// A DOS date packs year - 1980 above bit 9, the month above bit 5 and the day below; a time packs
// hours, minutes and seconds / 2. Seconds 12 and 13 therefore both give 6. The seven year bits end
// at 1980 + 127 = 2107, which is why 1979 and 2108 are refused.
TEST(ManifestFields, DatesAndTimes) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t date, time;
  } cases[] = {
      {"1995-06-02 09:40:12", true, (15 << 9) | (6 << 5) | 2, (9 << 11) | (40 << 5) | 6},
      {"1995-06-02 09:40:13", true, (15 << 9) | (6 << 5) | 2, (9 << 11) | (40 << 5) | 6},
      {"1980-01-01", true, (1 << 5) | 1, 0},
      {"2107-12-31 23:59:59", true, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {"1996-02-29", true, (16 << 9) | (2 << 5) | 29, 0},
      {"1997-02-29", false, 0, 0},
      {"1997-02-30", false, 0, 0},
      {"1900-02-28", false, 0, 0},
      {"1979-12-31", false, 0, 0},
      {"2108-01-01", false, 0, 0},
      {"1997-13-01", false, 0, 0},
      {"1997-11-30 24:00:00", false, 0, 0},
      {"1997-11-30 12:60:00", false, 0, 0},
      {"1997-11-30T12:00:00", false, 0, 0},
      {"97-11-30", false, 0, 0},
      {"1997-11-3", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t date = 0, time = 0;
    EXPECT_EQ(publish::ParseDosDateTime(c.text, date, time), c.ok) << c.text;
    // The zeros in the refused rows are only fillers; the outputs are compared for accepted dates
    // alone.
    if (c.ok) {
      EXPECT_EQ(date, c.date) << c.text;
      EXPECT_EQ(time, c.time) << c.text;
    }
  }
}

TEST(ManifestFields, EightDotThreeNames) {
  // One to eight characters, then optionally a dot and one to three more.
  for (const char* good : {"DIRS.QIB", "A", "WIN-OS2.QIB", "12345678.123", "TRIM.PAS", "X.Y"})
    EXPECT_TRUE(installer::Is83Name(good)) << good;
  // A dot needs something on both sides and may appear once; blanks, tabs, wildcards, drive colons
  // and both kinds of slash are refused.
  for (const char* bad : {"", ".QIB", "LONGNAME1.PAS", "A.", "A.BCDE", "A.B.C", "MY TOPIC.QIB",
                          "A\\B", "A/B", "C:X", "*.QIB", "A?.QIB", "A\tB"})
    EXPECT_FALSE(installer::Is83Name(bad)) << bad;
}

TEST(ManifestFields, SnippetKeyIsTheCrc32Register) {
  // The CRC-32 check value of "123456789" is CBF43926; the register is its complement.
  const std::string digits = "123456789";
  // The key leaves out the inversion that ends a standard CRC-32, so here it is 340BC6D9. With no
  // input the register keeps its starting value of all ones.
  EXPECT_EQ(publish::SnippetKeyOf({digits.begin(), digits.end()}), ~0xCBF43926u);
  EXPECT_EQ(publish::SnippetKeyOf({}), 0xFFFFFFFFu);
}

// Gives the manifests real files to name, several of them made to trip one particular check.
class ManifestFiles : public TempDrive {
 protected:
  void SetUp() override {
    // The base class goes first, as the files below are written under its Root().
    TempDrive::SetUp();
    WriteText(Root() / "s" / "a.pas", "begin end.\r\n");
    // A Ctrl-Z as the very last byte is accepted; the one in z.pas has a y after it and is an
    // error.
    WriteText(Root() / "s" / "b.pas", "program b;\r\n\x1A");
    WriteText(Root() / "s" / "z.pas", std::string("x\x1Ay", 3));
    // Nine characters before the dot, one too many for a member name.
    WriteText(Root() / "s" / "longname1.pas", "x");
    // Same file name as s/a.pas, so both would become member A.PAS.
    WriteText(Root() / "t" / "a.pas", "another a");
    // A directory with a file's name: the path exists but must still be reported as unreadable.
    fs::create_directories(Root() / "s" / "dir.pas");
    WriteText(Root() / "s" / "n.pas", "n");
    WriteText(Root() / "s" / "m.pas", "m");
    std::string big(70000, 'x');  // a Ctrl-Z in its second block of reading
    // 65540 is 65536 + 4, so a check that looked only at the first 64 KiB would miss it.
    big[65540] = '\x1A';
    WriteText(Root() / "s" / "big.pas", big);
  }
  bool Parse(const std::string& text, Manifest& m, std::vector<ManifestMessage>& msgs) {
    return ParseManifest(text, Root().string(), m, msgs);
  }
};

TEST_F(ManifestFiles, ARecordBecomesOneMemberWithItsFields) {
  // Mixes what the parser must tolerate: CRLF and plain line ends, a capitalised key, and an
  // indented comment that does not end its record, whereas a line holding only a tab does. A value
  // may itself contain a colon or a #.
  const std::string text =
      "# comment\r\n"
      "title: QUIB FILES AFTER : 11/30/97\r\n"
      "\r\n"
      "File: s/b.pas\r\n"
      "  # a comment inside the record\n"
      "topic: dirs.qib\n"
      "subject:  Show a tree: like TREE  \n"
      "author: Ann Example\n"
      "keywords: DIRECTORY,TREE\n"
      "date: 1997-11-16 11:00:01\n"
      "\t\n"
      "file: s/a.pas\n"
      "topic: CRT.QIB\n"
      "subject: Second # not a comment\n"
      "date: 1997-11-16\n"
      "key: 0x37fd6eb2\n";
  Manifest m;
  std::vector<ManifestMessage> msgs;
  ASSERT_TRUE(Parse(text, m, msgs)) << ::testing::PrintToString(Texts(msgs));
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(m.title, "QUIB FILES AFTER : 11/30/97");
  ASSERT_EQ(m.records.size(), 2u);
  const publish::ManifestRecord& r = m.records[0];
  // A record is known by the line of its file field, counted from 1 with comments and blank lines
  // included.
  EXPECT_EQ(r.line, 4);
  // Member and topic names come out in capitals, although the manifest has them in small letters.
  EXPECT_EQ(r.memberName, "B.PAS");
  EXPECT_EQ(r.topic, "DIRS.QIB");
  EXPECT_EQ(r.subject, "Show a tree: like TREE");
  EXPECT_EQ(r.author, "Ann Example");
  EXPECT_EQ(r.keywords, "DIRECTORY,TREE");
  // One second halves to 0, so 11:00:01 is stored as 11:00:00.
  EXPECT_EQ(r.dosTime, (11 << 11) | 0);
  // The record names its file; the snippet is read from there when the packet is built.
  EXPECT_TRUE(r.data.empty());
  EXPECT_EQ(r.source, Root().string() + "/s/b.pas");
  // Without a key field the key is computed from the file's bytes, the closing Ctrl-Z included;
  // the second record's own key is taken as given instead.
  EXPECT_EQ(r.key, publish::SnippetKeyOf(ReadBytes(r.source)));
  EXPECT_EQ(m.records[1].subject, "Second # not a comment");
  EXPECT_EQ(m.records[1].key, 0x37FD6EB2u);
  // The author is optional: leaving it out gives an empty string and no message.
  EXPECT_EQ(m.records[1].author, "");

  // BuildPacket does not create the output directory; it returns a DOS error code, with 0 for
  // success.
  ASSERT_EQ(publish::BuildPacket(m, "C:\\OUT\\PKT.QIB"), platform::kErrPathNotFound);
  fs::create_directories(Root() / "OUT");
  // The older file must be replaced, not appended to or taken for an error: the listing below
  // shows just the two new members.
  WriteText(Root() / "OUT" / "PKT.QIB", "an older file of that name");
  ASSERT_EQ(publish::BuildPacket(m, "C:\\OUT\\PKT.QIB"), 0);
  installer_test::Listing l = List("C:\\OUT\\PKT.QIB");
  EXPECT_EQ(l.title, "QUIB FILES AFTER : 11/30/97");
  EXPECT_EQ(l.count, 2);
  // The archive keeps its members in member-name order.
  EXPECT_EQ(l.names(), (std::vector<std::string>{"A.PAS", "B.PAS"}));
  // Sorting by name puts B.PAS second although it was the first record, so members[1] is compared
  // with r.
  EXPECT_EQ(l.members[1].Subject(), "Show a tree: like TREE");
  EXPECT_EQ(l.members[1].Topic(), "DIRS.QIB");
  EXPECT_EQ(l.members[1].Date(), r.dosDate);
  EXPECT_EQ(l.members[1].Time(), r.dosTime);
  EXPECT_EQ(l.members[1].Attributes(), 0);
  EXPECT_EQ(l.members[1].SnippetKey(), r.key);
  EXPECT_EQ(l.members[0].SnippetKey(), 0x37FD6EB2u);
  EXPECT_EQ(Contents("C:\\OUT\\PKT.QIB"),
            (std::vector<std::string>{"begin end.\r\n", "program b;\r\n\x1A"}));
  // Only the packet is left in its directory.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Root() / "OUT"))
    left.push_back(e.path().filename());
  // Neither a working file nor a copy of the replaced one may stay behind.
  EXPECT_EQ(left, std::vector<std::string>{"PKT.QIB"});
}

TEST_F(ManifestFiles, EveryErrorIsReportedWithItsLine) {
  // The trailing numbers are the manifest lines that the expected messages refer to. Keep them in
  // step when a line is added or removed, since later messages shift with it; the author line is
  // built from three pieces but counts once.
  const std::string text =
      "title: T\n"             // 1
      "\n"                     // 2
      "file: s/a.pas\n"        // 3
      "topic: DOS.QIB\n"       // 4
      "subject: one\n"         // 5
      "subject: two\n"         // 6
      "colour: red\n"          // 7
      "this is no field\n"     // 8
      "date: 1997-02-30\n"     // 9
      "\n"                     // 10
      "file: s/a.pas\n"        // 11
      "title: again\n"         // 12
      "topic: MY TOPIC.QIB\n"  // 13
      "subject: \n"            // 14
      "author: " +
      std::string(36, 'a') +
      "\n"                       // 15
      "keywords: a\tb\n"         // 16
      "date: 1997-01-01\n"       // 17
      "key: 0xG1\n"              // 18
      "\n"                       // 19
      "file: /etc/passwd\n"      // 20
      "\n"                       // 21
      "file: s/nothere.pas\n"    // 22
      "topic: DOS.QIB\n"         // 23
      "subject: s\n"             // 24
      "date: 1997-01-01\n"       // 25
      "\n"                       // 26
      "file: s/longname1.pas\n"  // 27
      "topic: DOS.QIB\n"         // 28
      "subject: s\n"             // 29
      "date: 1997-01-01\n"       // 30
      "\n"                       // 31
      "file: s/z.pas\n"          // 32
      "topic: FOO.QIB\n"         // 33
      "subject: s\n"             // 34
      "date: 1997-01-01\n"       // 35
      "\n"                       // 36
      "file: s/dir.pas\n"        // 37
      "topic: DOS.QIB\n"         // 38
      "subject: s\n"             // 39
      "date: 1997-01-01\n"       // 40
      "\n"                       // 41
      "file: s/n.pas\n"          // 42
      "topic: notes\n"           // 43
      "subject: s\n"             // 44
      "date: 1997-01-01\n"       // 45
      "\n"                       // 46
      "file: s/m.pas\n"          // 47
      "topic: DOS.)2(\n"         // 48
      "subject: s\n"             // 49
      "date: 1997-01-01\n"       // 50
      "\n"                       // 51
      "file: s/big.pas\n"        // 52
      "topic: DOS.QIB\n"         // 53
      "subject: s\n"             // 54
      "date: 1997-01-01\n";      // 55
  Manifest m;
  std::vector<ManifestMessage> msgs;
  EXPECT_FALSE(Parse(text, m, msgs));
  EXPECT_EQ(Texts(msgs),
            (std::vector<std::string>{
                "M:6: 'subject' given twice in this record",
                "M:7: unknown key 'colour'",
                "M:8: expected 'key: value'",
                "M:9: bad date '1997-02-30'",
                "M:11: member name 'A.PAS' already used at line 3",
                "M:12: 'title' belongs alone in the first block",
                "M:13: bad topic file name 'MY TOPIC.QIB'",
                "M:14: empty 'subject'",
                "M:15: author is 36 characters long, at most 35",
                "M:16: control character in 'keywords'",
                "M:18: bad key '0xG1'",
                "M:20: file path must be relative to the manifest",
                "M:20: record has no 'topic'",
                "M:20: record has no 'subject'",
                "M:20: record has no 'date'",
                "M:22: cannot read 's/nothere.pas'",
                "M:27: member name 'LONGNAME1.PAS' is not an 8.3 name",
                "M:32: 's/z.pas' holds a Ctrl-Z before its end",
                "M:33: warning: 'FOO.QIB' is not a known topic file; the installer would title "
                "it UNKNOWN TITLE",
                "M:37: cannot read 's/dir.pas'",
                "M:43: topic file name 'notes' has no extension",
                "M:48: topic file name 'DOS.)2(' is a rewrite's temporary name",
                "M:52: 's/big.pas' holds a Ctrl-Z before its end",
            }));
}

TEST_F(ManifestFiles, DuplicatesAndEmptyManifests) {
  const std::string record = "topic: DOS.QIB\nsubject: s\ndate: 1997-01-01\n";
  Manifest m;
  std::vector<ManifestMessage> msgs;
  EXPECT_FALSE(Parse("file: s/a.pas\n" + record + "\nfile: t/a.pas\n" + record, m, msgs));
  EXPECT_EQ(Texts(msgs),
            std::vector<std::string>{"M:6: member name 'A.PAS' already used at line 1"});

  // Cleared between parses, so that each comparison sees one manifest's messages only.
  msgs.clear();
  // The second record is given the key that the first gets from its file's contents, so two
  // different files clash by key alone. That is a warning, and the parse still succeeds. The key
  // has no 0x in front, which is accepted as well.
  EXPECT_TRUE(Parse(
      "file: s/a.pas\n" + record + "\nfile: s/b.pas\nkey: " +
          [&] {
            // Eight hex digits and the terminating zero need 9 of the 16 bytes.
            char hex[16];
            const std::string a = "begin end.\r\n";
            std::snprintf(hex, sizeof hex, "%08X", publish::SnippetKeyOf({a.begin(), a.end()}));
            return std::string(hex);
          }() +
          "\n" + record,
      m, msgs));
  EXPECT_EQ(Texts(msgs), std::vector<std::string>{
                             "M:6: warning: same snippet as line 1; the installer will skip it "
                             "as present"});

  for (const char* empty : {"", "# nothing\n\n", "title: only a title\n"}) {
    msgs.clear();
    EXPECT_FALSE(Parse(empty, m, msgs));
    EXPECT_EQ(Texts(msgs), std::vector<std::string>{"M:0: no records"});
  }
}

TEST(DemoManifests, ParseAsDescribed) {
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  struct Case {
    const char* file;
    // The exact number of records in each demo manifest; adding or removing one there means
    // changing it here.
    size_t records;
  } cases[] = {{"collection.manifest", 25}, {"packet.manifest", 16}};
  for (const Case& c : cases) {
    Manifest m;
    std::vector<ManifestMessage> msgs;
    // File paths in a manifest are relative to its own directory, so the demo directory is passed
    // as the base.
    EXPECT_TRUE(ParseManifest(Slurp(demo / c.file), demo.string(), m, msgs)) << c.file;
    // Warnings count too: an unknown topic file or a repeated snippet in a demo manifest fails
    // this test even though the parse succeeds.
    EXPECT_TRUE(msgs.empty()) << ::testing::PrintToString(Texts(msgs));
    EXPECT_EQ(m.records.size(), c.records) << c.file;
  }
}

}  // namespace
