// The archive library's module-wide state and the helpers its parts share.  Private to the
// library: callers use archive/archive.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "codec/codec.h"
#include "platform/dosfs.h"

namespace archive::internal {

struct Library {
  uint16_t status = kStatusOk;
  platform::File file;       // the current archive
  std::string name;          // its name as opened or created
  int64_t firstHeader = -1;  // offset of the first member header; -1 when not known
  int64_t walk = 0;          // offset of the next member header to read
  bool created = false;      // set by CreateArchive, consumed by AddFiles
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

// The state the procedural interface works on: the default archive's, or the one an Archive
// handle selected for the length of its call on this thread.
Library& Lib();
// Makes `state` the one Lib() answers (null: the default) and gives the previous selection.
Library* SelectLibrary(Library* state);

// NAME.)1( / NAME.)2( beside an archive: the archive's directory and name part with the
// given extension.
std::string TempName(std::string_view archiveName, std::string_view extension);
// When `archiveName` is missing but its old file NAME.)1( (left by a rewrite that renamed the
// archive away and was interrupted) exists, the old file is the only copy: give it its name
// back.
void RecoverOldFile(std::string_view archiveName);
// Finds the first member header of the open file `f` (reads its first 2048 bytes).  Returns
// the system's code on a read failure.  `position` is -1 when there is no method magic;
// `endByteFirst` tells whether the file starts with the end byte, as an archive that holds no
// members does.
uint16_t LocateFirstHeader(platform::File& f, int64_t& position, bool& endByteFirst);
// What creating a new archive under `name` would meet: 0 when the name is free (a 0-byte
// file holds nothing and counts as free), 9963 when a file holds it, 3 for a missing
// directory, 5 for one this process may not write to.
uint16_t CheckNameFree(const std::string& name);
struct ReadAhead;
// ReadMemberHeader, its bytes taken from the walk's read-ahead when one is given.
bool ReadHeaderAhead(MemberHeader& header, int64_t& dataPosition, ReadAhead* ahead);
// Walks from the first header to the end byte, counting members.  True when the end byte was
// reached with status 0 (it then sits at the walk position).
bool FindArchiveEnd();

}  // namespace archive::internal
