// Archive access, header walk, trailer and directory lists.
#include "archive/archive.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "archive/handle.h"
#include "archive/library.h"
#include "archive/methods.h"
#include "platform/locks.h"

namespace archive {

namespace internal {

// A walk's read-ahead: a stretch of the archive read in one piece, from which the headers lying
// in it are taken, so that a walk over small members reads the file in large pieces rather
// than once per header.  Only for a walk that writes nothing while it goes.
struct ReadAhead {
  static constexpr uint32_t kSize = 64 * 1024;
  std::vector<uint8_t> bytes;  // the file's bytes from `start`
  int64_t start = 0;
  bool toEnd = false;      // they reach the end of the file
  int64_t lastAsked = -1;  // where the previous header was read
};

namespace {

// Up to `want` bytes of the file at `position` into `out`, as one positioned read would give
// them; through the read-ahead when there is one.  A member that lies close behind the one
// before it (small members) fills the read-ahead with the stretch from its header on; after a
// far jump only the header itself is read.
uint16_t ReadHeaderBytes(platform::File& f, ReadAhead* ahead, int64_t position, uint8_t* out,
                         uint32_t want, uint32_t& got) {
  if (ahead == nullptr) return f.ReadAt(out, want, position, got);
  const int64_t end = ahead->start + static_cast<int64_t>(ahead->bytes.size());
  const bool inside =
      position >= ahead->start && (position + want <= end || (ahead->toEnd && position <= end));
  if (!inside) {
    const int64_t step = position - ahead->lastAsked;
    const bool near = ahead->lastAsked >= 0 && step > 0 && step <= ReadAhead::kSize / 8;
    const uint32_t size = near ? ReadAhead::kSize : want;
    ahead->bytes.resize(size);
    uint32_t n = 0;
    const uint16_t err = f.ReadAt(ahead->bytes.data(), size, position, n);
    ahead->bytes.resize(err == 0 ? n : 0);
    ahead->start = position;
    ahead->toEnd = n < size;
    if (err != 0) return err;
  }
  ahead->lastAsked = position;
  const size_t offset = static_cast<size_t>(position - ahead->start);
  got = static_cast<uint32_t>(std::min<size_t>(want, ahead->bytes.size() - offset));
  std::copy_n(ahead->bytes.data() + offset, got, out);
  return 0;
}

}  // namespace

// Returns an empty string when the name cannot be normalised, which RecoverOldFile takes as
// nothing to do. Pass the extension without its dot; the dot is added here.
std::string TempName(std::string_view archiveName, std::string_view extension) {
  std::string norm;
  if (!NormaliseName(archiveName, norm)) return {};
  SplitName parts = SplitPath(norm);
  return parts.directory + parts.name + "." + std::string(extension);
}

void RecoverOldFile(platform::DosView& view, std::string_view archiveName) {
  std::string old = TempName(archiveName, ")1(");
  if (old.empty()) return;
  uint16_t attr = 0;
  if (view.GetAttributes(archiveName, attr) != platform::kErrFileNotFound) {
    return;  // the archive's name is taken (or cannot be looked at): nothing to recover
  }
  if (view.GetAttributes(old, attr) != 0 || (attr & platform::kAttrDirectory) != 0) return;
  // The old file is back under its name whether or not its directory reaches the disk now.
  if (view.RenameFile(old, archiveName) == 0) (void)view.SyncDirectoryOf(archiveName);
}

Status LocateFirstHeader(platform::File& f, int64_t& position, bool& endByteFirst) {
  position = -1;
  endByteFirst = false;
  uint8_t block[kFirstHeaderWindow];
  uint32_t got = 0;
  if (uint16_t err = f.Seek(0)) return Status(err);
  if (uint16_t err = f.Read(block, sizeof block, got)) return Status(err);
  position = FindFirstHeader(block, got);
  endByteFirst = got > 0 && block[0] == kEndByte;
  return Status::kOk;
}

namespace {

// What creating a new archive under `name` would meet: 0 when the name is free (a 0-byte
// file holds nothing and counts as free), 9963 when a file holds it, 3 for a missing
// directory, 5 for one this process may not write to.
Status CheckNameFree(platform::DosView& view, const std::string& name) {
  if (view.IsSymbolicLink(name)) return Status::kExists;  // even one that leads nowhere
  platform::FoundEntry there;
  const uint16_t look = view.GetEntryInfo(name, there);
  if (look == 0) {
    const bool holdsNothing = there.isRegular && !there.isLink && there.size == 0;
    return holdsNothing ? Status::kOk : Status::kExists;
  }
  if (look != platform::kErrFileNotFound) return Status(look);
  uint16_t attr = 0;
  if (uint16_t err = view.GetAttributes(platform::DirectoryOf(name), attr)) {
    return err == platform::kErrFileNotFound ? Status::kPathNotFound : Status(err);
  }
  if ((attr & platform::kAttrDirectory) == 0) return Status::kPathNotFound;
  return (attr & platform::kAttrReadOnly) != 0 ? Status::kAccessDenied : Status::kOk;
}

}  // namespace

bool FindArchiveEnd(Library& lib) {
  lib.walk = lib.firstHeader;
  lib.memberCounter = 0;
  MemberHeader header;
  int64_t dataPosition = 0;
  ReadAhead ahead;
  while (ReadHeaderAhead(lib, header, dataPosition, &ahead))
    ++lib.memberCounter;
  return lib.status == Status::kOk;
}

// --- archive access ---

Status Open(Library& lib, std::string_view name, platform::OpenMode mode, platform::Links links) {
  lib.file.Close();
  lib.created = false;
  lib.firstHeader = -1;
  if (name.size() > kPathCapacity) {
    lib.name.clear();
    return lib.status = Status::kPathNotFound;
  }
  lib.name = std::string(name);
  RecoverOldFile(lib.view, name);
  lib.nameWasLink = lib.view.IsSymbolicLink(name);
  lib.status = Status(lib.view.Open(lib.file, name, mode, links));
  if (lib.status != Status::kOk) return lib.status;
  int64_t first = -1;
  bool empty = false;
  lib.status = LocateFirstHeader(lib.file, first, empty);
  if (lib.status == Status::kOk && first < 0) {
    // No member header to find.  A file that starts with the end byte is an archive without
    // members: the status says "not an archive" all the same, but a caller that goes on
    // regardless walks it as empty.
    lib.status = Status::kNotArchive;
    if (empty) first = 0;
  }
  lib.firstHeader = first;
  lib.walk = first;
  return lib.status;
}

Status Create(Library& lib, std::string_view name) {
  lib.file.Close();
  const std::string full = WithDefaultExtension(name);
  if (full.size() > kPathCapacity) return lib.status = Status::kPathNotFound;
  RecoverOldFile(lib.view, full);
  if ((lib.status = CheckNameFree(lib.view, full)) != Status::kOk) return lib.status;
  lib.name = full;
  lib.created = true;
  lib.firstHeader = -1;
  lib.walk = 0;
  return lib.status;
}

Status ReadBytes(Library& lib, int64_t position, uint32_t count, std::vector<uint8_t>& bytes) {
  platform::File& f = lib.file;
  bytes.resize(count);
  uint32_t got = 0;
  uint16_t err = f.Seek(position);
  if (err == 0) err = f.Read(bytes.data(), count, got);
  bytes.resize(err == 0 ? got : 0);
  return Status(err);
}

// --- header walk ---

bool ReadMemberHeader(Library& lib, MemberHeader& header, int64_t& dataPosition) {
  return ReadHeaderAhead(lib, header, dataPosition, nullptr);
}

bool ReadHeaderAhead(Library& lib, MemberHeader& header, int64_t& dataPosition, ReadAhead* ahead) {
  if (lib.walk < 0) {  // no first header known: nothing here can be read as a member
    lib.status = Status::kBadFormat;
    return false;
  }
  // One read takes the longest header there can be (fixed part, name and CRC); what it holds
  // beyond this header is not looked at.
  uint8_t block[kFixedHeaderSize + kMaxStoredNameLength + 2];
  uint32_t got = 0;
  if (ReadHeaderBytes(lib.file, ahead, lib.walk, block, sizeof block, got) != 0) {
    lib.status = Status::kBadFormat;
    return false;
  }
  header.bytes.fill(0);
  std::copy_n(block, std::min<size_t>(got, kFixedHeaderSize), header.bytes.data());
  if (got == 0) {
    // Nothing at all where a header or the end byte should be: the previous header's sizes
    // point past the end of the file.
    lib.status = Status::kReadPastEnd;
    return false;
  }
  if (header.bytes[hdr::kSize] == kEndByte) {
    lib.status = Status::kOk;
    return false;
  }
  // The dashes of the method magic, as far as the file holds them: a header that the end of
  // the file cuts short before them is cut short, not damaged.
  if ((got > hdr::kMethod && header.bytes[hdr::kMethod] != '-') ||
      (got > hdr::kMethod + 4 && header.bytes[hdr::kMethod + 4] != '-')) {
    lib.status = Status::kBadFormat;
    return false;
  }
  if (got < kFixedHeaderSize) {
    lib.status = Status::kReadPastEnd;  // the end of the file cuts the header short
    return false;
  }
  const size_t n = header.bytes[hdr::kName];
  // The size byte must agree with the name length; otherwise the header cannot be copied
  // faithfully (and a name over 68 characters would not fit its record).
  if (n > kMaxStoredNameLength || header.bytes[hdr::kSize] != kFixedHeaderSize + n) {
    lib.status = Status::kBadFormat;
    return false;
  }
  if (got < kFixedHeaderSize + n + 2) {
    lib.status = Status::kReadPastEnd;  // the name or the CRC is cut short
    return false;
  }
  std::copy_n(block + kFixedHeaderSize, n, &header.bytes[kFixedHeaderSize]);
  std::copy_n(block + kFixedHeaderSize + n, 2, &header.bytes[hdr::kCrc]);
  dataPosition = lib.walk + static_cast<int64_t>(kFixedHeaderSize + n + 2);
  lib.walk = dataPosition + header.PackedSize();
  if (HeaderChecksum(header) != header.Checksum()) {
    lib.status = Status::kBadFormat;
    return false;
  }
  return true;
}

// --- trailer ---

Status ReadTrailer(Library& lib, Trailer& trailer) {
  trailer = DefaultTrailer();
  int64_t size = 0;
  if (!lib.file.IsOpen() || lib.file.Size(size) != 0 || size == 0) return lib.status;
  Trailer read;
  uint16_t err = 0;
  if (size < static_cast<int64_t>(kTrailerSize)) {
    err = Status::kReadPastEnd.Code();
  } else if ((err = lib.file.Seek(size - static_cast<int64_t>(kTrailerSize))) == 0) {
    uint32_t got = 0;
    err = lib.file.Read(read.bytes.data(), kTrailerSize, got);
    if (err == 0 && got < kTrailerSize) err = Status::kReadPastEnd.Code();
  }
  if (err != 0 && lib.status == Status::kOk) lib.status = Status(err);
  if (lib.status == Status::kOk && !read.HasMakerWord()) lib.status = Status::kNotArchive;
  if (lib.status == Status::kOk) trailer = read;
  return lib.status;
}

Status WriteTrailer(Library& lib, Trailer& trailer, uint32_t count) {
  int64_t size = 0;
  if (!lib.file.IsOpen() || lib.file.Size(size) != 0 || size == 0) return lib.status;
  trailer.SetSignature();
  if (lib.status != Status::kOk || !FindArchiveEnd(lib)) return lib.status;
  trailer.SetMemberCount(static_cast<uint16_t>(count != 0 ? count : lib.memberCounter));
  uint16_t err = lib.file.Seek(lib.walk + 1);
  if (err == 0) err = lib.file.Write(trailer.bytes.data(), kTrailerSize);
  if (err == 0) err = lib.file.Truncate();
  if (err != 0 && lib.status == Status::kOk) lib.status = Status(err);
  return lib.status;
}

// --- directory lists ---

Status BuildDirectory(Library& lib, DirList& list, const NameList& nameFilter, bool sorted,
                      uint8_t mode) {
  if (lib.file.Identity(list.sourceDevice, list.sourceInode) != 0) {
    list.sourceDevice = list.sourceInode = 0;
  }
  lib.walk = lib.firstHeader;
  MemberHeader header;
  int64_t dataPosition = 0;
  ReadAhead ahead;
  while (lib.status == Status::kOk && ReadHeaderAhead(lib, header, dataPosition, &ahead)) {
    if (!NameMatches(header.Name(), nameFilter)) continue;
    bool ok = sorted ? InsertEntrySorted(list, header, dataPosition, mode)
                     : AppendEntry(list, header, dataPosition);
    if (!ok) lib.status = Status::kNoMemory;
  }
  if (lib.status == Status::kOk && list.count == 0) lib.status = Status::kNoMembers;
  return lib.status;
}

}  // namespace internal

// --- the procedural calls: the default archive's operations ---

Archive& DefaultArchive() {
  static Archive archive;
  return archive;
}

Status ArchiveStatus() {
  return DefaultArchive().LastStatus();
}
void SetArchiveStatus(Status status) {
  DefaultArchive().SetStatus(status);
}

Status OpenArchive(std::string_view name) {
  return DefaultArchive().Open(name);
}
Status OpenArchiveForReading(std::string_view name) {
  return DefaultArchive().OpenForReading(name);
}
Status CreateArchive(std::string_view name) {
  return DefaultArchive().Create(name);
}
void CloseArchive() {
  DefaultArchive().Close();
}
bool ArchiveIsOpen() {
  return DefaultArchive().IsOpen();
}
const std::string& ArchiveName() {
  return DefaultArchive().Name();
}
int64_t FirstHeaderPosition() {
  return DefaultArchive().FirstHeaderPosition();
}
uint32_t WalkedMemberCount() {
  return DefaultArchive().WalkedMemberCount();
}
Status ArchiveFileSize(int64_t& size) {
  return DefaultArchive().FileSize(size);
}
Status ReadArchiveBytes(int64_t position, uint32_t count, std::vector<uint8_t>& bytes) {
  return DefaultArchive().ReadBytes(position, count, bytes);
}
bool ReadMemberHeader(MemberHeader& header, int64_t& dataPosition) {
  return DefaultArchive().ReadMemberHeader(header, dataPosition);
}
void SetWalkPosition(int64_t position) {
  DefaultArchive().SetWalkPosition(position);
}
void ReadTrailer(Trailer& trailer) {
  (void)DefaultArchive().ReadTrailer(trailer);  // the status stays with the archive
}
void WriteTrailer(Trailer& trailer, uint32_t count) {
  (void)DefaultArchive().WriteTrailer(trailer, count);
}
void ReadDirectory(DirList& list, const NameList& nameFilter) {
  (void)DefaultArchive().ReadDirectory(list, nameFilter);
}
void ReadDirectorySorted(DirList& list, const NameList& nameFilter, uint8_t mode) {
  (void)DefaultArchive().ReadDirectorySorted(list, nameFilter, mode);
}
void SetOutputSink(OutputSink sink) {
  DefaultArchive().SetOutputSink(std::move(sink));
}
void SetHeaderFill(HeaderFill fill) {
  DefaultArchive().SetHeaderFill(std::move(fill));
}
void ClearHooks() {
  DefaultArchive().ClearHooks();
}
void SetStoreNamesWithoutDirectory(bool on) {
  DefaultArchive().SetStoreNamesWithoutDirectory(on);
}
bool StoreNamesWithoutDirectory() {
  return DefaultArchive().StoreNamesWithoutDirectory();
}
void SetRewriteTrailer(const Trailer& trailer, uint16_t count) {
  DefaultArchive().SetRewriteTrailer(trailer, count);
}
void ClearRewriteTrailer() {
  DefaultArchive().ClearRewriteTrailer();
}
bool RewriteInPlace() {
  return DefaultArchive().RewriteInPlace();
}
Status AddFiles(const NameList& masks) {
  return DefaultArchive().AddFiles(masks);
}
Status AddFileByName(std::string_view name) {
  return DefaultArchive().AddFileByName(name);
}
Status DeleteMembers(const NameList& masks) {
  return DefaultArchive().DeleteMembers(masks);
}
Status DeleteMemberAt(const DirEntry& entry) {
  return DefaultArchive().DeleteMemberAt(entry);
}
Status RewriteWith(std::span<const RewritePiece> pieces) {
  return DefaultArchive().RewriteWith(pieces);
}
Status ExtractMember(const DirEntry& entry) {
  return DefaultArchive().ExtractMember(entry);
}
platform::File& CurrentArchiveFile() {
  return DefaultArchive().File();
}

bool IsRewriteTemporaryName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A dot with a separator behind it belongs to a directory, as in "a.)1(/b", and is no extension.
  if (dot == std::string_view::npos || name.find_first_of("\\/:", dot) != std::string_view::npos)
    return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension == ")1(" || extension == ")2(";
}

