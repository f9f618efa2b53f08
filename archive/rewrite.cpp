// Adding and deleting members.
//
// An archive is never changed in place.  A rewrite reads the members to keep from the archive
// itself, writes the result into NAME.)2( beside it, flushes that file to disk and then puts
// it in the archive's place with one atomic rename (and flushes the directory).  The
// archive's own name therefore always holds a complete archive: the old one until the rename,
// the new one after it, even when the process is killed or the disk fills up.  On any failure
// NAME.)2( is deleted and the archive has not been touched.
//
// The members kept are read from the file the caller opened and examined, never from whatever
// the name leads to later: just before the rename the name must still lead to that very file
// (device and inode, the name itself not followed), or nothing is renamed and the status is
// "File was renamed".  Someone who swaps the archive for a link or another file meanwhile
// therefore never has bytes of the old file written over the new one's target.

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "archive/handle.h"
#include "archive/library.h"
#include "archive/methods.h"
#include "archive/pack_pool.h"
#include "codec/codec.h"
#include "platform/locks.h"
#include "platform/runtime.h"

namespace archive {

using internal::Library;

namespace {

// Member data moves in blocks this large (or inside the kernel); the codec still reads and
// writes its own 4096-byte blocks.
constexpr uint32_t kCopyBlock = 256 * 1024;

// Reads a host file for the compressor.  Each block read is a safe point: a break ends the
// program there, through its exit steps, however large the file.
struct FileReader final : codec::ByteReader {
  explicit FileReader(platform::File& f) : file(f) {}
  uint16_t Read(uint8_t* buf, uint16_t max, uint16_t& got) override {
    platform::PollBreak();
    uint32_t n = 0;
    uint16_t err = file.Read(buf, max, n);
    got = static_cast<uint16_t>(n);
    return err;
  }
  platform::File& file;
};

// Writes packed bytes to the rewrite output.
struct FileWriter final : codec::ByteWriter {
  explicit FileWriter(platform::File& f) : file(f) {}
  uint16_t Write(const uint8_t* buf, uint16_t count) override { return file.Write(buf, count); }
  platform::File& file;
};

// The state of one rewrite of the archive `lib`, whose open file is the source of the members
// to keep.
struct Rewrite {
  explicit Rewrite(Library& l) : lib(l) {}
  Library& lib;
  platform::File out;
  std::string newName;  // NAME.)2(
  std::unique_ptr<codec::Compressor> packer;
  std::vector<uint8_t> copyBuffer;
  uint32_t membersWritten = 0;
  std::string path;           // the file replaced: the archive, or the file its link leads to
  platform::FileOwner owner;  // the archive's owner, group and permission bits ...
  bool haveOwner = false;     // ... when known (a new archive takes the defaults)
  // Held from before the archive is read to the rename: no other writer of this system works
  // in the archive's directory meanwhile.
  platform::DirectoryLock lock;
};

std::function<void(const std::string&)>& BeforeCommitHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

void ReleaseBuffers(Rewrite& rw) {
  rw.packer.reset();
  rw.copyBuffer.clear();
  rw.copyBuffer.shrink_to_fit();
}

// The archives with a rewrite in progress, for the exit step; archives on several threads may
// rewrite at once.
struct RewritesInProgress {
  std::mutex mutex;
  std::vector<Library*> libraries;
};

RewritesInProgress& InProgress() {
  static RewritesInProgress rewrites;
  return rewrites;
}

void ForgetRewriteTemp(Library& lib) {
  lib.rewriteTemp.clear();
  RewritesInProgress& rewrites = InProgress();
  std::lock_guard<std::mutex> hold(rewrites.mutex);
  auto& all = rewrites.libraries;
  all.erase(std::remove(all.begin(), all.end(), &lib), all.end());
}

// The exit step: a program ended in the middle of a rewrite (a break signal acted on at a
// safe point, a runtime error) leaves no NAME.)2( behind.  The archive is still the old one.
void DeleteRewriteTemp() {
  RewritesInProgress& rewrites = InProgress();
  std::lock_guard<std::mutex> hold(rewrites.mutex);
  for (Library* lib : rewrites.libraries) {
    lib->file.Close();
    (void)lib->view.DeleteFile(lib->rewriteTemp);  // as far as it goes: the program is ending
    lib->rewriteTemp.clear();
  }
  rewrites.libraries.clear();
}

void RememberRewriteTemp(Library& lib, const std::string& newName) {
  static std::once_flag exitStepAdded;
  std::call_once(exitStepAdded, [] { platform::AddExitStep(DeleteRewriteTemp); });
  lib.rewriteTemp = newName;
  RewritesInProgress& rewrites = InProgress();
  std::lock_guard<std::mutex> hold(rewrites.mutex);
  rewrites.libraries.push_back(&lib);
}

// Ends a rewrite that failed with `err`: the new file is deleted, the archive closed and left
// as it was.  Returns false, for the caller to pass on.
bool AbortRewrite(Rewrite& rw, Status err) {
  rw.out.Close();
  if (!rw.newName.empty()) (void)rw.lib.view.DeleteFile(rw.newName);  // a leftover at worst
  ForgetRewriteTemp(rw.lib);
  rw.lib.file.Close();
  rw.lib.created = false;  // a new archive was never made
  ReleaseBuffers(rw);
  rw.lock.Unlock();
  rw.lib.status = err;
  return false;
}

// Copies `count` bytes of the archive (or of `source`) from `position` to the end of the new
// file, in large blocks or inside the kernel, without a seek.
Status CopyRange(Rewrite& rw, int64_t position, uint64_t count, platform::File* source = nullptr) {
  // In slices, each followed by a safe point, so that a break never waits for a long copy.
  constexpr uint64_t kSlice = uint64_t{16} << 20;
  platform::File& from = source != nullptr ? *source : rw.lib.file;
  while (count > 0) {
    const uint64_t slice = std::min(count, kSlice);
    if (uint16_t err = rw.out.AppendFrom(from, position, slice, rw.copyBuffer)) return Status(err);
    position += static_cast<int64_t>(slice);
    count -= slice;
    platform::PollBreak();
  }
  return Status::kOk;
}

// The file a rewrite replaces: the archive, or for an archive name that is a symbolic link,
// the file the link leads to (the link itself stays as it is).
bool FindRewriteTarget(Rewrite& rw) {
  Library& lib = rw.lib;
  rw.path = lib.name;
  platform::FoundEntry entry;
  if (!lib.created && lib.view.GetEntryInfo(lib.name, entry) == 0 && entry.isLink) {
    if (!lib.nameWasLink) {
      lib.status = Status::kFileRenamed;  // swapped for a link since it was opened
      return false;
    }
    lib.status = Status(lib.view.LinkTarget(lib.name, rw.path));
    if (lib.status.Failed()) return false;
  }
  rw.newName = internal::TempName(rw.path, ")2(");
  if (rw.newName.empty()) {
    lib.status = Status::kPathNotFound;
    return false;
  }
  return true;
}

// Whether a rewrite may read its archive afresh when the name no longer leads to the file the
// caller opened: one that reads the old members itself under the lock (an add, a delete by
// name) may; one planned from positions in the file the caller read may not.
enum class Source { Examined, Reread };

// Takes the members to keep from the archive file the caller examined (a created archive has
// none) and its owner and permission bits for the new file.  Under the lock the name must
// still lead to that file; otherwise a rewrite that reads the members itself opens what the
// name leads to now (never through a link), and any other fails with "File was renamed".
bool OpenRewriteSource(Rewrite& rw, Source source) {
  Library& lib = rw.lib;
  if (lib.created) return true;
  bool same = false;
  if (lib.file.IsOpen() && lib.file.IsNamedBy(rw.path, same) != 0) same = false;
  if (!same) {
    if (lib.file.IsOpen() && source == Source::Examined) {
      lib.status = Status::kFileRenamed;
      return false;
    }
    lib.file.Close();
    lib.status =
        Status(lib.view.Open(lib.file, rw.path, platform::OpenMode::Read, platform::Links::Refuse));
    if (lib.status.Failed()) return false;
  }
  // The members are read from the file as it is now.
  int64_t first = -1;
  bool empty = false;
  if (internal::LocateFirstHeader(lib.file, first, empty).Ok()) {
    lib.firstHeader = first < 0 && empty ? 0 : first;
  }
  rw.haveOwner = lib.file.GetOwner(rw.owner) == 0;
  return true;
}

// Does the name lead to the file the caller examined?  Asked before anything is done in the
// target's directory: a name swapped for a link to a file elsewhere leaves that place alone.
bool StillTheExaminedFile(const Rewrite& rw) {
  bool same = false;
  return rw.lib.file.IsNamedBy(rw.path, same) == 0 && same;
}

// Deletes a leftover file `name` of an interrupted rewrite (never a directory).
void DeleteLeftover(platform::DosView& view, const std::string& name) {
  uint16_t attr = 0;
  if (view.GetAttributes(name, attr) == 0 && (attr & platform::kAttrDirectory) == 0) {
    (void)view.DeleteFile(name);  // one that stays makes the new file's creation fail
  }
}

bool BeginRewrite(Rewrite& rw, Source source) {
  Library& lib = rw.lib;
  lib.rewriteInPlace = false;
  if (!FindRewriteTarget(rw)) {
    lib.file.Close();
    return false;
  }
  if (source == Source::Examined && lib.file.IsOpen() && !StillTheExaminedFile(rw)) {
    lib.file.Close();
    lib.status = Status::kFileRenamed;
    return false;
  }
  rw.lock.Lock(platform::DirectoryOf(rw.path), true);
  // A stale old file from an interrupted rewrite: the only copy when the archive is missing,
  // otherwise a leftover.
  internal::RecoverOldFile(lib.view, rw.path);
  DeleteLeftover(lib.view, internal::TempName(rw.path, ")1("));
  if (!OpenRewriteSource(rw, source)) {
    rw.newName.clear();  // nothing of ours to delete
    lib.file.Close();
    rw.lock.Unlock();
    return false;
  }
  // Under the lock a NAME.)2( already there is a leftover of an interrupted run; the new file
  // is made exclusively, never opened over a file someone else is writing.
  DeleteLeftover(lib.view, rw.newName);
  // The status is the creation's from here on: what came before the rewrite is left behind.
  lib.status = Status(lib.view.CreateNew(rw.out, rw.newName));
  if (lib.status.Failed()) {
    rw.newName.clear();  // not ours: left alone
    return AbortRewrite(rw, lib.status);
  }
  RememberRewriteTemp(lib, rw.newName);
  rw.packer.reset(new (std::nothrow) codec::Compressor);
  rw.copyBuffer.resize(kCopyBlock);
  if (!rw.packer) return AbortRewrite(rw, Status::kNoMemory);
  rw.membersWritten = 0;
  // Whatever stands before the first header (a prefix, or a first member too damaged to be
  // found) is carried over unchanged: a rewrite never drops bytes the archive held, and the
  // new file reads as the old one did.
  if (lib.firstHeader > 0) {
    const Status err = CopyRange(rw, 0, static_cast<uint64_t>(lib.firstHeader));
    if (err.Failed()) return AbortRewrite(rw, err);
  }
  return true;
}

// Puts the finished new file in the archive's place: over the old archive in one step, or, for
// a new archive, under a name that nothing holds (a 0-byte file there holds nothing to lose).
Status PutInPlace(Rewrite& rw) {
  platform::DosView& view = rw.lib.view;
  if (!rw.lib.created) {
    if (BeforeCommitHook()) BeforeCommitHook()(rw.path);
    bool same = false;
    if (uint16_t err = rw.lib.file.IsNamedBy(rw.path, same)) return Status(err);
    if (!same) return Status::kFileRenamed;
    return Status(view.ReplaceFile(rw.newName, rw.path));
  }
  platform::FoundEntry there;
  if (view.GetEntryInfo(rw.path, there) == 0 && !there.isLink && there.isRegular &&
      there.size == 0) {
    (void)view.DeleteFile(rw.path);  // one that stays makes the rename below fail
  }
  const uint16_t err = view.RenameFile(rw.newName, rw.path);
  return err == platform::kErrAccessDenied ? Status::kExists : Status(err);
}

// Lets the new file, which has taken the archive's read-only bits, be deleted after a failed
// rename: its permission bits are asked of and given to its descriptor.
void MakeDeletable(Rewrite& rw) {
  platform::File file;
  platform::FileOwner owner;
  if (rw.lib.view.Open(file, rw.newName, platform::OpenMode::Read, platform::Links::Refuse) != 0 ||
      file.GetOwner(owner) != 0) {
    return;
  }
  owner.permissions = 0600;
  (void)file.SetOwner(owner);  // as far as it goes: the delete says the rest
}

// Ends the new file (end byte, and the trailer when one was set), flushes it and puts it in
// the archive's place.
bool CommitRewrite(Rewrite& rw) {
  Library& lib = rw.lib;
  uint16_t err = rw.out.Write(&kEndByte, 1);
  if (err == 0 && lib.haveRewriteTrailer) {
    Trailer& t = lib.rewriteTrailer;
    t.SetSignature();
    t.SetMemberCount(lib.rewriteCount != 0 ? lib.rewriteCount
                                           : static_cast<uint16_t>(rw.membersWritten));
    err = rw.out.Write(t.bytes.data(), kTrailerSize);
  }
  // A stored fallback may have left bytes of a longer packed form behind the last member.
  if (err == 0) err = rw.out.Truncate();
  // The new file takes the archive's owner, group and permission bits, as the archive would
  // have kept them; only now, so that a read-only archive's NAME.)2( can be deleted until
  // this point.  (Bits it cannot take leave it as this process makes files.)
  if (err == 0 && rw.haveOwner) (void)rw.out.SetOwner(rw.owner);
  if (err == 0) err = rw.out.Sync();
  if (err == 0) err = rw.out.Close();
  Status placed = Status(err);
  if (placed.Ok()) placed = PutInPlace(rw);
  if (placed.Failed()) {
    if (rw.haveOwner) MakeDeletable(rw);
    return AbortRewrite(rw, placed);
  }
  ForgetRewriteTemp(lib);
  lib.rewriteInPlace = true;
  lib.file.Close();
  lib.created = false;
  ReleaseBuffers(rw);
  lib.status = Status(lib.view.SyncDirectoryOf(rw.path));
  rw.lock.Unlock();
  return lib.status.Ok();
}

// Writes a member header as it stands on disk: the fixed part and name, then the data CRC.
uint16_t WriteHeader(platform::File& out, const MemberHeader& header) {
  uint8_t bytes[kFixedHeaderSize + kMaxStoredNameLength + 2];
  const size_t size = header.HeaderSize();
  std::copy_n(header.bytes.begin(), size, bytes);
  std::copy_n(&header.bytes[hdr::kCrc], 2, bytes + size);
  return out.Write(bytes, static_cast<uint32_t>(size + 2));
}

// Copies the member whose header starts at `position`, byte for byte.
bool CopyMember(Rewrite& rw, int64_t position) {
  Library& lib = rw.lib;
  lib.walk = position;
  MemberHeader header;
  int64_t dataPosition = 0;
  if (!internal::ReadMemberHeader(lib, header, dataPosition)) {
    if (lib.status.Ok()) lib.status = Status::kBadFormat;  // an end byte is no member
    return false;
  }
  Status err{WriteHeader(rw.out, header)};
  if (err.Ok()) err = CopyRange(rw, dataPosition, header.PackedSize());
  lib.status = err;
  if (err.Ok()) ++rw.membersWritten;
  return err.Ok();
}

// The member name a file gets: its full name, or only its name part when names are stored
// without directory.
std::string StoredName(const Library& lib, const NameNode& file) {
  return lib.namesWithoutDirectory ? NameWithoutDirectory(file) : FullName(file);
}

// What a member header says of the member's data.
struct MemberData {
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint16_t crc = 0;
  bool stored = false;
};

// The member header of a new member named `memberName` (at most kMaxStoredNameLength) whose
// data is `data`: the record's size, method, sizes and name, the fields `fill` sets, the data
// CRC and the checksum.  Without a fill the record's other fields stay as they stand.
void BuildMemberHeader(MemberHeader& header, std::string_view memberName, const MemberData& data,
                       const HeaderFill& fill) {
  const auto size = static_cast<uint8_t>(kFixedHeaderSize + memberName.size());
  header.SetHeaderSize(size);
  header.SetMethod(PackedMethod().magic);
  header.SetPackedSize(data.packedSize);
  header.SetOriginalSize(data.originalSize);
  header.SetName(memberName);
  if (fill) {
    fill(header);
    // The header's length on disk is fixed by the space reserved for it.
    header.SetHeaderSize(size);
    header.SetName(memberName);
  }
  header.SetDataCrc(data.crc);
  if (data.stored) header.SetMethodDigit(StoredMethod().Digit());
  header.SetChecksum(HeaderChecksum(header));
}

// BuildMemberHeader for a member made from the file `sourcePath`: its date and time, and
// without the header-fill hook its attributes and empty text fields and key.  (The record is
// the writer's one record for every file, so that the bytes behind its texts carry over.)
void BuildFileHeader(Library& lib, MemberHeader& header, const std::string& sourcePath,
                     std::string_view memberName, const MemberData& data, uint32_t dateTime) {
  header.SetDateTime(dateTime);
  if (!lib.fill) {
    uint16_t attr = 0;
    (void)lib.view.GetAttributes(sourcePath, attr);  // none known: none stored
    header.SetAttributes(attr);
    header.SetKeywords("");
    header.SetAuthor("");
    header.SetSubject("");
    header.SetTopic("");
    header.SetSnippetKey(0);
  }
  BuildMemberHeader(header, memberName, data, lib.fill);
}

// A name too long for the header is refused, never cut into another name.
bool NameFits(Library& lib, std::string_view memberName) {
  if (memberName.size() <= kMaxStoredNameLength) return true;
  lib.status = Status::kPathNotFound;
  return false;
}

// Stores the source's first `size` bytes unchanged at the new file's position: the data CRC.
Status StoreSource(Rewrite& rw, platform::File& source, uint32_t size, uint16_t& crc) {
  if (uint16_t err = source.Seek(0)) return Status(err);
  crc = 0;
  for (uint32_t left = size; left > 0;) {
    platform::PollBreak();
    const uint32_t want = left < kCopyBlock ? left : kCopyBlock;
    uint32_t got = 0;
    if (uint16_t err = source.Read(rw.copyBuffer.data(), want, got)) return Status(err);
    if (got < want) return Status::kReadPastEnd;
    crc = codec::Crc16Update(crc, rw.copyBuffer.data(), got);
    if (uint16_t err = rw.out.Write(rw.copyBuffer.data(), got)) return Status(err);
    left -= got;
  }
  return Status::kOk;
}

// Packs the open file `source` of `sourceSize` bytes straight into the new file at
// `dataStart` (stored there instead when packing does not pay): what the header says of it.
Status PackSource(Rewrite& rw, platform::File& source, int64_t sourceSize, int64_t dataStart,
                  MemberData& data) {
  codec::PackResult packed;
  if (sourceSize > 0) {
    FileReader reader(source);
    FileWriter writer(rw.out);
    if (const Status err = PackedMethod().pack(*rw.packer, reader, writer, packed); err.Failed()) {
      return err;
    }
  }
  data = {packed.packedSize, packed.bytesRead, packed.crc, KeepStored(packed)};
  if (!data.stored) return Status::kOk;
  data.packedSize = packed.bytesRead;
  if (uint16_t err = rw.out.Seek(dataStart)) return Status(err);
  return StoreSource(rw, source, packed.bytesRead, data.crc);
}

// Appends one member made from the file `sourcePath` to the new file, packed there directly.
bool PackFile(Rewrite& rw, const std::string& sourcePath, const std::string& memberName,
              MemberHeader& header) {
  Library& lib = rw.lib;
  if (!NameFits(lib, memberName)) return false;
  platform::File source;
  lib.status = Status(lib.view.Open(source, sourcePath, platform::OpenMode::Read));
  if (lib.status.Failed()) return false;
  int64_t sourceSize = 0;
  if ((lib.status = Status(source.Size(sourceSize))).Failed()) return false;
  if (sourceSize > static_cast<int64_t>(UINT32_MAX)) {
    lib.status = Status::kBadFileSize;
    return false;
  }
  const int64_t headerLength = static_cast<int64_t>(kFixedHeaderSize + memberName.size() + 2);
  int64_t start = 0;
  if ((lib.status = Status(rw.out.Tell(start))).Failed()) return false;
  if ((lib.status = Status(rw.out.Seek(start + headerLength))).Failed()) return false;
  MemberData data;
  if ((lib.status = PackSource(rw, source, sourceSize, start + headerLength, data)).Failed())
    return false;
  uint32_t dateTime = 0;
  if ((lib.status = Status(source.GetDateTime(dateTime))).Failed()) return false;
  BuildFileHeader(lib, header, sourcePath, memberName, data, dateTime);

  if ((lib.status = Status(rw.out.Seek(start))).Failed()) return false;
  if ((lib.status = Status(WriteHeader(rw.out, header))).Failed()) return false;
  if ((lib.status = Status(rw.out.Seek(start + headerLength + data.packedSize))).Failed())
    return false;
  ++rw.membersWritten;
  return true;
}

// What a file to add holds, read on whichever thread packs it: its bytes go to `text`.
// The status of the open and of the reads; 9912 (bad file size) beyond 4 GB.
Status ReadSourceFile(platform::DosView& view, const std::string& sourcePath, TextOut& text,
                      uint32_t& dateTime) {
  platform::File source;
  if (uint16_t err = view.Open(source, sourcePath, platform::OpenMode::Read)) return Status(err);
  int64_t sourceSize = 0;
  if (uint16_t err = source.Size(sourceSize)) return Status(err);
  if (sourceSize > static_cast<int64_t>(UINT32_MAX)) return Status::kBadFileSize;
  std::vector<uint8_t> block(kCopyBlock);
  for (int64_t at = 0;;) {
    uint32_t got = 0;
    if (uint16_t err = source.ReadAt(block.data(), kCopyBlock, at, got)) return Status(err);
    text.Append(block.data(), got);
    at += got;
    if (got < kCopyBlock) break;
  }
  return Status(source.GetDateTime(dateTime));
}

// Appends one member made from the file `sourcePath`, packed as `packed` (by PackData's rules:
// stored unchanged when packing would make it larger) with the date and time `dateTime`.
bool WritePackedFile(Rewrite& rw, const std::string& sourcePath, const std::string& memberName,
                     const PackedMember& packed, uint32_t dateTime, MemberHeader& header) {
  const MemberData data{packed.PackedSize(), packed.data.originalSize, packed.data.crc,
                        packed.data.stored};
  BuildFileHeader(rw.lib, header, sourcePath, memberName, data, dateTime);
  uint16_t err = WriteHeader(rw.out, header);
  if (err == 0 && packed.file != nullptr) {
    err = rw.out.AppendFrom(*packed.file, packed.at, packed.length, rw.copyBuffer);
  } else if (err == 0 && !packed.data.bytes.empty()) {
    err = rw.out.Write(packed.data.bytes.data(), static_cast<uint32_t>(packed.data.bytes.size()));
  }
  if ((rw.lib.status = Status(err)).Failed()) return false;
  ++rw.membersWritten;
  return true;
}

// The archive and its temporary files (by name, and as files, however reached), looked up
// once for the whole add: a file to add that is one of them is never added, since packing the
// new file into itself would never end.
class OwnFiles {
 public:
  OwnFiles(platform::DosView& view, std::initializer_list<std::string> archiveNames) : view_(view) {
    for (const std::string& archiveName : archiveNames) {
      for (const std::string& name : {archiveName, internal::TempName(archiveName, ")1("),
                                      internal::TempName(archiveName, ")2(")}) {
        std::string full;
        if (view_.ExpandPath(name, full, kAnyLength)) names_.push_back(full);
        platform::FoundEntry entry;
        if (view_.GetEntryInfo(name, entry) == 0) files_.push_back(entry);
      }
    }
  }
  // Is `path` one of them?  `entry` is what a directory search reports for it (size 0 when
  // nothing is found there).
  bool Hold(const std::string& path, platform::FoundEntry& entry) const {
    std::string full;
    if (view_.ExpandPath(path, full, kAnyLength) &&
        std::find(names_.begin(), names_.end(), full) != names_.end()) {
      return true;
    }
    if (view_.GetEntryInfo(path, entry) != 0) {
      entry = {};
      return false;
    }
    return std::any_of(files_.begin(), files_.end(), [&entry](const platform::FoundEntry& f) {
      return f.device == entry.device && f.inode == entry.inode;
    });
  }

