// Test fixture for the archive library: C: mapped to a fresh temporary directory, which is
// also the current directory, and helpers to make archives and files byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "codec/codec.h"
#include "platform/dosfs.h"
#include "tests/platform/dosfs_fixture.h"

namespace archivetest {

namespace fs = std::filesystem;
using Bytes = std::string;

inline void WriteHostFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pseudo-random bytes (fixed seed) and a text that packs well.
inline Bytes NoiseBytes(size_t n, uint32_t seed = 1) {
  Bytes s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

inline Bytes TextBytes(size_t n, int variant = 0) {
  Bytes s;
  int line = 0;
  while (s.size() < n) {
    s += "procedure Snippet" + std::to_string(variant) + "_" + std::to_string(line++) +
         "; begin WriteLn('hello'); end;\r\n";
  }
  s.resize(n);
  return s;
}

inline uint16_t Crc16(const Bytes& data) {
  return codec::Crc16Update(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// LZHUF-packs bytes in memory.
inline Bytes Pack(const Bytes& data) {
  struct Reader : codec::ByteReader {
    const Bytes* src;
    size_t pos = 0;
    uint16_t Read(uint8_t* buf, uint16_t max, uint16_t& got) override {
      size_t n = std::min<size_t>(max, src->size() - pos);
      std::copy(src->begin() + pos, src->begin() + pos + n, buf);
      pos += n;
      got = static_cast<uint16_t>(n);
      return 0;
    }
  } reader;
  struct Writer : codec::ByteWriter {
    Bytes out;
    uint16_t Write(const uint8_t* buf, uint16_t count) override {
      out.append(reinterpret_cast<const char*>(buf), count);
      return 0;
    }
  } writer;
  reader.src = &data;
  codec::Compressor packer;
  codec::PackResult result;
  packer.Pack(reader, writer, result);
  return writer.out;
}

struct RawMember {
  std::string name;
  Bytes data;
  bool packed = false;
  std::string subject, author, topic;
  uint32_t key = 0;
  uint16_t date = 0x2F1F, time = 0x6000;
};

inline RawMember Member(std::string name, Bytes data, bool packed = false) {
  RawMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.packed = packed;
  return m;
}

// The header record of a member, checksum included.
inline archive::MemberHeader MakeHeader(const RawMember& m, uint32_t packedSize) {
  archive::MemberHeader h;
  h.SetHeaderSize(static_cast<uint8_t>(187 + m.name.size()));
  h.SetMethod(m.packed ? archive::kMagicPacked : archive::kMagicStored);
  h.SetPackedSize(packedSize);
  h.SetOriginalSize(static_cast<uint32_t>(m.data.size()));
  h.SetTime(m.time);
  h.SetDate(m.date);
  h.SetSnippetKey(m.key);
  h.SetTopic(m.topic);
  h.SetSubject(m.subject);
  h.SetAuthor(m.author);
  h.SetName(m.name);
  h.SetDataCrc(Crc16(m.data));
  h.SetChecksum(archive::HeaderChecksum(h));
  return h;
}

// The on-disk form of a header record: its first H bytes and the two CRC bytes.
inline Bytes HeaderBytes(const archive::MemberHeader& h) {
  Bytes b(reinterpret_cast<const char*>(h.bytes.data()), h.HeaderSize());
  b.append(reinterpret_cast<const char*>(&h.bytes[archive::hdr::kCrc]), 2);
  return b;
}

inline Bytes MemberBytes(const RawMember& m) {
  Bytes data = m.packed ? Pack(m.data) : m.data;
  return HeaderBytes(MakeHeader(m, static_cast<uint32_t>(data.size()))) + data;
}

inline Bytes TrailerBytes(std::string_view title, uint16_t count) {
  archive::Trailer t = archive::DefaultTrailer();
  t.SetTitle(title);
  t.SetMemberCount(count);
  return Bytes(reinterpret_cast<const char*>(t.bytes.data()), t.bytes.size());
}

inline Bytes ArchiveBytes(const std::vector<RawMember>& members, std::string_view title = "T",
                          int count = -1) {
  Bytes b;
  for (const RawMember& m : members)
    b += MemberBytes(m);
  b += '\0';
  b += TrailerBytes(title, static_cast<uint16_t>(count < 0 ? members.size() : count));
  return b;
}

// Spoils the maker word in the trailer of an archive's bytes.
inline void BreakMakerWord(Bytes& archiveBytes) {
  archiveBytes[archiveBytes.size() - 129 + 1 + 23] = 'x';  // inside "TARVIN"
}

// A sandbox drive C: of real temporary directories, with the library's state reset around
// each test.
class ArchiveTest : public quibtest::DosDrives {
 protected:
  void SetUp() override {
    DosDrives::SetUp();
    ResetLibrary();
  }

  void TearDown() override {
    ResetLibrary();
    DosDrives::TearDown();
  }

  static void ResetLibrary() {
    archive::CloseArchive();
    archive::ClearHooks();
    archive::ClearRewriteTrailer();
    archive::SetStoreNamesWithoutDirectory(false);
    archive::SetArchiveStatus(0);
  }

  fs::path Host(const std::string& name) const { return C() / name; }
  void Put(const std::string& name, const Bytes& bytes) const { WriteHostFile(Host(name), bytes); }
  Bytes Get(const std::string& name) const { return ReadHostFile(Host(name)); }

  // Names of the host directory's entries, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(C()))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The member names of an archive in archive order ("" and the status on failure).
  std::vector<std::string> MemberNames(const std::string& archiveName) {
    std::vector<std::string> names;
    if (archive::OpenArchive(archiveName) != 0)
      return {"<open " + std::to_string(archive::ArchiveStatus()) + ">"};
    archive::DirList list;
    archive::NameList all;
    archive::ReadDirectory(list, all);
    for (auto* e = list.head; e != nullptr; e = e->next)
      names.emplace_back(e->header.Name());
    if (archive::ArchiveStatus() != 0 && archive::ArchiveStatus() != archive::kStatusNoMembers) {
      names.push_back("<status " + std::to_string(archive::ArchiveStatus()) + ">");
    }
    archive::CloseArchive();
    return names;
  }

  // The unpacked bytes of one member (status in `status`).
  Bytes Extract(const archive::DirEntry& e, uint16_t& status) {
    Bytes out;
    archive::SetOutputSink(
        [&out](const uint8_t* b, uint16_t n) { out.append(reinterpret_cast<const char*>(b), n); });
    status = archive::ExtractMember(e);
    return out;
  }
};

}  // namespace archivetest
