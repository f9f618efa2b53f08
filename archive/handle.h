// An archive: one open archive file with its own state (status, walk position, hooks and
// options), so that a caller can hold several archives open at once (a packet to read from
// while topic files are rewritten).  Each operation is the one of the same name in
// archive/archive.h, whose procedural calls work on one default Archive; each gives its
// outcome as a status, which the archive also remembers (LastStatus).  An archive looks up
// every name and opens every file through the file view it was given.
//
// An archive is for one thread at a time.  Archives share no state (the exit step's list of
// the rewrites in progress, which deletes their new files on a break, is locked), so archives
// on different threads may work at the same time; only UnpackMember may be called on one
// archive from several threads at once, while it stays open.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "platform/dosfs.h"
#include "platform/file_view.h"

namespace archive {

namespace internal {
struct Library;
}

class Archive {
 public:
  explicit Archive(platform::DosView& view = platform::ProcessView());
  ~Archive();  // closes the archive
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // --- access ---
  [[nodiscard]] Status Open(std::string_view name);
  [[nodiscard]] Status OpenForReading(std::string_view name);
  // Open for a name that must be the archive itself: a symbolic link there is not opened
  // (status 3).  What a later rewrite reads and replaces is then the file examined now.
  [[nodiscard]] Status OpenWithoutLinks(std::string_view name);
  [[nodiscard]] Status Create(std::string_view name);
  void Close();  // the status is not changed
  bool IsOpen() const;
  const std::string& Name() const;
  int64_t FirstHeaderPosition() const;  // -1 until an open found a member header
  uint32_t WalkedMemberCount() const;
  [[nodiscard]] Status LastStatus() const;
  void SetStatus(Status status);
  // The open file, its size, identity and bytes, asked of its descriptor.
  platform::File& File();
  [[nodiscard]] Status FileSize(int64_t& size);
  [[nodiscard]] Status FileIdentity(uint64_t& device, uint64_t& inode);  // of the open file
  [[nodiscard]] Status GetIdentity(platform::FileIdentity& identity) const;
  [[nodiscard]] Status ReadBytes(int64_t position, uint32_t count, std::vector<uint8_t>& bytes);
  // Does `name` itself (not followed when a link) still lead to the open file?
  [[nodiscard]] Status IsNamedBy(std::string_view name, bool& same);

  // --- header walk, trailer, directory ---
  [[nodiscard]] bool ReadMemberHeader(MemberHeader& header, int64_t& dataPosition);
  void SetWalkPosition(int64_t position);
  [[nodiscard]] Status ReadTrailer(Trailer& trailer);
  [[nodiscard]] Status WriteTrailer(Trailer& trailer, uint32_t count);
  [[nodiscard]] Status ReadDirectory(DirList& list, const NameList& nameFilter);
  [[nodiscard]] Status ReadDirectorySorted(DirList& list, const NameList& nameFilter, uint8_t mode);

  // --- hooks and options ---
  void SetOutputSink(OutputSink sink);
  void SetHeaderFill(HeaderFill fill);
  void ClearHooks();
  void SetStoreNamesWithoutDirectory(bool on);
  bool StoreNamesWithoutDirectory() const;
  void SetRewriteTrailer(const Trailer& trailer, uint16_t count);
  void ClearRewriteTrailer();
  bool RewriteInPlace() const;

  // --- rewrites ---
  [[nodiscard]] Status AddFiles(const NameList& masks);
  [[nodiscard]] Status AddFileByName(std::string_view name);
  [[nodiscard]] Status DeleteMembers(const NameList& masks);
  [[nodiscard]] Status DeleteMemberAt(const DirEntry& entry);
  [[nodiscard]] Status RewriteWith(std::span<const RewritePiece> pieces);

  // --- extraction ---
  [[nodiscard]] Status ExtractMember(const DirEntry& entry);
  // archive::UnpackMember on this archive's open file, with the caller's decoder and sink: any
  // number of threads may unpack members at once (the remembered status is not touched).
  [[nodiscard]] Status UnpackMember(codec::Decompressor& decoder, const DirEntry& entry,
                                    const OutputSink& sink) const;

 private:
  std::unique_ptr<internal::Library> state_;
};

}  // namespace archive