 private:
  static constexpr size_t kAnyLength = 4096;
  platform::DosView& view_;
  std::vector<std::string> names_;
  std::vector<platform::FoundEntry> files_;
};

// The parts of a member name that its place in name order is decided by: (directory, name,
// extension without its dot), as views into the name.
struct NameParts {
  std::string_view directory, name, extension;
};

NameParts PartsOf(std::string_view memberName) {
  size_t rest = memberName.size();  // just behind the last '\\' or ':'
  while (rest > 0 && memberName[rest - 1] != '\\' && memberName[rest - 1] != ':')
    --rest;
  const std::string_view file = memberName.substr(rest);
  const size_t dot = file.find('.');
  return {memberName.substr(0, rest), file.substr(0, dot),
          dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1)};
}

// Sort key of a member name: its NameParts, held.
struct NameKey {
  std::string directory, name, extension;
};

NameKey KeyOf(std::string_view memberName) {
  const NameParts parts = PartsOf(memberName);
  return {std::string(parts.directory), std::string(parts.name), std::string(parts.extension)};
}

int CompareKeys(const NameKey& a, const NameKey& b) {
  return CompareNameTriple(a.directory, a.name, a.extension, b.directory, b.name, b.extension);
}

// The members of the old file in archive order.
bool ReadOldDirectory(Library& lib, DirList& old) {
  lib.walk = lib.firstHeader;
  MemberHeader header;
  int64_t dataPosition = 0;
  while (internal::ReadMemberHeader(lib, header, dataPosition)) {
    if (!AppendEntry(old, header, dataPosition)) {
      lib.status = Status::kNoMemory;
      return false;
    }
  }
  if (lib.status.Failed()) {
    lib.status = Status::kBadFormat;
    return false;
  }
  return true;
}

// A file to add, with the member name it will get and that name's sort key.
struct NewMember {
  const NameNode* file;
  std::string memberName;
  NameKey key;
  std::string path;       // the file's full name
  bool own = false;       // the archive or one of its temporary files: not added
  bool direct = false;    // large: packed straight into the new file when the merge gets there
  size_t job = 0;         // its packing job
  uint32_t dateTime = 0;  // the file's, read by its job
};

// Queues the packing of the files to add, in merge order, on every core, so that the merge
// finds each file packed when it comes to it; never more than a window ahead of the merge,
// within the pool's budget.
class AheadPacking {
 public:
  AheadPacking(platform::DosView& view, std::vector<NewMember>& members, const OwnFiles& own)
      : view_(view),
        members_(members),
        own_(own),
        pool_(PackPool::DefaultWorkers()),
        window_(2 * PackPool::DefaultWorkers() + 1) {}

