// quib as scripts use it on what the installer makes: installers read as archives, listings,
// extraction from an installed collection, the man pages' examples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

using e2e::ShellQuote;
namespace fs = std::filesystem;

using QuibCli = e2e::E2E;

// An installer is its packet to every command that reads: list, test, extract, install.
TEST_F(QuibCli, AnInstallerIsAnArchiveToEveryReadingCommand) {
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  MakeInstaller(demo / "december.manifest", Root() / "DEC.QIB", Root() / "quib9712");
  std::string out, err;
  ASSERT_EQ(Quib("list quib9712", out, err), 0) << err;
  std::string packet;
  ASSERT_EQ(Quib("list DEC.QIB", packet, err), 0);
  // The packet's listing, then what carries it, and its edition.
  EXPECT_EQ(out.substr(0, out.find("Installer:")), packet.substr(0, packet.find("Edition:")));
  EXPECT_NE(out.find("\nInstaller: program of "), std::string::npos) << out;
  EXPECT_NE(out.find("\nEdition: 9712 (December, 1997)\n"), std::string::npos) << out;
  ASSERT_EQ(Quib("test quib9712", out, err), 0) << err;
  EXPECT_NE(out.find("Edition block 9712: Ok"), std::string::npos) << out;
  fs::create_directories(Root() / "X");
  ASSERT_EQ(Quib("extract -d X quib9712", out, err), 0) << err;
  EXPECT_FALSE(fs::is_empty(Root() / "X"));

  fs::create_directories(Root() / "A");
  fs::create_directories(Root() / "B");
  ASSERT_EQ(Quib("install quib9712 A", out, err), 0) << err;
  EXPECT_EQ(out, "added 5, already present 0, removed 0\n");
  ASSERT_EQ(Quib("install - B < DEC.QIB", out, err), 0) << err;
  EXPECT_EQ(Collection("A"), Collection("B"));

  // It cannot be changed: its packet is changed and the installer made again.
  const std::vector<uint8_t> before = ReadBytes(Root() / "quib9712");
  WriteText(Root() / "n.pas", "x");
  for (const char* change : {"add quib9712 n.pas", "delete quib9712 '*'", "title quib9712 T"}) {
    EXPECT_EQ(Quib(change, out, err), 1) << change;
    EXPECT_EQ(err,
              "quib: quib9712: an installer cannot be changed; change its packet and make the "
              "installer again\n")
        << change;
  }
  EXPECT_EQ(ReadBytes(Root() / "quib9712"), before);
}

}  // namespace
