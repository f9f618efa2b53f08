// Editions end to end: the demo's November and December installers run one after the other in
// a real terminal, installers whose edition block was damaged or cut, and the quib commands
// that write, show and use an edition.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "catalog/categories.h"
#include "e2e_fixture.h"
#include "installer/edition.h"
#include "installer/image.h"
#include "publish/manifest.h"

namespace {

using e2e::Pane;
using e2e::ShellQuote;
using installer_test::List;
namespace fs = std::filesystem;

// The tests only read from here; whatever they make goes below Root().
const fs::path kDemo = fs::path(QUIB_SOURCE_DIR) / "demo";

// Reads a demo manifest with the publisher's own parser, so the tests take expected keys and
// topics from the manifest instead of repeating them. A failed parse is recorded as a test
// failure, but m is still returned.
publish::Manifest DemoManifest(const std::string& name) {
  publish::Manifest m;
  std::vector<publish::ManifestMessage> messages;
  std::ifstream in(kDemo / name, std::ios::binary);
  EXPECT_TRUE(publish::ParseManifest(std::string(std::istreambuf_iterator<char>(in), {}),
                                     kDemo.string(), m, messages));
  return m;
}

// Sorted, so that two files compare equal whatever the order of their members. Duplicates stay in
// the list, so a snippet stored twice would show up as a difference.
std::vector<uint32_t> Keys(const std::string& dosPath) {
  std::vector<uint32_t> keys;
  for (const auto& h : List(dosPath).members)
    keys.push_back(h.SnippetKey());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Drives the installers through a tmux pane: the helpers wait for text on the screen, send keys
// and then read the exit code.
class Editions : public e2e::E2E {
 protected:
  // GTEST_SKIP called in SetUp keeps the test body from running, so no test here starts a Pane
  // without tmux.
  void SetUp() override {
    E2E::SetUp();
    if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // The demo collection with November's update installed, and December's installer C:\QUIB9712.
  void NovemberDone() {
    // The order matters: the collection must exist before November's packet is installed into it.
    // An ASSERT that fails here leaves only this helper, and the calling test goes on.
    DemoCollection();
    ASSERT_EQ(Quib("packet " + ShellQuote((kDemo / "packet.manifest").string()) + " NOV.QIB"), 0);
    ASSERT_EQ(Quib("install NOV.QIB QUIB"), 0);
    // Leaves DEC.QIB and QUIB9712 beside NOV.QIB in Root(), the three names that DriveFiles() is
    // later expected to give.
    MakeInstaller(kDemo / "december.manifest", Root() / "DEC.QIB", Root() / "QUIB9712");
  }
  // Runs an installer in a terminal up to its prompt; the screen there.
  std::string ToPrompt(Pane& pane) {
    // The awaited text includes the proposed path, so this suits only runs in which the installer
    // offers C:\QUIB\.
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(" QUIB Files Path : C:\\QUIB\\", seen)) << seen;
    return seen;
  }
  // Accepts the proposed path as it stands, so the update goes into C:\QUIB.
  void InstallInTerminal(const fs::path& program) {
    Pane pane(InstallerCommand(program));
    ToPrompt(pane);
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
  }
  // A refusal is a message in place of the prompt; Enter then lets the program end, with exit code
  // 1 where a completed run gives 0.
  void ExpectRefused(const fs::path& program, const std::string& message) {
    Pane pane(InstallerCommand(program));
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(message, seen)) << seen;
    // Looks for the label without a path, so that a prompt proposing any directory counts as a
    // failure.
    EXPECT_EQ(seen.find(" QUIB Files Path : "), std::string::npos) << seen;
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "1");
  }
  // The names of the files in C:\ (the data files of the editions among them, if written).
  std::vector<std::string> DriveFiles() {
    std::vector<std::string> names;
    // Subdirectories such as QUIB are left out, and the names are sorted because directory
    // iteration has no fixed order.
    for (const auto& e : fs::directory_iterator(Root()))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Works out the expected keys of each topic file from November's state and December's manifest,
// then compares them with what the installer left on disk.
TEST_F(Editions, DecemberAfterNovemberRetiresItsSnippetAndAddsItsOwn) {
  NovemberDone();
  const auto november = Collection();
  // Keys() reads the files on disk, so November's keys must be collected before December's
  // installer changes them.
  std::map<std::string, std::vector<uint32_t>> novemberKeys;
  for (const auto& [name, bytes] : november)
    novemberKeys[name] = Keys("C:\\QUIB\\" + name);
  const publish::Manifest december = DemoManifest("december.manifest");
  // Must be an ASSERT: the lines below dereference the optional and take element 0 of its obsolete
  // rows.
  ASSERT_TRUE(december.edition.has_value());
  ASSERT_EQ(december.edition->obsolete.size(), 1u);
  const installer::ObsoleteRow retired = december.edition->obsolete[0];
  // The snippet must be there beforehand, or finding it absent later would say nothing about the
  // installer.
  const std::vector<uint32_t> before = Keys("C:\\QUIB\\" + retired.topicFile);
  ASSERT_NE(std::find(before.begin(), before.end(), retired.key), before.end());
  {
    Pane pane(InstallerCommand(Root() / "QUIB9712"));
    const std::string screen = ToPrompt(pane);
    // The month on this row has to come from the edition block in the packet, since an installer
    // without a block announces November, 1997.
    EXPECT_NE(pane.Row(screen, 4).find(
                  "This program will install the new QUIB snippets for December, 1997. You"),
              std::string::npos)
        << screen;
    EXPECT_NE(pane.Row(screen, 1).find(" QUIB Disk Update Program "), std::string::npos);
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
  }
  // An exact list, so it also shows that the installer's data file does not stay behind in C:\.
  EXPECT_EQ(DriveFiles(), (std::vector<std::string>{"DEC.QIB", "NOV.QIB", "QUIB9712"}));
  const auto after = Collection();

  // Exactly the retired snippet went, exactly December's snippets came.
  std::map<std::string, std::vector<uint32_t>> expected = novemberKeys;
  // A topic missing from the map would get an empty list here, and the ASSERT below would then
  // stop the test.
  auto& retiredTopic = expected[retired.topicFile];
  const auto gone = std::find(retiredTopic.begin(), retiredTopic.end(), retired.key);
  ASSERT_NE(gone, retiredTopic.end());
  // Takes out one occurrence only; a second copy of the key would still be expected in the file.
  retiredTopic.erase(gone);
  // A record whose topic November did not have creates a new entry, which makes the loop below
  // expect a new topic file.
  for (const publish::ManifestRecord& r : december.records)
    expected[r.topic].push_back(r.key);
  for (auto& [name, keys] : expected) {
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(Keys("C:\\QUIB\\" + name), keys) << name;
    // A topic file that December created must carry the title the catalog gives its category.
    if (november.count(name) == 0) {
      EXPECT_EQ(List("C:\\QUIB\\" + name).title, catalog::CategoryTitle(name)) << name;
    }
  }
  // The loop above visits expected names only; this one catches a topic file that nobody asked
  // for.
  for (const auto& [name, bytes] : after)
    EXPECT_EQ(expected.count(name), 1u) << name;
  EXPECT_EQ(after.count("SOUND.QIB"), 1u);
  // Compares bytes, not just keys: a topic with nothing to add or remove must not change at all.
  for (const char* untouched : {"DOS.QIB", "DIRS.QIB", "SORTING.QIB", "CRT.QIB", "CRC.QIB"})
    EXPECT_EQ(after.at(untouched), november.at(untouched)) << untouched;

  // A second run changes nothing.
  InstallInTerminal(Root() / "QUIB9712");
  EXPECT_EQ(Collection(), after);

  // quib install of the same two packets gives the same files, byte for byte.
  DemoCollection("SAME");
  ASSERT_EQ(Quib("install NOV.QIB SAME"), 0);
  std::string out;
  ASSERT_EQ(Quib("install DEC.QIB SAME", &out), 0);
  // The five are December's members and the one removed is its single obsolete row.
  EXPECT_EQ(out, "added 5, already present 0, removed 1\n");
  EXPECT_EQ(Collection("SAME"), after);
}

// Writes the installer's own obsolete rows to a file and hands them back through --obsolete, so
// the explicit 9711 block and the built-in edition should lead to identical collections.
TEST_F(Editions, November1997GivenAsABlockInstallsExactlyAsNoBlock) {
  std::string rows;
  // One row per line, topic file name and then key, which is the form --obsolete reads.
  for (const installer::ObsoleteRow& row : installer::ObsoleteRows())
    rows += row.topicFile + " " + installer::KeyText(row.key) + "\n";
  WriteText(Root() / "NOV.OBS", rows);
  ASSERT_EQ(Quib("packet " + ShellQuote((kDemo / "packet.manifest").string()) + " NOV.QIB"), 0);
  ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) +
                 " --edition 9711 --month 'November, 1997' --obsolete NOV.OBS NOV.QIB BLOCK"),
            0);
  ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " NOV.QIB PLAIN"), 0);
  std::map<std::string, std::map<std::string, std::vector<uint8_t>>> results;
  for (const char* program : {"PLAIN", "BLOCK"}) {
    SCOPED_TRACE(program);
    // Both programs must start from the same fresh collection. Otherwise the second would find the
    // first one's snippets already present, and the comparison would prove nothing.
    fs::remove_all(Root() / "QUIB");
    DemoCollection();
    Pane pane(InstallerCommand(Root() / program));
    const std::string screen = ToPrompt(pane);
    EXPECT_NE(pane.Row(screen, 4).find("snippets for November, 1997. You"), std::string::npos);
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
    // The data file is named after the edition tag and must be gone once the installer has ended.
    EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));
    results[program] = Collection();
  }
  EXPECT_EQ(results["BLOCK"], results["PLAIN"]);
  EXPECT_EQ(List("C:\\QUIB\\DOS.QIB").members.size(), 4u);  // the obsolete snippet went
}