  // The packing of member `index` is queued (and every one before it), or it is not added.
  void QueueThrough(size_t index) {
    for (; queued_ < members_.size() && queued_ <= index + window_; ++queued_) {
      NewMember& m = members_[queued_];
      m.path = FullName(*m.file);
      platform::FoundEntry entry;
      m.own = own_.Hold(m.path, entry);
      // A large file is packed by the merge itself, into the new file, a break looked for
      // between its blocks; the small ones are packed ahead on the other cores.
      m.direct = static_cast<uint64_t>(entry.size) > PackBudget{}.block;
      if (m.own || m.direct || m.memberName.size() > kMaxStoredNameLength) continue;
      NewMember* member = &m;
      platform::DosView* view = &view_;
      m.job = pool_.Add(static_cast<uint64_t>(entry.size), [view, member](TextOut& text) {
        return ReadSourceFile(*view, member->path, text, member->dateTime);
      });
    }
  }
  const PackedMember& Wait(const NewMember& m, Status& status) { return pool_.Wait(m.job, status); }

 private:
  platform::DosView& view_;
  std::vector<NewMember>& members_;
  const OwnFiles& own_;
  PackPool pool_;
  size_t window_;
  size_t queued_ = 0;
};

// Writes a file's member once its packing is done; a name too long for the header, or the
// status its packing failed with, ends the add.
bool AddPacked(Rewrite& rw, const NewMember& m, AheadPacking& packing, MemberHeader& record) {
  Library& lib = rw.lib;
  if (m.direct) return PackFile(rw, m.path, m.memberName, record);
  if (!NameFits(lib, m.memberName)) return false;
  const PackedMember& packed = packing.Wait(m, lib.status);
  return lib.status.Ok() && WritePackedFile(rw, m.path, m.memberName, packed, m.dateTime, record);
}

// The files the masks name, in the order they are merged, with their member names.
std::vector<NewMember> MembersToAdd(const Library& lib, const NameList& files) {
  std::vector<NewMember> members;
  for (const NameNode* f = files.head; f != nullptr; f = f->next) {
    std::string name = StoredName(lib, *f);
    NameKey key = KeyOf(name);
    members.push_back({f, std::move(name), std::move(key), {}, false, false, 0, 0});
  }
  // With names stored without directory the member names decide the order.
  std::stable_sort(members.begin(), members.end(), [](const NewMember& a, const NewMember& b) {
    return CompareKeys(a.key, b.key) < 0;
  });
  return members;
}

Status RunAddFiles(Library& lib, const NameList& masks) {
  if (masks.head == nullptr) return lib.status = Status::kNothingToAdd;
  Rewrite rw(lib);
  if (!BeginRewrite(rw, Source::Reread)) return lib.status;

  NameList files;
  ExpandMasks(files, masks, lib.status, lib.view);
  if (lib.status.Failed()) {
    AbortRewrite(rw, lib.status);
    return lib.status;
  }
  SortNames(files);
  std::vector<NewMember> members = MembersToAdd(lib, files);

  DirList old;
  if (!lib.created && !ReadOldDirectory(lib, old)) {
    AbortRewrite(rw, lib.status);
    return lib.status;
  }

  const OwnFiles own{lib.view, {lib.name, rw.path}};
  AheadPacking packing(lib.view, members, own);
  MemberHeader record;  // one record for every file packed, as a writer's record is
  auto f = members.begin();
  const DirEntry* e = old.head;
  while (f != members.end() || e != nullptr) {
    platform::PollBreak();  // a break ends the program here, between members
    bool fileFirst = e == nullptr;
    NameKey eKey;
    if (e != nullptr) eKey = KeyOf(e->header.Name());
    if (f != members.end() && e != nullptr) fileFirst = CompareKeys(f->key, eKey) <= 0;
    bool ok = true;
    if (fileFirst) {
      packing.QueueThrough(static_cast<size_t>(f - members.begin()));
      if (!f->own) {
        ok = AddPacked(rw, *f, packing, record);
        if (ok && e != nullptr && f->memberName == e->header.Name()) e = e->next;
      }
      ++f;
    } else {
      ok = CopyMember(rw, e->dataPosition - e->header.HeaderSize() - 2);
      e = e->next;
    }
    if (!ok) {
      AbortRewrite(rw, lib.status);
      return lib.status;
    }
  }
  CommitRewrite(rw);
  return lib.status;
}

// Rewrites the open archive without the members `drop` picks: it is asked about every
// member in archive order, with its header and data position, and the others are copied.
template <typename Drop>
Status RewriteWithout(Library& lib, Source source, Drop drop) {
  Rewrite rw(lib);
  if (!BeginRewrite(rw, source)) return lib.status;
  lib.walk = lib.firstHeader;
  MemberHeader header;
  int64_t dataPosition = 0;
  while (internal::ReadMemberHeader(lib, header, dataPosition)) {
    platform::PollBreak();  // a break ends the program here, between members
    if (drop(header, dataPosition)) continue;
    const int64_t next = lib.walk;
    if (!CopyMember(rw, dataPosition - header.HeaderSize() - 2)) break;
    lib.walk = next;
  }
  if (lib.status.Failed()) {
    AbortRewrite(rw, lib.status);
    return lib.status;
  }
  CommitRewrite(rw);
  return lib.status;
}

Status RunDeleteMembers(Library& lib, const NameList& masks) {
  // The members to delete, read like any directory (which starts from status 0), so that an
  // earlier failure, such as a trailer without the maker word, never keeps them in place.
  DirList doomed;
  FreeDirectory(doomed);
  lib.status = Status::kOk;
  (void)internal::BuildDirectory(lib, doomed, masks, false, kSortNumber);
  if (lib.status == Status::kNoMembers) lib.status = Status::kOk;  // nothing matches: copy all
  if (lib.status.Failed()) {
    lib.file.Close();
    return lib.status;
  }
  // The list is in archive order: each doomed entry is met once, by its name.
  const DirEntry* e = doomed.head;
  return RewriteWithout(lib, Source::Reread, [&e](const MemberHeader& header, int64_t) {
    if (e == nullptr || header.Name() != e->header.Name()) return false;
    e = e->next;
    return true;
  });
}

Status RunDeleteMemberAt(Library& lib, int64_t dataPosition) {
  // An earlier failure never keeps the member in place; a closed archive has nothing to read.
  lib.status = lib.file.IsOpen() ? Status::kOk : Status::kInvalidHandle;
  if (lib.status.Failed()) return lib.status;
  return RewriteWithout(
      lib, Source::Examined,
      [dataPosition](const MemberHeader&, int64_t position) { return position == dataPosition; });
}

// Reads the source of PackData from memory.
struct SpanReader final : codec::ByteReader {
  explicit SpanReader(std::span<const uint8_t> s) : source(s) {}
  uint16_t Read(uint8_t* buf, uint16_t max, uint16_t& got) override {
    got = static_cast<uint16_t>(std::min<size_t>(max, source.size() - at));
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), got, buf);
    at += got;
    return 0;
  }
  std::span<const uint8_t> source;
  size_t at = 0;
};

