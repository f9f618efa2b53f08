// The DOS view's files: attributes and dates of entries, whole-file operations and handles.
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/dosfs.h"
#include "platform/dosfs_view.h"
#include "platform/hostfs.h"
#include "platform/runtime.h"

namespace platform {
namespace dosview {

// Carries out DOS file requests on the host: a DOS path is parsed and resolved to a host path, the
// current HostFileSystem does the work, and its errno result is turned into a DOS error code. The
// path functions at the top keep no state of their own, while a File owns at most one open
// HostFile. Opening closes what the File held before, and without an open file its reads, writes
// and queries return kErrInvalidHandle. Write permission bits stand for the DOS read-only
// attribute, so the code checks them itself and does not rely on the host to refuse.
bool HasWriteBits(const HostStat& st) {
  return (st.permissions & 0222) != 0;
}

// A file is read-only when this process cannot write it or when nobody has a write bit. Mode 0444
// is therefore read-only even for root, for whom `writable` may be true, while 0644 leaves 0200
// after the mask and counts as writable.
uint8_t AttrOf(std::string_view name, const HostStat& st, bool writable) {
  uint8_t attr = st.isDirectory ? kAttrDirectory : kAttrArchive;
  if (!writable || !HasWriteBits(st)) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

}  // namespace dosview

using namespace dosview;

namespace {

// The block AppendFrom copies through memory when its caller gives no buffer.
constexpr size_t kDefaultAppendBlock = 256 * 1024;

// An I/O error of the device, as DOS tells a write fault from a read fault.
uint16_t WriteFailure(int err) {
  // Callers pass their result on unchecked, so `err` may be 0 for success.
  return err == EIO ? kErrDeviceWrite : DosErrorFromErrno(err);
}
uint16_t ReadFailure(int err) {
  return err == EIO ? kErrDeviceRead : DosErrorFromErrno(err);
}

// The host directory holding host path `path`.
std::string HostParent(const std::string& path) {
  // "/a/b" gives "/a". For "/a" the slash is at 0 and the cut would leave an empty string, hence
  // the special case for the root.
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Both paths of a rename: taken apart and resolved, on one drive.
uint16_t ResolveRenamePair(std::string_view from, std::string_view to, DosPath& pf, DosPath& pt,
                           std::string& hf, std::string& ht) {
  // Both paths are parsed and their drives compared before any host lookup, so a pair on different
  // drives is refused even when one host file system holds both.
  if (uint16_t err = ParseFilePath(from, pf)) return err;
  if (uint16_t err = ParseFilePath(to, pt)) return err;
  if (pf.drive != pt.drive) return kErrNotSameDevice;
  if (uint16_t err = ResolveHost(pf, hf)) return err;
  return ResolveHost(pt, ht);
}

}  // namespace

// --- attributes, dates ---

uint16_t GetEntryInfo(std::string_view dosPath, FoundEntry& out) {
  // The entry is built in a local and moved to `out` at the end, so `out` is untouched on failure.
  DosPath p;
  if (uint16_t err = ParseFilePath(dosPath, p)) return err;
  std::string host;
  if (uint16_t err = ResolveHost(p, host)) return err;
  HostFileSystem& fs = Fs();
  HostStat st;
  // The first look does not follow a link, which is the only way to notice one. The second look
  // then replaces `st` with the target's data, so a link whose target is missing ends in an error
  // here.
  if (int err = fs.Stat(host, false, st)) return DosErrorFromErrno(err);
  FoundEntry fe;
  fe.isLink = st.isLink;
  if (fe.isLink) {
    if (int err = fs.Stat(host, true, st)) return DosErrorFromErrno(err);
  }
  // A drive root has no components and keeps an empty name, so it cannot be marked hidden for a
  // leading dot in its host name.
  if (!p.comps.empty()) {
    const size_t slash = host.rfind('/');
    fe.name = DosNameOf(slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1));
  }
  fe.attr = AttrOf(fe.name, st, fs.CanWrite(host) == 0);
  fe.dosDateTime = DosDateTimeFromUnix(st.modifiedSeconds);
  fe.size = st.isDirectory ? 0 : st.size;
  fe.isRegular = st.isRegular;
  fe.device = st.device;
  fe.inode = st.inode;
  // Seconds and fraction become one number: 2 s and 5 ns give 2'000'000'005.
  fe.modifiedNanoseconds = st.modifiedSeconds * 1'000'000'000 + st.modifiedNanoseconds;
  out = std::move(fe);
  return 0;
}

uint16_t GetAttributes(std::string_view dosPath, uint16_t& attr) {
  FoundEntry fe;
  if (uint16_t err = GetEntryInfo(dosPath, fe)) return err;
  attr = fe.attr;
  return 0;
}

uint16_t GetFileDateTime(std::string_view dosPath, uint32_t& dosDateTime) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  HostStat st;
  // Follows links, so the date agrees with the one GetEntryInfo reports.
  if (int err = Fs().Stat(host, true, st)) return DosErrorFromErrno(err);
  dosDateTime = DosDateTimeFromUnix(st.modifiedSeconds);
  return 0;
}

uint16_t SetFileDateTime(std::string_view dosPath, uint32_t dosDateTime) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  return DosErrorFromErrno(Fs().SetModified(host, UnixFromDosDateTime(dosDateTime)));
}

