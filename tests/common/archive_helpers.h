// Building and reading real archives for the installer tests, through the archive library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "publish/manifest.h"

namespace installer_test {

struct Member {
  std::string name;  // member name, e.g. "0001.PAS"
  std::string data;
  uint32_t key = 0;  // 0: the CRC-32 register of the data
  std::string topic = "DOS.QIB";
  std::string subject = "subject";
  uint16_t date = 0x2345, time = 0x6789;
};

inline publish::ManifestRecord Record(const Member& m) {
  publish::ManifestRecord r;
  r.memberName = m.name;
  r.data.assign(m.data.begin(), m.data.end());
  r.key = m.key != 0 ? m.key : publish::SnippetKeyOf(r.data);
  r.topic = m.topic;
  r.subject = m.subject;
  r.author = "author of " + m.name;
  r.keywords = "KEY,WORDS";
  r.dosDate = m.date;
  r.dosTime = m.time;
  return r;
}

// Writes an archive at a DOS path with the members in this order and the given trailer title;
// the trailer count is the number of members.
inline void MakeArchive(const std::string& dosPath, const std::vector<Member>& members,
                        const std::string& title = "TITLE") {
  publish::Manifest manifest;
  manifest.title = title;
  for (const Member& m : members)
    manifest.records.push_back(Record(m));
  ASSERT_EQ(publish::BuildPacket(manifest, dosPath), 0) << dosPath;
}

struct Listing {
  uint16_t status = 0;
  std::vector<archive::MemberHeader> members;
  std::string title;
  uint16_t count = 0;
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& h : members)
      out.emplace_back(h.Name());
    return out;
  }
};

// Reads an archive's members and trailer.
inline Listing List(const std::string& dosPath) {
  Listing l;
  l.status = archive::OpenArchive(dosPath);
  if (l.status == 0) {
    archive::DirList list;
    archive::NameList all;
    archive::InitDirectory(list);
    archive::ReadDirectory(list, all);
    l.status = archive::ArchiveStatus();
    for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next)
      l.members.push_back(e->header);
    archive::FreeDirectory(list);
    archive::Trailer t;
    archive::SetArchiveStatus(support::Status::kOk);
    archive::ReadTrailer(t);
    l.title = std::string(t.Title());
    l.count = t.MemberCount();
  }
  archive::CloseArchive();
  return l;
}

// The unpacked data of every member of an archive, in order.
inline std::vector<std::string> Contents(const std::string& dosPath) {
  std::vector<std::string> out;
  if (archive::OpenArchive(dosPath) != 0) {
    archive::CloseArchive();
    return out;
  }
  archive::DirList list;
  archive::NameList all;
  archive::InitDirectory(list);
  archive::ReadDirectory(list, all);
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    std::string data;
    archive::SetOutputSink([&data](const uint8_t* b, uint16_t n) {
      data.append(reinterpret_cast<const char*>(b), n);
    });
    EXPECT_EQ(archive::ExtractMember(*e), 0);
    out.push_back(data);
  }
  archive::FreeDirectory(list);
  archive::CloseArchive();
  return out;
}

}  // namespace installer_test