// Collects the packed bytes of PackData.
struct VectorWriter final : codec::ByteWriter {
  explicit VectorWriter(std::vector<uint8_t>& o) : out(o) {}
  uint16_t Write(const uint8_t* buf, uint16_t count) override {
    out.insert(out.end(), buf, buf + count);
    return 0;
  }
  std::vector<uint8_t>& out;
};

Status RunPlannedRewrite(Library& lib, std::span<const RewritePiece> pieces) {
  lib.status = lib.file.IsOpen() || lib.created ? Status::kOk : Status::kInvalidHandle;
  if (lib.status.Failed()) return lib.status;
  Rewrite rw(lib);
  if (!BeginRewrite(rw, Source::Examined)) return lib.status;
  for (const RewritePiece& piece : pieces) {
    platform::PollBreak();  // a break ends the program here, between pieces
    const Status err =
        piece.data.empty()
            ? CopyRange(rw, piece.position, piece.length, piece.source)
            : Status(rw.out.Write(piece.data.data(), static_cast<uint32_t>(piece.data.size())));
    if (err.Failed()) {
      AbortRewrite(rw, err);
      return lib.status;
    }
    rw.membersWritten += piece.members;
  }
  CommitRewrite(rw);
  return lib.status;
}

// Every rewrite uses the rewrite trailer once, whatever its outcome.
template <typename Run>
Status UsingRewriteTrailer(Library& lib, Run run) {
  const Status status = run();
  lib.haveRewriteTrailer = false;
  return status;
}

}  // namespace