// A path that cannot be resolved or does not exist also gives false; callers cannot tell it from
// an ordinary file.
bool IsSymbolicLink(std::string_view dosPath) {
  std::string host;
  HostStat st;
  return HostOf(dosPath, host) == 0 && Fs().Stat(host, false, st) == 0 && st.isLink;
}

uint16_t LinkTarget(std::string_view dosPath, std::string& target) {
  std::string host, real;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  // RealPath resolves the whole chain of links, not just one step. The result must also lie on a
  // mapped drive, or FromHostPath returns an empty string and the path counts as not found.
  if (int err = Fs().RealPath(host, real)) return DosErrorFromErrno(err);
  std::string dos = FromHostPath(real);
  if (dos.empty()) return kErrPathNotFound;
  target = std::move(dos);
  return 0;
}

// --- whole-file operations ---

uint16_t DeleteFile(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  HostFileSystem& fs = Fs();
  HostStat st;
  // Links are not followed: what gets removed is the link itself, so the write bits checked below
  // do not matter for it.
  if (int err = fs.Stat(host, false, st)) return DosErrorFromErrno(err);
  if (st.isDirectory) return kErrAccessDenied;
  // A read-only file cannot be deleted, even by a process that may write anything.
  if (!st.isLink && !HasWriteBits(st)) return kErrAccessDenied;
  return DosErrorFromErrno(fs.Unlink(host));
}

uint16_t RenameFile(std::string_view from, std::string_view to) {
  DosPath pf, pt;
  std::string hf, ht;
  if (uint16_t err = ResolveRenamePair(from, to, pf, pt, hf, ht)) return err;
  HostFileSystem& fs = Fs();
  HostStat sf, st;
  if (int err = fs.Stat(hf, false, sf)) return DosErrorFromErrno(err);
  // The lookup can find the old entry under the new name: for "readme" to "README" both resolve to
  // the same host path. The target is then rebuilt from the name as typed, since otherwise the
  // rename would change nothing.
  if (fs.Stat(ht, false, st) == 0) {
    // Only a change of case of the same entry may "rename onto" an existing name.
    bool sameEntry = sf.device == st.device && sf.inode == st.inode && !pt.comps.empty() &&
                     HostParent(ht) == HostParent(hf);
    if (!sameEntry) return kErrAccessDenied;
    ht = JoinHost(HostParent(ht), pt.comps.back());
    if (ht == hf) return 0;
  }
  // The last argument asks the host not to replace, which also covers a target that appeared after
  // the check above.
  int err = fs.Rename(hf, ht, true);
  if (err == EEXIST) return kErrAccessDenied;
  // A host that cannot refuse to replace renames plainly: the target was seen missing above.
  if (err == EINVAL) err = fs.Rename(hf, ht, false);
  return WriteFailure(err);
}

