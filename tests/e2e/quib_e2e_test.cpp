// `quib packet`, `quib installer` and `quib install` run as a user runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "installer/image.h"

namespace {

using e2e::Quote;
using installer_test::List;
namespace fs = std::filesystem;

using QuibTool = e2e::E2E;

TEST_F(QuibTool, InstallGivesTheSummaryAndAddsNothingTheSecondTime) {
  DemoCollection();
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  std::string out;
  ASSERT_EQ(Quib("packet " + Quote((demo / "packet.manifest").string()) + " update.qib", &out), 0);
  EXPECT_EQ(out, "update.qib: 16 members, title \"QUIB FILES AFTER : 11/30/97\"\n");
  EXPECT_TRUE(fs::exists(Root() / "update.qib"));  // created with the name as written

  ASSERT_EQ(Quib("install update.qib QUIB", &out), 0);
  EXPECT_EQ(out, "added 11, already present 5, removed 2\n");
  ASSERT_EQ(Quib("install update.qib QUIB", &out), 0);
  EXPECT_EQ(out, "added 0, already present 16, removed 0\n");
  EXPECT_EQ(List("C:\\QUIB\\CRC.QIB").title, "CRC & CHECKSUM CALCULATION");

  // The progress line goes to standard error, one line per member when it is no terminal.
  std::string both;
  ASSERT_EQ(Quib("install update.qib QUIB", &both, true), 0);
  EXPECT_NE(both.find("   16/16 "), std::string::npos) << both;
}

TEST_F(QuibTool, InstallFailsClearly) {
  DemoCollection();
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + Quote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  std::string out;
  EXPECT_EQ(Quib("install UPDATE.QIB NOWHERE", &out, true), 1);
  EXPECT_NE(out.find("no such directory"), std::string::npos) << out;
  EXPECT_EQ(Quib("install MISSING.QIB QUIB", &out, true), 1);
  EXPECT_NE(out.find("ERROR : QUIB file. File not found"), std::string::npos) << out;

  auto bytes = ReadBytes(Root() / "UPDATE.QIB");
  bytes[size_t(bytes[0]) + 2 + 20] ^= 0x5A;  // inside the first member's data
  WriteBytes(Root() / "UPDATE.QIB", bytes);
  EXPECT_EQ(Quib("install UPDATE.QIB QUIB", &out, true), 1);
  EXPECT_NE(out.find("quib install: ERROR : QUIB file."), std::string::npos) << out;
  EXPECT_NE(out.find("added 0, already present 0, removed 2"), std::string::npos) << out;
}

TEST_F(QuibTool, PacketReportsEveryManifestErrorAndWritesNothing) {
  WriteText(Root() / "a.pas", "x\r\n");
  WriteText(Root() / "bad.manifest",
            "title: T\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ncolour: red\n\nfile: b.pas\n");
  std::string out;
  EXPECT_EQ(Quib("packet bad.manifest OUT.QIB", &out, true), 1);
  EXPECT_EQ(out,
            "bad.manifest:3: record has no 'date'\n"
            "bad.manifest:6: unknown key 'colour'\n"
            "bad.manifest:8: cannot read 'b.pas'\n"
            "bad.manifest:8: record has no 'topic'\n"
            "bad.manifest:8: record has no 'subject'\n"
            "bad.manifest:8: record has no 'date'\n");
  EXPECT_FALSE(fs::exists(Root() / "OUT.QIB"));
  EXPECT_EQ(Quib("packet", &out, true), 2);
}

TEST_F(QuibTool, InstallerCarriesThePacketBehindTheProgramImage) {
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + Quote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  std::string out;
  ASSERT_EQ(Quib("installer --program " + Quote(QUIBINST_BIN) + " UPDATE.QIB INST", &out), 0);
  const installer::ImageSizes program = installer::ReadImageSizeHost(QUIBINST_BIN);
  EXPECT_EQ(program.imageSize, program.fileSize);
  const installer::ImageSizes inst = installer::ReadImageSize("C:\\INST");
  EXPECT_EQ(inst.imageSize, program.fileSize);
  EXPECT_EQ(inst.fileSize - inst.imageSize, int64_t(fs::file_size(Root() / "UPDATE.QIB")));
  EXPECT_NE(fs::status(Root() / "INST").permissions() & fs::perms::owner_exec, fs::perms::none);

  // An installer given as the program contributes only its image.
  ASSERT_EQ(Quib("installer --program INST UPDATE.QIB INST2"), 0);
  EXPECT_EQ(ReadBytes(Root() / "INST2"), ReadBytes(Root() / "INST"));

  // Without --program, quibinst is taken from beside quib.
  ASSERT_EQ(Quib("installer UPDATE.QIB INST3"), 0);
  EXPECT_EQ(ReadBytes(Root() / "INST3"), ReadBytes(Root() / "INST"));
}

}  // namespace