Status PackData(codec::Compressor& packer, std::span<const uint8_t> source, PackedData& out) {
  out = PackedData{};
  out.originalSize = static_cast<uint32_t>(source.size());
  codec::PackResult packed;
  if (!source.empty()) {
    SpanReader reader(source);
    VectorWriter writer(out.bytes);
    if (const Status err = PackedMethod().pack(packer, reader, writer, packed); err.Failed()) {
      return err;
    }
  }
  out.crc = packed.crc;
  // Packing made it larger: the source is stored unchanged, as AddFiles stores such a file.
  // An empty source is stored as well.
  if (KeepStored(packed)) {
    out.bytes.assign(source.begin(), source.end());
    out.crc = codec::Crc16Update(0, source.data(), source.size());
    out.stored = true;
  }
  return Status::kOk;
}

std::vector<uint8_t> MemberHeaderBytes(const PackedData& data, uint32_t packedSize,
                                       std::string_view name, const HeaderFill& fill) {
  MemberHeader header;
  BuildMemberHeader(header, name.substr(0, std::min(name.size(), kMaxStoredNameLength)),
                    {packedSize, data.originalSize, data.crc, data.stored}, fill);
  std::vector<uint8_t> bytes(header.bytes.begin(), header.bytes.begin() + header.HeaderSize());
  bytes.insert(bytes.end(), &header.bytes[hdr::kCrc], &header.bytes[hdr::kCrc] + 2);
  return bytes;
}

