// The state of one archive and the helpers the library's parts share.  Private to the library:
// callers use archive/handle.h and archive/archive.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "codec/codec.h"
#include "platform/dosfs.h"
#include "platform/file_view.h"

namespace archive::internal {

// What an Archive owns.
struct Library {
  explicit Library(platform::DosView& v) : view(v) {}

  platform::DosView& view;   // every name is looked up and every file opened through it
  Status status;             // the outcome of the last operation
  platform::File file;       // the open archive
  std::string name;          // its name as opened or created
  int64_t firstHeader = -1;  // offset of the first member header; -1 when not known
  int64_t walk = 0;          // offset of the next member header to read
  bool created = false;      // set by Create, consumed by the first rewrite
  uint32_t memberCounter = 0;
  OutputSink sink;
  HeaderFill fill;
  bool namesWithoutDirectory = false;
  bool haveRewriteTrailer = false;
  Trailer rewriteTrailer;
  uint16_t rewriteCount = 0;
  std::unique_ptr<codec::Decompressor> decoder;  // its window is reused by every extraction
  // NAME.)2( of the rewrite in progress, "" when none: an ending through the exit chain
  // deletes it (the archive itself is never touched then).
  std::string rewriteTemp;
  bool rewriteInPlace = false;  // the last rewrite's new file took the archive's name
  // The name was a symbolic link when the archive was opened: a rewrite replaces the file it
  // leads to.  A name that has become a link since is never followed.
  bool nameWasLink = false;
};

// NAME.)1( / NAME.)2( beside an archive: the archive's directory and name part with the
// given extension.
std::string TempName(std::string_view archiveName, std::string_view extension);
// When `archiveName` is missing but its old file NAME.)1( (left by a rewrite that renamed the
// archive away and was interrupted) exists, the old file is the only copy: give it its name
// back.
void RecoverOldFile(platform::DosView& view, std::string_view archiveName);
// Finds the first member header of the open file `f` (reads its first 2048 bytes).  Returns
// the system's code on a read failure.  `position` is -1 when there is no method magic;
// `endByteFirst` tells whether the file starts with the end byte, as an archive that holds no
// members does.
[[nodiscard]] Status LocateFirstHeader(platform::File& f, int64_t& position, bool& endByteFirst);

// The operations of an Archive on its state (access and walk: archive.cpp; rewrites:
// rewrite.cpp; extraction: extract.cpp).
[[nodiscard]] Status Open(Library& lib, std::string_view name, platform::OpenMode mode,
                          platform::Links links);
[[nodiscard]] Status Create(Library& lib, std::string_view name);
bool ReadMemberHeader(Library& lib, MemberHeader& header, int64_t& dataPosition);
struct ReadAhead;
// ReadMemberHeader, its bytes taken from the walk's read-ahead when one is given.
bool ReadHeaderAhead(Library& lib, MemberHeader& header, int64_t& dataPosition, ReadAhead* ahead);
// Walks from the first header to the end byte, counting members.  True when the end byte was
// reached with status 0 (it then sits at the walk position).
bool FindArchiveEnd(Library& lib);
[[nodiscard]] Status ReadTrailer(Library& lib, Trailer& trailer);
[[nodiscard]] Status WriteTrailer(Library& lib, Trailer& trailer, uint32_t count);
[[nodiscard]] Status BuildDirectory(Library& lib, DirList& list, const NameList& nameFilter,
                                    bool sorted, uint8_t mode);
[[nodiscard]] Status ReadBytes(Library& lib, int64_t position, uint32_t count,
                               std::vector<uint8_t>& bytes);
[[nodiscard]] Status AddFiles(Library& lib, const NameList& masks);
[[nodiscard]] Status AddFileByName(Library& lib, std::string_view name);
[[nodiscard]] Status DeleteMembers(Library& lib, const NameList& masks);
[[nodiscard]] Status DeleteMemberAt(Library& lib, const DirEntry& entry);
[[nodiscard]] Status RewriteWith(Library& lib, std::span<const RewritePiece> pieces);
[[nodiscard]] Status ExtractMember(Library& lib, const DirEntry& entry);

}  // namespace archive::internal