uint16_t ReplaceFile(std::string_view from, std::string_view to) {
  DosPath pf, pt;
  std::string hf, ht;
  if (uint16_t err = ResolveRenamePair(from, to, pf, pt, hf, ht)) return err;
  HostFileSystem& fs = Fs();
  HostStat st;
  // Only the source's existence matters here; `st` is reused for the target below, where a missing
  // target is no error.
  if (int err = fs.Stat(hf, false, st)) return DosErrorFromErrno(err);
  if (fs.Stat(ht, false, st) == 0) {
    // Replacing stands for deleting the old file first: a read-only target stays.
    if (st.isDirectory || (!st.isLink && !HasWriteBits(st))) return kErrAccessDenied;
  }
  return WriteFailure(fs.Rename(hf, ht, false));
}

uint16_t MakeDirectory(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  int err = Fs().MakeDirectory(host);
  return err == EEXIST ? kErrAccessDenied : DosErrorFromErrno(err, true);
}

uint16_t RemoveDirectory(std::string_view dosPath) {
  DosPath p;
  // ParseFilePath would report an empty path as a missing file; directory calls report a missing
  // path instead.
  if (dosPath.empty()) return kErrPathNotFound;
  if (uint16_t err = ParseDosPath(dosPath, p)) return err;
  // Not only "C:\" ends up here: a path such as "C:\A\.." also parses to no components.
  if (p.comps.empty()) return kErrAccessDenied;  // a drive root
  std::string host;
  if (uint16_t err = ResolveHost(p, host)) return err;
  return DosErrorFromErrno(Fs().RemoveDirectory(host), true);
}

// Drive 0 means the current one. Failure is -1, so that 0 can still mean a full disk.
int64_t FreeSpace(char drive) {
  const DosView& v = View();
  int d = drive == 0 ? v.current : DriveIndex(drive);
  if (d < 0 || !v.drives[d].mapped) return -1;
  int64_t bytes = 0;
  return v.fs->FreeSpace(v.drives[d].root, bytes) == 0 ? bytes : -1;
}

uint16_t SyncDirectoryOf(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  // A rename changes the directory and not the file's data, so it is the parent that is synced.
  int err = Fs().SyncDirectory(HostParent(host));
  // Some file systems cannot sync a directory; that is no failure of the caller's rename.
  if (err == EINVAL || err == EROFS) return 0;
  return err == EIO ? kErrDeviceWrite : DosErrorFromErrno(err, true);
}

uint16_t RemoveTree(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  return DosErrorFromErrno(Fs().RemoveTree(host), true);
}

// Raises the soft limit to the hard limit, which needs no privilege. It is best effort: on failure
// the process goes on with the limit it has.
void AllowManyOpenFiles() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// --- file handles ---

File::File() = default;

// The result of Close is lost here. A caller that must know about a write error reported only on
// closing has to call Close itself.
File::~File() {
  Close();
}

File::File(File&& other) noexcept : file_(std::move(other.file_)) {}

// Closing first gives up the file held so far, and its error is dropped. Without the self-check, a
// move onto itself would close the file it should keep.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::move(other.file_);
  }
  return *this;
}

// The old file is closed before anything can fail, so after an error the File is empty. The new
// one stays in a local until every check has passed, and an early return discards it.
uint16_t File::OpenHost(std::string_view dosPath, const HostOpen& how) {
  Close();
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  std::unique_ptr<HostFile> file;
  if (int err = Fs().Open(host, how, file)) return DosErrorFromErrno(err);
  HostStat st;
  // Asks the open file and not the path, so the checks apply to exactly what was opened even if
  // the name changes meanwhile.
  if (int err = file->Stat(st)) return DosErrorFromErrno(err);
  // A directory is no file; a file without write permission bits is read-only for everyone.
  if (st.isDirectory || (how.write && !HasWriteBits(st))) return kErrAccessDenied;
  // Nor is a FIFO or a socket: reading one could wait for ever.
  if (st.isPipe) return kErrAccessDenied;
  // A file opened as it is named is a regular file, never a device.
  if (how.noFollow && !st.isRegular) return kErrAccessDenied;
  // Emptying waits until the checks are done, so a refused file keeps its contents. An exclusively
  // created file is new and needs no cut.
  if (how.create && !how.exclusive && st.isRegular) {
    if (int err = file->Truncate(0)) return DosErrorFromErrno(err);
  }
  file_ = std::move(file);
  return 0;
}

