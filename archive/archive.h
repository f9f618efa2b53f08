// The snippet archive library: open, create, header walk, trailer, directory lists, adding and
// deleting members through a safe rewrite, and extraction to an output sink.
//
// These procedural calls work on one default archive (DefaultArchive, an archive::Archive of
// archive/handle.h on the process's file view) and report every outcome through the status it
// remembers (archive/status.h); further Archive objects hold other archives open at the same
// time with the same operations.  No operation stops the program.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "archive/list.h"
#include "archive/names.h"
#include "archive/status.h"

namespace codec {
class Compressor;
class Decompressor;
}  // namespace codec
namespace platform {
class File;
}

namespace archive {

class Archive;

// One member in a directory list: a copy of its header and the file offset of its data.
struct DirEntry {
  DirEntry* next = nullptr;
  DirEntry* previous = nullptr;
  MemberHeader header;
  int64_t dataPosition = 0;  // just after the header's CRC bytes
  uint8_t mark = 1;          // selection mark for list displays
};

// A directory list: the entries, owned, in list order.  The data positions mean something
// only in the file the entries were read from: the directory reads note its device and inode
// (both 0 for a list made otherwise).
struct DirList : OwnedList<DirEntry> {
  uint64_t sourceDevice = 0;
  uint64_t sourceInode = 0;
};

// Sort modes for building a directory; the numbering is shared with the SORT setting.
enum SortMode : uint8_t {
  kSortNumber = 0,   // archive order
  kSortFrom = 1,     // ascending by author
  kSortSubject = 2,  // ascending by subject
  kSortDate = 3,     // ascending by the date word (time not compared)
};

// Procedure slots.  The output sink receives the unpacked bytes of an extraction block by
// block; the header-fill hook may set fields of a member header being built while adding.
using OutputSink = std::function<void(const uint8_t* bytes, uint16_t count)>;
using HeaderFill = std::function<void(MemberHeader& header)>;

// --- archive access ---

// The archive the procedural calls below work on.
Archive& DefaultArchive();

// Opens an existing archive for reading and writing and finds its first member header.
// Status: the system's code (2 when missing; nothing is left open then), 9965 when the file
// holds no method magic in its first 2048 bytes (the file stays open), 3 for a name longer
// than a path.  Returns the status.
Status OpenArchive(std::string_view name);
// OpenArchive for reading only, with the same status rules, so that an archive the user may
// not write to can still be listed, tested and extracted.  Writing to it (WriteTrailer) fails
// with the system's code; the rewrites need only read it.
Status OpenArchiveForReading(std::string_view name);
// Starts a new archive; ".LZH" is appended to a name without extension.  Nothing appears on
// disk until the first rewrite (AddFiles, RewriteWith) brings the archive into being complete,
// by a rename that replaces nothing.  9963 when a file of that name exists (it is left
// untouched; a 0-byte file holds nothing and counts as absent), 3 for a missing directory, 5
// for one that may not be written.  Returns the status.
Status CreateArchive(std::string_view name);
// True for a name whose extension is one that a rewrite gives its temporary files (")1(" and
// ")2("): such a file beside an archive is taken over by that archive's next rewrite.
bool IsRewriteTemporaryName(std::string_view name);
// Closes the default archive if it is open; the status is not changed.
void CloseArchive();
bool ArchiveIsOpen();
const std::string& ArchiveName();  // the name the default archive was opened or created as
int64_t FirstHeaderPosition();     // -1 until a successful OpenArchive
uint32_t WalkedMemberCount();      // members counted by the last walk to the end
// The open archive's size and bytes, asked of the open file (never of its name, which may
// lead to another file by now).  `bytes` gets up to `count` bytes from `position`.
Status ArchiveFileSize(int64_t& size);
Status ReadArchiveBytes(int64_t position, uint32_t count, std::vector<uint8_t>& bytes);

// Reads the member header at the walk position.  True: a valid header, `dataPosition` its
// data offset, and the walk has advanced to the next header.  False with status 0: the end
// byte.  False with a non-zero status: 9964 damaged, 100 cut short, or the system's code.
bool ReadMemberHeader(MemberHeader& header, int64_t& dataPosition);
// Sets the walk position (ReadDirectory and the rewrite start it at the first header).
void SetWalkPosition(int64_t position);

// Reads the trailer (the last 129 bytes).  Leaves the defaults (signature, "UNTITLED", 0) in
// `trailer` when the archive is not open, is empty, cannot be read (the read error becomes
// the status when it was 0) or its signature lacks TARVIN (status 9965).
void ReadTrailer(Trailer& trailer);
// Writes `trailer` after the end byte and cuts the file behind it.  The stored count is
// `count` (low 16 bits) or, when that is 0, the number of members the walk found.  Writes
// nothing when the archive is not open, is empty, the status was not 0 on entry, or the walk
// to the end fails.
void WriteTrailer(Trailer& trailer, uint32_t count);

// --- directory lists ---

void InitDirectory(DirList& list);  // empties the list, status 0
bool AppendEntry(DirList& list, const MemberHeader& header, int64_t dataPosition);
// Links a new entry in front of the first entry whose key is equal or greater (mode 0
// appends), so equal keys end up in reverse archive order.
bool InsertEntrySorted(DirList& list, const MemberHeader& header, int64_t dataPosition,
                       uint8_t mode);
// Walk all members from the first header and take those the filter matches (an empty filter
// takes all).  19906 when the list stays empty, 8 when an entry cannot be had.
void ReadDirectory(DirList& list, const NameList& nameFilter);
void ReadDirectorySorted(DirList& list, const NameList& nameFilter, uint8_t mode);
// Unlinks and frees `entry` when it is in the list; otherwise nothing changes.
void RemoveEntry(DirList& list, DirEntry* entry);
void FreeDirectory(DirList& list);

// --- hooks and options ---

void SetOutputSink(OutputSink sink);
void SetHeaderFill(HeaderFill fill);
void ClearHooks();
// When set, a member added from a file is named by the file's name part only (no directory).
void SetStoreNamesWithoutDirectory(bool on);
bool StoreNamesWithoutDirectory();

// A trailer that the next AddFiles, DeleteMembers or DeleteMemberAt writes into the new file
// before it takes the archive's name, so that members and trailer change in one step.  `count`
// 0 stores the number of members written.  Used once: every rewrite clears it, whatever its
// outcome.
void SetRewriteTrailer(const Trailer& trailer, uint16_t count);
void ClearRewriteTrailer();
// Whether the last rewrite put its new file in the archive's place, even when a later step
// (the flush of the directory) failed: the members on disk are then the new ones.
bool RewriteInPlace();
// Called by every rewrite with the path of the file it replaces just before it checks that the
// name still leads to the file it read and renames the new file over it: the seam through which
// tests change the archive's name at the last moment.  Null: none.
void SetBeforeCommitHook(std::function<void(const std::string& path)> hook);

// --- adding and deleting (rewrites) ---

// Merges the files named by `masks` into the open archive in name order, replacing members of
// the same name.  Either the archive is fully updated or it is unchanged.  The archive is
// closed afterwards, except after 9967 (empty list).  Returns the status.
Status AddFiles(const NameList& masks);
// AddFiles with a one-entry list made by AddMask.
Status AddFileByName(std::string_view name);
// Rewrites the open archive without the members the masks name (whatever the status was
// before: the members to delete are read afresh).  Closed afterwards.
Status DeleteMembers(const NameList& masks);
// Rewrites the open archive without the one member whose data starts at entry.dataPosition
// (an entry read from this archive), so that another member of the same name stays.  When no
// member starts there, every member is copied.  Whatever the status was before; closed
// afterwards (6 when the archive was not open).
Status DeleteMemberAt(const DirEntry& entry);

// --- members made in memory, and planned rewrites ---

// The data of a member as AddFiles makes it from a file holding `source`: packed, or stored
// unchanged when packing would make it larger.
struct PackedData {
  std::vector<uint8_t> bytes;
  uint32_t originalSize = 0;
  uint16_t crc = 0;     // CRC-16 of the source
  bool stored = false;  // method digit '0'
};
// Packs `source` with the caller's compressor: any thread may pack with its own.  Returns 0 or
// 8 (no memory).
[[nodiscard]] Status PackData(codec::Compressor& packer, std::span<const uint8_t> source,
                              PackedData& out);
// The bytes of a member named `name` (header, name, data CRC and data) holding `data`, with the
// header AddFiles builds for a file of those bytes, after `fill` (the header-fill hook) has set
// its fields.
std::vector<uint8_t> MemberBytes(const PackedData& data, std::string_view name,
                                 const HeaderFill& fill);

// The header bytes of that member (header, name and data CRC) for data of `packedSize` bytes
// held elsewhere (`data.bytes` is not looked at).
std::vector<uint8_t> MemberHeaderBytes(const PackedData& data, uint32_t packedSize,
                                       std::string_view name, const HeaderFill& fill);

// A piece of a planned rewrite: `length` bytes of the open archive from `position` (members
// copied as they stand), or of the file `source` when one is given (packed data kept there), or
// the bytes `data` (members made with MemberBytes).  `members` counts the members the piece
// holds.
struct RewritePiece {
  int64_t position = 0;
  uint64_t length = 0;
  std::span<const uint8_t> data;
  uint32_t members = 0;
  platform::File* source = nullptr;
};
// Rewrites the open archive as: the bytes before its first header, the pieces in order, the end
// byte and the rewrite trailer when one was set.  As safe as AddFiles: the archive is either the
// old or the complete new file.  Closed afterwards (6 when it was not open).
Status RewriteWith(std::span<const RewritePiece> pieces);

// Compares two member names in the order AddFiles merges members: by directory, name and
// extension.  <0, 0, >0.
int CompareMemberOrder(std::string_view a, std::string_view b);

// --- extraction ---

// Unpacks the member of `entry` from the open archive through the output sink, which the
// caller sets before each extraction (the slot is emptied afterwards).  Status: 0, 8, the
// system's code, 100 (data cut short), 19960 (unknown method), 19962 (CRC mismatch).
Status ExtractMember(const DirEntry& entry);
// The open file of the default archive: for UnpackMember on other threads, while the
// archive stays open.
platform::File& CurrentArchiveFile();
// ExtractMember for any thread: the member whose header is `header` and whose data starts at
// `dataPosition` in `file`, with the caller's decoder, read at its positions only (the file's
// position does not move, so several threads may unpack members of one file at once), and
// handed to `sink`; the same statuses, and no break is looked for on the way.
[[nodiscard]] Status UnpackMember(codec::Decompressor& decoder, platform::File& file,
                                  const MemberHeader& header, int64_t dataPosition,
                                  const OutputSink& sink);

}  // namespace archive