// --- directory lists ---

namespace {

// Returns null instead of throwing when memory runs out. The caller owns the entry until it links
// it into a list.
DirEntry* NewEntry(const MemberHeader& header, int64_t dataPosition) {
  DirEntry* e = new (std::nothrow) DirEntry;
  if (e == nullptr) return nullptr;
  e->header = header;
  e->dataPosition = dataPosition;
  e->mark = 1;
  return e;
}

// Is p's key smaller than e's under the sort mode?  (Archive order: always.)
bool Before(const MemberHeader& p, const MemberHeader& e, uint8_t mode) {
  // The comparisons are strict, so equal keys give false and the new entry goes in front.
  // kSortNumber and unknown modes reach the default, which sends the new entry to the end.
  switch (mode) {
    case kSortFrom:
      return CompareText(p.Author(), e.Author()) < 0;
    case kSortSubject:
      return CompareText(p.Subject(), e.Subject()) < 0;
    case kSortDate:
      return p.Date() < e.Date();
    default:
      return true;
  }
}

}  // namespace

void InitDirectory(DirList& list) {
  FreeDirectory(list);
  SetArchiveStatus(Status::kOk);
}

bool AppendEntry(DirList& list, const MemberHeader& header, int64_t dataPosition) {
  DirEntry* e = NewEntry(header, dataPosition);
  if (e == nullptr) return false;
  list.PushBack(e);
  return true;
}

bool InsertEntrySorted(DirList& list, const MemberHeader& header, int64_t dataPosition,
                       uint8_t mode) {
  DirEntry* e = NewEntry(header, dataPosition);
  if (e == nullptr) return false;
  if (list.head == nullptr) {
    list.PushBack(e);
    return true;
  }
  DirEntry* p = list.head;
  // Stops at the last entry without comparing it, hence the second test below. With dates 5 and 9
  // in the list, 7 passes 5, stops at 9 and is linked before it.
  while (p->next != nullptr && Before(p->header, e->header, mode))
    p = p->next;
  if (Before(p->header, e->header, mode)) {
    list.InsertAfter(p, e);
  } else {
    list.InsertBefore(p, e);
  }
  return true;
}

// Searches by address and does not dereference `entry` itself, so null or an entry of another list
// changes nothing.
void RemoveEntry(DirList& list, DirEntry* entry) {
  DirEntry* p = list.head;
  while (p != nullptr && p != entry)
    p = p->next;
  if (p == nullptr) return;
  list.Unlink(p);
  delete p;
}

void FreeDirectory(DirList& list) {
  list.Clear();
  list.sourceDevice = list.sourceInode = 0;
}

}  // namespace archive
