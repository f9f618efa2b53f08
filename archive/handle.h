// An archive handle: one open archive with its own status, walk position, hooks and options, so
// that a caller can hold several archives open at once (a packet to read from while topic files
// are rewritten).  Each operation is the one of the same name in archive/archive.h, applied to
// this handle's archive; the procedural interface works on one default handle.
//
// A handle is for one thread at a time, and one handle's call never runs inside another's.
// Handles on different threads may read at the same time: each thread selects its own.  Only
// UnpackMember may be called on one handle from several threads at once, while it stays open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "platform/dosfs.h"

namespace archive {

namespace internal {
struct Library;
}

class Archive {
 public:
  Archive();
  ~Archive();  // closes the archive
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  uint16_t Open(std::string_view name);
  uint16_t OpenForReading(std::string_view name);
  uint16_t OpenWithoutLinks(std::string_view name);
  uint16_t Create(std::string_view name);
  void Close();
  bool IsOpen() const;
  const std::string& Name() const;
  int64_t FirstHeaderPosition() const;  // -1 until an open found a member header
  uint16_t Status() const;
  // The identity of the open archive's file, asked of its descriptor.
  uint16_t GetIdentity(platform::FileIdentity& identity) const;
  void SetStatus(uint16_t status);

  void ReadTrailer(Trailer& trailer);
  void WriteTrailer(Trailer& trailer, uint32_t count);
  void ReadDirectory(DirList& list, const NameList& nameFilter);

  void SetOutputSink(OutputSink sink);
  void SetHeaderFill(HeaderFill fill);
  void SetStoreNamesWithoutDirectory(bool on);
  void SetRewriteTrailer(const Trailer& trailer, uint16_t count);

  uint16_t AddFileByName(std::string_view name);
  uint16_t DeleteMemberAt(const DirEntry& entry);
  uint16_t ExtractMember(const DirEntry& entry);
  // archive::UnpackMember on this handle's open file, with the caller's decoder and sink: any
  // number of threads may unpack members at once (the status word is not touched).
  uint16_t UnpackMember(codec::Decompressor& decoder, const DirEntry& entry,
                        const OutputSink& sink) const;
  uint16_t RewriteWith(std::span<const RewritePiece> pieces);
  bool RewriteInPlace() const;
  // Does `name` itself (not followed when a link) still lead to the open file?
  uint16_t IsNamedBy(std::string_view name, bool& same);
  uint16_t FileSize(int64_t& size);
  uint16_t FileIdentity(uint64_t& device, uint64_t& inode);
  uint16_t ReadBytes(int64_t position, uint32_t count, std::vector<uint8_t>& bytes);

 private:
  // Runs `call` with this handle's state selected for the procedural interface.
  template <typename Call>
  auto With(Call call) const;

  std::unique_ptr<internal::Library> state_;
};

}  // namespace archive