// Makes three spoiled copies of a good installer and expects each to be refused both by quib
// installer --show and by the installer itself, before any prompt.
TEST_F(Editions, ADamagedOrCutEditionBlockIsRefusedAndNothingIsTouched) {
  NovemberDone();
  const auto november = Collection();
  const std::vector<uint8_t> good = ReadBytes(Root() / "QUIB9712");
  // The program image ends where the appended packet begins, so this size is also the offset of
  // the edition block.
  const int64_t packetStart =
      installer::ReadImageSizeHost((Root() / "QUIB9712").string()).imageSize;
  const installer::EditionReading reading =
      installer::ReadEditionBlock(good.data() + packetStart, good.size() - size_t(packetStart));
  // Confirms that the offset is right and that blockSize can be relied on for the edits below.
  ASSERT_EQ(reading.state, installer::BlockState::Sound);
  const auto block = good.begin() + packetStart;

  std::vector<uint8_t> damaged = good;
  // Flips one bit and keeps the length, so only the check value can give the change away.
  damaged[size_t(packetStart) + 40] ^= 0x01;  // inside the MONTH line
  // Drops the last 20 bytes of the block and joins the untouched members straight on, so the file
  // is 20 bytes shorter and the block has lost its end.
  std::vector<uint8_t> cut(good.begin(), block + long(reading.blockSize) - 20);
  cut.insert(cut.end(), block + long(reading.blockSize), good.end());
  std::vector<uint8_t> firstLine = good;
  firstLine[size_t(packetStart) + 2] = 'X';  // "QUXB EDITION": known by its end line
  const struct {
    const char* name;
    // References to the vectors above, which therefore have to outlive the table.
    const std::vector<uint8_t>& bytes;
    const char* message;
  } cases[] = {
      {"DAMAGED", damaged, "ERROR : edition block damaged: check value does not match !!"},
      {"CUT", cut, "ERROR : edition block cut short !!"},
      {"FIRST", firstLine, "ERROR : edition block damaged: first line damaged !!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Root() / c.name, c.bytes);
    // The copy is written as plain bytes and needs execute permission before the pane can run it.
    fs::permissions(Root() / c.name, fs::perms::owner_all, fs::perm_options::add);
    std::string out;
    EXPECT_EQ(Quib(std::string("installer --show ") + c.name, &out, true), 1);
    // Strips the screen's decoration, 8 characters of "ERROR : " in front and 3 of " !!" behind,
    // 11 in all: "ERROR : edition block cut short !!" becomes "edition block cut short".
    EXPECT_NE(out.find(std::string(c.message).substr(8, std::string(c.message).size() - 11)),
              std::string::npos)
        << out;
    // Taken after the spoiled copy is written, so that the copy itself is in both lists.
    const auto files = DriveFiles();
    ExpectRefused(Root() / c.name, c.message);
    EXPECT_EQ(DriveFiles(), files);  // no data file was written
    EXPECT_EQ(Collection(), november);
    fs::remove(Root() / c.name);
  }
}

// Runs the bare program with no packet appended; the packet file beside it must supply both the
// snippets and the edition, here December's.
TEST_F(Editions, WithoutAnAppendedPacketTheFallbackPacketNamesTheEdition) {
  NovemberDone();
  fs::create_directories(Root() / "BIN");
  fs::copy_file(QUIBINST_BIN, Root() / "BIN" / "QUIBINST");
  // Found beside the program.
  fs::copy_file(Root() / "DEC.QIB", Root() / "BIN" / "GREPQUIB.QIB");
  {
    Pane pane(InstallerCommand(Root() / "BIN" / "QUIBINST"));
    const std::string screen = ToPrompt(pane);
    EXPECT_NE(pane.Row(screen, 4).find("snippets for December, 1997. You"), std::string::npos)
        << screen;
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
  }
  const publish::Manifest december = DemoManifest("december.manifest");
  const installer::ObsoleteRow retired = december.edition->obsolete[0];
  const std::vector<uint32_t> keys = Keys("C:\\QUIB\\" + retired.topicFile);
  EXPECT_EQ(std::find(keys.begin(), keys.end(), retired.key), keys.end());
  EXPECT_TRUE(fs::exists(Root() / "BIN" / "GREPQUIB.QIB"));  // kept, as always

  // Its block damaged: refused like an appended one.
  std::vector<uint8_t> bytes = ReadBytes(Root() / "DEC.QIB");
  // The same byte as in the installer test, but counted from 0, because in a packet file the block
  // comes first.
  bytes[40] ^= 0x01;
  WriteBytes(Root() / "BIN" / "GREPQUIB.QIB", bytes);
  const auto before = Collection();
  ExpectRefused(Root() / "BIN" / "QUIBINST",
                "ERROR : edition block damaged: check value does not match !!");
  EXPECT_EQ(Collection(), before);
}

// The quib commands around editions (no terminal needed).
class EditionTool : public e2e::E2E {};

// Follows one edition through packet, list, test and installer, then gives packets a new edition
// on the command line and checks the bytes of the result.
TEST_F(EditionTool, PacketListInstallerAndShowTellTheEdition) {
  std::string out;
  ASSERT_EQ(Quib("packet " + ShellQuote((kDemo / "december.manifest").string()) + " DEC.QIB", &out),
            0);
  EXPECT_EQ(out,
            "DEC.QIB: 5 members, title \"QUIB FILES AFTER : 12/31/97\", edition 9712 (December, "
            "1997)\n");
  ASSERT_EQ(Quib("list DEC.QIB", &out), 0);
  // Stops before the key. The topic name is padded to 13 columns: STRINGS.QIB has 11 letters and
  // two spaces, EGAVGA.QIB below has 10 and three.
  EXPECT_NE(out.find("Members: 5\nEdition: 9712 (December, 1997)\nObsolete: STRINGS.QIB  "),
            std::string::npos)
      << out;
  ASSERT_EQ(Quib("test DEC.QIB", &out), 0);
  EXPECT_NE(out.find("Edition block 9712: Ok\n"), std::string::npos) << out;

  const std::string program = "--program " + ShellQuote(QUIBINST_BIN) + " ";
  ASSERT_EQ(Quib("installer " + program + "DEC.QIB QUIB9712", &out), 0);
  EXPECT_NE(out.find("edition 9712\n"), std::string::npos) << out;
  ASSERT_EQ(Quib("installer --show QUIB9712", &out), 0);
  EXPECT_NE(out.find("\nEdition: 9712 (December, 1997)\nObsolete: STRINGS.QIB  "),
            std::string::npos)
      << out;

  // A packet made elsewhere (here: November's, which has no block) gets its edition from the
  // command line; the packet's own members follow the new block.
  ASSERT_EQ(Quib("packet " + ShellQuote((kDemo / "packet.manifest").string()) + " NOV.QIB"), 0);
  ASSERT_EQ(Quib("list NOV.QIB", &out), 0);
  // A packet without a block lists no edition, while the installer made from it still reports the
  // one built into the program.
  EXPECT_EQ(out.find("Edition:"), std::string::npos);
  ASSERT_EQ(Quib("installer " + program + "NOV.QIB QUIB9711", &out), 0);
  ASSERT_EQ(Quib("installer --show QUIB9711", &out), 0);
  EXPECT_NE(out.find("\nEdition: 9711 (November, 1997), the installer's own (no edition block)\n"
                     "Obsolete: EGAVGA.QIB   B18CA8C3\n"),
            std::string::npos)
      << out;
  const std::vector<uint8_t> plain = ReadBytes(Root() / "QUIB9711");
  const std::vector<uint8_t> packet = ReadBytes(Root() / "NOV.QIB");
  // Comparing from the back matches the whole packet against the file's tail, so the size of the
  // program in front need not be known.
  EXPECT_TRUE(std::equal(packet.rbegin(), packet.rend(), plain.rbegin()));  // appended as is

  // Covers what the reader accepts: a remark line, keys with or without 0x, and lower case, which
  // --show gives back in capitals.
  WriteText(Root() / "OBS", "# retired in January\nSTRINGS.QIB 0x1234abcd\nwin-os2.qib FFFFFFFF\n");
  ASSERT_EQ(Quib("installer " + program +
                     "--edition 9801 --month 'January, 1998' --obsolete OBS NOV.QIB QUIB9801",
                 &out),
            0);
  ASSERT_EQ(Quib("installer --show QUIB9801", &out), 0);
  EXPECT_NE(out.find("\nEdition: 9801 (January, 1998)\nObsolete: STRINGS.QIB  1234ABCD\n"
                     "Obsolete: WIN-OS2.QIB  FFFFFFFF\n"),
            std::string::npos)
      << out;
  const std::vector<uint8_t> made = ReadBytes(Root() / "QUIB9801");
  // NOV.QIB has no block of its own, so the new one stands before the packet and the tail is still
  // the whole packet.
  EXPECT_TRUE(std::equal(packet.rbegin(), packet.rend(), made.rbegin()));
  // December's packet given another edition: its block is replaced, not doubled.
  ASSERT_EQ(Quib("installer " + program +
                     "--edition 9801 --month 'January, 1998' --obsolete OBS DEC.QIB QUIBDEC",
                 &out),
            0);
  const std::vector<uint8_t> dec = ReadBytes(Root() / "DEC.QIB");
  // December's packet without its block, which is the part that must survive the change of
  // edition.
  const std::vector<uint8_t> decMembers(
      dec.begin() + long(installer::ReadEditionBlock(dec).blockSize), dec.end());
  const std::vector<uint8_t> other = ReadBytes(Root() / "QUIBDEC");
  // Taking the packet from made leaves the program and the 9801 block, and QUIBDEC has the same
  // two in front of December's members. A 9712 block left in place would make the file larger by
  // its own size.
  EXPECT_EQ(other.size(), made.size() - packet.size() + decMembers.size());
  EXPECT_TRUE(std::equal(decMembers.rbegin(), decMembers.rend(), other.rbegin()));
}

// Misused options end with code 2, wrong or missing files with code 1; in either case OUT must not
// appear.
TEST_F(EditionTool, BadEditionsAreRefusedAndNothingIsWritten) {
  ASSERT_EQ(Quib("packet " + ShellQuote((kDemo / "packet.manifest").string()) + " NOV.QIB"), 0);
  WriteText(Root() / "OBS", "DOS.QIB 1\n");
  WriteText(Root() / "BADOBS", "DOS.QIB 1\nDOS.QIB 0xG1\nNOT A ROW\n");
  const std::string program = "installer --program " + ShellQuote(QUIBINST_BIN) + " ";
  // Each value sits just past a limit: 9713 asks for a thirteenth month, and 'September,  1997'
  // with its two spaces is 10 + 2 + 4 = 16 characters where 15 fit.
  const struct {
    std::string args;
    int code;
    const char* error;
  } cases[] = {
      {"--edition 9712 NOV.QIB OUT", 2,
       "quib installer: --edition, --month and --obsolete go together\n"},
      {"--edition 9713 --month M --obsolete OBS NOV.QIB OUT", 2,
       "quib installer: bad edition tag '9713': four digits, year and month, such as 9712\n"},
      {"--edition 9712 --month 'September,  1997' --obsolete OBS NOV.QIB OUT", 2,
       "quib installer: month is 16 characters long, at most 15 (its row of the help screen)\n"},
      {"--edition 9712 --month M --obsolete BADOBS NOV.QIB OUT", 1,
       "BADOBS:2: bad key '0xG1'\nBADOBS:3: expected a topic file name and a key\n"},
      {"--edition 9712 --month M --obsolete NONE NOV.QIB OUT", 1, "quib: NONE: File not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out, err;
    EXPECT_EQ(Quib(program + c.args, out, err), c.code);
    // Only the beginning is compared, so further text may follow the expected message.
    EXPECT_EQ(err.substr(0, std::string(c.error).size()), c.error);
    EXPECT_FALSE(fs::exists(Root() / "OUT"));
  }

  // A manifest whose edition block is wrong: every error with its line, no packet.
  fs::copy_file(kDemo / "snippets" / "MATH" / "isqrt.pas", Root() / "isqrt.pas");
  // The record names a file that exists, so the faults lie in the edition lines: "December, 1997,
  // the last" is 14 + 10 = 24 characters, and G is no hex digit.
  WriteText(Root() / "M",
            "edition: 9712\nmonth: December, 1997, the last\nobsolete: DOS.QIB 0xG1\n\n"
            "file: isqrt.pas\ntopic: MATH.QIB\nsubject: s\ndate: 1997-12-01\n");
  std::string out, err;
  EXPECT_EQ(Quib("packet M OUT", out, err), 1);
  // Both messages must stand together in line order, which shows that the first error does not end
  // the parsing.
  EXPECT_NE(err.find("M:2: month is 24 characters long, at most 15 (its row of the help screen)\n"
                     "M:3: bad key '0xG1'\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(Root() / "OUT"));

  // A packet whose edition block is damaged is neither installed nor made an installer.
  ASSERT_EQ(Quib("packet " + ShellQuote((kDemo / "december.manifest").string()) + " DEC.QIB"), 0);
  std::vector<uint8_t> bytes = ReadBytes(Root() / "DEC.QIB");
  bytes[40] ^= 0x01;
  WriteBytes(Root() / "DEC.QIB", bytes);
  DemoCollection();
  // The demo collection gives the refused install something it could have changed.
  const auto before = Collection();
  EXPECT_EQ(Quib("install DEC.QIB QUIB", out, err), 1);
  EXPECT_EQ(err, "quib: DEC.QIB: edition block damaged: check value does not match\n");
  EXPECT_EQ(Collection(), before);
  EXPECT_EQ(Quib(program + "DEC.QIB OUT", out, err), 1);
  EXPECT_EQ(err, "quib: DEC.QIB: edition block damaged: check value does not match\n");
  EXPECT_FALSE(fs::exists(Root() / "OUT"));
  EXPECT_EQ(Quib("list DEC.QIB", out, err), 1);
  EXPECT_EQ(Quib("test DEC.QIB", out, err), 1);
  // Each Quib call replaces err, so this is what quib test said, not quib list.
  EXPECT_NE(err.find("edition block damaged: check value does not match"), std::string::npos);
}

}  // namespace