std::vector<uint8_t> MemberBytes(const PackedData& data, std::string_view name,
                                 const HeaderFill& fill) {
  std::vector<uint8_t> bytes =
      MemberHeaderBytes(data, static_cast<uint32_t>(data.bytes.size()), name, fill);
  bytes.insert(bytes.end(), data.bytes.begin(), data.bytes.end());
  return bytes;
}

void SetBeforeCommitHook(std::function<void(const std::string& path)> hook) {
  BeforeCommitHook() = std::move(hook);
}

int CompareMemberOrder(std::string_view a, std::string_view b) {
  const NameParts x = PartsOf(a), y = PartsOf(b);
  return CompareNameTriple(x.directory, x.name, x.extension, y.directory, y.name, y.extension);
}

namespace internal {

Status AddFiles(Library& lib, const NameList& masks) {
  return UsingRewriteTrailer(lib, [&] { return RunAddFiles(lib, masks); });
}

Status AddFileByName(Library& lib, std::string_view name) {
  NameList list;
  return UsingRewriteTrailer(lib, [&] {
    if (!AddMask(list, name, lib.status)) {
      if (lib.status.Ok()) lib.status = Status::kNoMemory;
      return lib.status;
    }
    return RunAddFiles(lib, list);
  });
}

Status DeleteMembers(Library& lib, const NameList& masks) {
  return UsingRewriteTrailer(lib, [&] { return RunDeleteMembers(lib, masks); });
}

Status DeleteMemberAt(Library& lib, const DirEntry& entry) {
  return UsingRewriteTrailer(lib, [&] { return RunDeleteMemberAt(lib, entry.dataPosition); });
}

Status RewriteWith(Library& lib, std::span<const RewritePiece> pieces) {
  return UsingRewriteTrailer(lib, [&] { return RunPlannedRewrite(lib, pieces); });
}

}  // namespace internal

}  // namespace archive
