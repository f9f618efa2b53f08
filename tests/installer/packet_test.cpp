// The opening of an update packet on real files of drive C:: its edition block, its directory
// in the order asked for, and what stops it.
#include "installer/packet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/holder.h"
#include "installer_fixture.h"
#include "tests/common/archive_bytes.h"

namespace {

using archivetest::Bytes;
using installer::PacketFailure;

class PacketOpening : public installer_test::TempDrive {
 protected:
  // C:\PKT.QIB: `prefix`, then four members whose subjects, authors and dates are neither in
  // archive order nor all different.
  void WritePacket(const Bytes& prefix) {
    struct Row {
      const char* name;
      const char* subject;
      const char* author;
      uint16_t date;
    };
    const Row rows[] = {{"0001.PAS", "Mouse", "Bob", 0x2F1F},
                        {"0002.PAS", "Banner", "Al", 0x2E00},
                        {"0003.PAS", "Clock", "Bob", 0x2F1F},
                        {"0004.PAS", "Banner", "Cy", 0x2E00}};
    std::vector<archivetest::RawMember> members;
    for (const Row& row : rows) {
      archivetest::RawMember m = archivetest::Member(row.name, "text of " + std::string(row.name));
      m.subject = row.subject;
      m.author = row.author;
      m.date = row.date;
      m.topic = "DOS.QIB";
      members.push_back(m);
    }
    archivetest::WriteHostFile(Root() / "PKT.QIB", prefix + archivetest::ArchiveBytes(members));
  }
  static Bytes BlockOf(const installer::Edition& edition) {
    const std::vector<uint8_t> block = installer::EncodeEditionBlock(edition);
    return Bytes(block.begin(), block.end());
  }
  static std::vector<std::string> Names(const archive::DirList& list) {
    std::vector<std::string> names;
    for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next)
      names.emplace_back(e->header.Name());
    return names;
  }
  const installer::Edition december_{"9712", "December, 1997", {{"DOS.QIB", 0x8F3A2B1Cu}}};
};

TEST_F(PacketOpening, ReadsTheEditionBlockAndTheDirectoryOfTheFile) {
  WritePacket(BlockOf(december_));
  installer::Packet packet;
  ASSERT_EQ(packet.Open("C:\\PKT.QIB"), PacketFailure::None);
  EXPECT_EQ(packet.Status(), 0);
  EXPECT_EQ(packet.DataFilePath(), "C:\\PKT.QIB");
  EXPECT_EQ(packet.EditionBlock().state, installer::BlockState::Sound);
  EXPECT_EQ(packet.TheEdition(), december_);
  EXPECT_EQ(Names(packet.Directory()),
            (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS"}));
  struct stat st {};
  ASSERT_EQ(::stat((Root() / "PKT.QIB").c_str(), &st), 0);
  EXPECT_EQ(packet.Directory().sourceInode, st.st_ino);  // the pass reads only from this file

  // Opened again over a packet without a block: the default edition, nothing of the first.
  WritePacket({});
  ASSERT_EQ(packet.Open("C:\\PKT.QIB", {installer::PacketAccess::ReadWrite}), PacketFailure::None);
  EXPECT_EQ(packet.EditionBlock().state, installer::BlockState::None);
  EXPECT_EQ(packet.TheEdition(), installer::DefaultEdition());
  EXPECT_EQ(packet.Directory().count, 4u);
  packet.Close();
  EXPECT_EQ(packet.Directory().count, 0u);
  EXPECT_EQ(packet.DataFilePath(), "");
}

// The order of every sort mode is the one the directory list holder reads in, equal keys
// included (in reverse archive order), and the list still notes the file it came from.
TEST_F(PacketOpening, SortsAsTheHolderReadsInEveryMode) {
  WritePacket({});
  for (uint8_t mode :
       {archive::kSortNumber, archive::kSortFrom, archive::kSortSubject, archive::kSortDate}) {
    SCOPED_TRACE(int(mode));
    auto holder = archive::NewHolder(mode);
    archive::ReadHolderDirectory("C:\\PKT.QIB", *holder);
    ASSERT_EQ(archive::ArchiveStatus(), 0);
    installer::Packet packet;
    ASSERT_EQ(packet.Open("C:\\PKT.QIB", {installer::PacketAccess::ReadWrite, mode}),
              PacketFailure::None);
    EXPECT_EQ(Names(packet.Directory()), Names(holder->directory));
    EXPECT_EQ(packet.Directory().sourceInode, holder->directory.sourceInode);
    archive::DisposeHolder(holder);
  }
}

TEST_F(PacketOpening, WhatStopsIt) {
  WritePacket(BlockOf(december_));
  const Bytes good = archivetest::ReadHostFile(Root() / "PKT.QIB");
  Bytes damaged = good;
  damaged[40] ^= 0x01;  // inside the block's MONTH line
  // Cut inside its block: no member header follows, yet the block tells what is wrong.
  const Bytes cut = good.substr(0, 30);
  const Bytes text = "plain text, no member in it\r\n";
  const struct {
    const char* what;
    const Bytes* bytes;  // null: no file
    PacketFailure failure;
    uint16_t status;
  } cases[] = {
      {"no file", nullptr, PacketFailure::Directory, 2},
      {"no archive", &text, PacketFailure::Directory, 9965},
      {"block damaged", &damaged, PacketFailure::EditionRefused, 0},
      {"block cut short", &cut, PacketFailure::EditionRefused, 9965},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Root() / "PKT.QIB");
    if (c.bytes != nullptr) archivetest::WriteHostFile(Root() / "PKT.QIB", *c.bytes);
    installer::Packet packet;
    EXPECT_EQ(packet.Open("C:\\PKT.QIB"), c.failure);
    EXPECT_EQ(packet.Status(), c.status);
    EXPECT_EQ(packet.Directory().count, 0u);
  }
}

}  // namespace
