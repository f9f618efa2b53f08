// Archives and files byte by byte, for the tests of every layer that reads archives: host file
// reading and writing, member records and whole archives built without the library's writer,
// and changes to an archive's trailer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/format.h"
#include "codec/codec.h"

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
  std::string subject, author, topic, keywords;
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
  h.SetKeywords(m.keywords);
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

// --- trailer changes -------------------------------------------------------------

// The trailer that ends an archive's bytes (a string or a byte vector).
template <class Container>
archive::Trailer TrailerOf(const Container& bytes) {
  archive::Trailer t;
  std::copy(bytes.end() - archive::kTrailerSize, bytes.end(), t.bytes.begin());
  return t;
}

// Puts a trailer in place of the one that ends an archive's bytes.
template <class Container>
void PutTrailer(Container& bytes, const archive::Trailer& t) {
  std::copy(t.bytes.begin(), t.bytes.end(), bytes.end() - archive::kTrailerSize);
}

// Changes the trailer of an archive's bytes.
template <class Container>
void PatchTrailer(Container& bytes, const std::function<void(archive::Trailer&)>& change) {
  archive::Trailer t = TrailerOf(bytes);
  change(t);
  PutTrailer(bytes, t);
}

// Changes the trailer of an archive file on the host.
inline void PatchTrailerFile(const fs::path& path,
                             const std::function<void(archive::Trailer&)>& change) {
  Bytes bytes = ReadHostFile(path);
  PatchTrailer(bytes, change);
  WriteHostFile(path, bytes);
}

// Spoils the maker word in a trailer's signature, so that readers take the trailer for none.
inline void SpoilMakerWord(archive::Trailer& t) {
  const size_t at = t.Signature().find(archive::kMakerWord);
  if (at != std::string_view::npos) t.bytes[archive::trl::kSignature + 1 + at] = 'x';
}

// Spoils the maker word in the trailer of an archive's bytes.
inline void BreakMakerWord(Bytes& archiveBytes) {
  PatchTrailer(archiveBytes, SpoilMakerWord);
}

}  // namespace archivetest