uint16_t File::Open(std::string_view dosPath, OpenMode mode, Links links) {
  HostOpen how;
  how.read = mode != OpenMode::Write;
  how.write = mode != OpenMode::Read;
  how.noFollow = links == Links::Refuse;
  return OpenHost(dosPath, how);
}

uint16_t File::Create(std::string_view dosPath, Links links) {
  // The values are given by position, so the order of HostOpen's fields matters here and in
  // CreateNew. The fourth, exclusive, is what separates the two: false reuses and empties an
  // existing file, true insists on a new one.
  return OpenHost(dosPath, HostOpen{true, true, true, false, links == Links::Refuse});
}

uint16_t File::CreateNew(std::string_view dosPath) {
  return OpenHost(dosPath, HostOpen{true, true, true, true});
}

uint16_t File::Read(void* buf, uint32_t count, uint32_t& got) {
  KeepScreenCurrent();  // long work reads and writes files: the screen keeps up with it
  got = 0;
  if (!file_) return kErrInvalidHandle;
  size_t n = 0;
  int err = file_->Read(buf, count, n);
  // Set before the error is returned, so bytes read ahead of a failure are still reported.
  got = static_cast<uint32_t>(n);
  return ReadFailure(err);
}

uint16_t File::ReadAt(void* buf, uint32_t count, int64_t position, uint32_t& got) {
  got = 0;
  if (!file_) return kErrInvalidHandle;
  size_t n = 0;
  int err = file_->ReadAt(buf, count, position, n);
  got = static_cast<uint32_t>(n);
  return ReadFailure(err);
}

uint16_t File::WriteAt(const void* buf, uint32_t count, int64_t position) {
  if (!file_) return kErrInvalidHandle;
  size_t done = 0;
  if (int err = file_->WriteAt(buf, count, position, done)) return WriteFailure(err);
  // A short write without an errno counts as a full disk: 1000 of 4096 bytes written gives
  // kErrDiskFull.
  return done < count ? kErrDiskFull : 0;
}

uint16_t File::CreateScratch() {
  Close();
  const char* dir = std::getenv("TMPDIR");
  HostOpen how;
  how.write = true;
  how.scratch = true;
  std::unique_ptr<HostFile> file;
  // The path given is a host directory and not a DOS path, so this goes past OpenHost and its
  // checks. An empty TMPDIR counts as unset.
  if (int err = Fs().Open(dir != nullptr && *dir != 0 ? dir : "/tmp", how, file))
    return DosErrorFromErrno(err);
  file_ = std::move(file);
  return 0;
}

uint16_t File::Write(const void* buf, uint32_t count) {
  KeepScreenCurrent();
  if (!file_) return kErrInvalidHandle;
  size_t done = 0;
  if (int err = file_->Write(buf, count, done)) return WriteFailure(err);
  return done < count ? kErrDiskFull : 0;
}

// Copies `count` bytes from `position` in `source`, letting the host copy directly until it
// answers ENOSYS, then through `buffer`. The buffer's size limits each step either way: with the
// default block, 600 KiB goes in steps of 256, 256 and 88. An empty buffer is grown and left to
// the caller, who can reuse it. Bytes appended before an error stay in the file.
uint16_t File::AppendFrom(File& source, int64_t position, uint64_t count,
                          std::vector<uint8_t>& buffer) {
  if (!file_ || !source.file_) return kErrInvalidHandle;
  if (buffer.empty()) buffer.resize(kDefaultAppendBlock);
  bool kernel = true;
  while (count > 0) {
    KeepScreenCurrent();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
    size_t n = 0;
    if (kernel) {
      const int err = file_->CopyFrom(*source.file_, position, want, n);
      // Neither `position` nor `count` has moved, so the same block is tried again through memory.
      if (err == ENOSYS) {
        kernel = false;
        continue;
      }
      if (err != 0) return WriteFailure(err);
    } else {
      if (int err = source.file_->ReadAt(buffer.data(), want, position, n)) return ReadFailure(err);
      if (n > 0) {
        if (uint16_t err = Write(buffer.data(), static_cast<uint32_t>(n))) return err;
      }
    }
    // The source ended before `count` bytes were copied. Without this check the loop would never
    // finish.
    if (n == 0) return kErrReadPastEnd;
    position += static_cast<int64_t>(n);
    count -= n;
  }
  return 0;
}

uint16_t File::Identity(uint64_t& device, uint64_t& inode) {
  HostStat st;
  if (uint16_t err = StatOpen(st)) return err;
  device = st.device;
  inode = st.inode;
  return 0;
}

uint16_t File::IsNamedBy(std::string_view dosPath, bool& same) {
  same = false;
  HostStat mine, named;
  if (uint16_t err = StatOpen(mine)) return err;
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  // A missing name is an answer, not an error: `same` stays false. A missing directory on the way
  // is still reported, by HostOf above.
  if (int err = Fs().Stat(host, false, named)) return err == ENOENT ? 0 : DosErrorFromErrno(err);
  // A link to this file does not count as its name; the entry itself must be the open file.
  same = !named.isLink && named.device == mine.device && named.inode == mine.inode;
  return 0;
}

uint16_t File::Seek(int64_t position) {
  if (!file_) return kErrInvalidHandle;
  if (position < 0) return 156;  // seek error
  return DosErrorFromErrno(file_->Seek(position));
}

uint16_t File::Tell(int64_t& position) {
  if (!file_) return kErrInvalidHandle;
  return DosErrorFromErrno(file_->Tell(position));
}

uint16_t File::StatOpen(HostStat& st) {
  if (!file_) return kErrInvalidHandle;
  return DosErrorFromErrno(file_->Stat(st));
}

uint16_t File::Size(int64_t& size) {
  HostStat st;
  if (uint16_t err = StatOpen(st)) return err;
  size = st.size;
  return 0;
}

// Cuts the file at its current position. Tell has already turned away a File with nothing open, so
// `file_` can be used directly after it.
uint16_t File::Truncate() {
  int64_t pos = 0;
  if (uint16_t err = Tell(pos)) return err;
  return WriteFailure(file_->Truncate(pos));
}

uint16_t File::Sync() {
  if (!file_) return kErrInvalidHandle;
  int err = file_->Sync();
  // Some files cannot be synced at all; as in SyncDirectoryOf, that is not reported as a failure.
  return (err == EINVAL || err == EROFS) ? 0 : WriteFailure(err);
}

uint16_t File::Close() {
  if (!file_) return 0;
  int err = file_->Close();
  // The handle is dropped even when closing failed, so a second Close returns 0 and the error is
  // reported once.
  file_.reset();
  return WriteFailure(err);
}

uint16_t File::GetDateTime(uint32_t& dosDateTime) {
  HostStat st;
  if (uint16_t err = StatOpen(st)) return err;
  dosDateTime = DosDateTimeFromUnix(st.modifiedSeconds);
  return 0;
}

// Size and modification time are included, so a file rewritten in place can be told from its
// earlier state, which Identity alone cannot do.
uint16_t File::GetIdentity(FileIdentity& identity) {
  HostStat st;
  if (uint16_t err = StatOpen(st)) return err;
  identity = {st.device, st.inode, st.size,
              st.modifiedSeconds * 1'000'000'000 + st.modifiedNanoseconds};
  return 0;
}

uint16_t File::GetOwner(FileOwner& owner) {
  HostStat st;
  if (uint16_t err = StatOpen(st)) return err;
  owner = {st.owner, st.group, st.permissions};
  return 0;
}

uint16_t File::SetOwner(const FileOwner& owner) {
  if (!file_) return kErrInvalidHandle;
  HostStat st;
  if (int err = file_->Stat(st)) return DosErrorFromErrno(err);
  if (st.owner != owner.user || st.group != owner.group) {
    // Only root may give a file away; anyone may at least keep the group when a member of it.
    if (file_->SetOwner(owner.user, owner.group) != 0 && st.group != owner.group) {
      // Second try with the group only: for a file of 1000:1000 and a wanted 0:50, this asks for
      // 1000:50. Its result is ignored, so success from SetOwner does not prove that the owner or
      // group changed.
      file_->SetOwner(st.owner, owner.group);
    }
  }
  // A change of owner clears the set-id bits: the permission bits are set after it.
  return DosErrorFromErrno(file_->SetPermissions(owner.permissions));
}

}  // namespace platform
