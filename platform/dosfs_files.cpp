// The DOS view's files: attributes and dates of entries, whole-file operations and handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/dosfs.h"
#include "platform/dosfs_view.h"

namespace platform {
namespace dosview {

bool HasWriteBits(const struct stat& st) {
  return (st.st_mode & 0222) != 0;
}

uint8_t AttrOf(std::string_view name, const struct stat& st, bool writable) {
  uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!writable || !HasWriteBits(st)) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

}  // namespace dosview

using namespace dosview;

// --- attributes, dates ---

uint16_t GetEntryInfo(std::string_view dosPath, FoundEntry& out) {
  DosPath p;
  if (uint16_t err = ParseFilePath(dosPath, p)) return err;
  std::string host;
  if (uint16_t err = ResolveHost(p, host)) return err;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  FoundEntry fe;
  fe.isLink = S_ISLNK(st.st_mode);
  if (fe.isLink && stat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  fe.name = p.comps.empty() ? std::string() : host.substr(host.rfind('/') + 1);
  fe.attr = AttrOf(fe.name, st, access(host.c_str(), W_OK) == 0);
  fe.dosDateTime = DosDateTimeFromUnix(st.st_mtime);
  fe.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  fe.device = st.st_dev;
  fe.inode = st.st_ino;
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
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  dosDateTime = DosDateTimeFromUnix(st.st_mtime);
  return 0;
}

uint16_t SetFileDateTime(std::string_view dosPath, uint32_t dosDateTime) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(UnixFromDosDateTime(dosDateTime));
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return DosErrorFromErrno(errno);
  return 0;
}

// --- whole-file operations ---

uint16_t DeleteFile(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  // A read-only file cannot be deleted, even by a process that may write anything.
  if (!S_ISLNK(st.st_mode) && !HasWriteBits(st)) return kErrAccessDenied;
  if (unlink(host.c_str()) != 0) return DosErrorFromErrno(errno);
  return 0;
}

// Both paths of a rename: taken apart and resolved, on one drive.
static uint16_t ResolveRenamePair(std::string_view from, std::string_view to, DosPath& pf,
                                  DosPath& pt, std::string& hf, std::string& ht) {
  if (uint16_t err = ParseFilePath(from, pf)) return err;
  if (uint16_t err = ParseFilePath(to, pt)) return err;
  if (pf.drive != pt.drive) return kErrNotSameDevice;
  if (uint16_t err = ResolveHost(pf, hf)) return err;
  return ResolveHost(pt, ht);
}

uint16_t RenameFile(std::string_view from, std::string_view to) {
  DosPath pf, pt;
  std::string hf, ht;
  if (uint16_t err = ResolveRenamePair(from, to, pf, pt, hf, ht)) return err;
  struct stat sf, st;
  if (lstat(hf.c_str(), &sf) != 0) return DosErrorFromErrno(errno);
  if (lstat(ht.c_str(), &st) == 0) {
    // Only a change of case of the same entry may "rename onto" an existing name.
    bool sameEntry = sf.st_dev == st.st_dev && sf.st_ino == st.st_ino && !pt.comps.empty() &&
                     ht.substr(0, ht.rfind('/')) == hf.substr(0, hf.rfind('/'));
    if (!sameEntry) return kErrAccessDenied;
    ht = JoinHost(ht.substr(0, ht.rfind('/')), pt.comps.back());
    if (ht == hf) return 0;
  }
  if (renameat2(AT_FDCWD, hf.c_str(), AT_FDCWD, ht.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EEXIST) return kErrAccessDenied;
    if (err != EINVAL && err != ENOSYS) return DosErrorFromErrno(err);
    if (rename(hf.c_str(), ht.c_str()) != 0) return DosErrorFromErrno(errno);
  }
  return 0;
}

uint16_t ReplaceFile(std::string_view from, std::string_view to) {
  DosPath pf, pt;
  std::string hf, ht;
  if (uint16_t err = ResolveRenamePair(from, to, pf, pt, hf, ht)) return err;
  struct stat st;
  if (lstat(hf.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  if (lstat(ht.c_str(), &st) == 0) {
    // Replacing stands for deleting the old file first: a read-only target stays.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !HasWriteBits(st))) {
      return kErrAccessDenied;
    }
  }
  if (rename(hf.c_str(), ht.c_str()) != 0) return DosErrorFromErrno(errno);
  return 0;
}

uint16_t MakeDirectory(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  if (mkdir(host.c_str(), 0777) != 0) {
    return errno == EEXIST ? kErrAccessDenied : DosErrorFromErrno(errno, true);
  }
  return 0;
}

uint16_t RemoveDirectory(std::string_view dosPath) {
  DosPath p;
  if (dosPath.empty()) return kErrPathNotFound;
  if (uint16_t err = ParseDosPath(dosPath, p)) return err;
  if (p.comps.empty()) return kErrAccessDenied;  // a drive root
  std::string host;
  if (uint16_t err = ResolveHost(p, host)) return err;
  if (rmdir(host.c_str()) != 0) return DosErrorFromErrno(errno, true);
  return 0;
}

int64_t FreeSpace(char drive) {
  const DosView& v = View();
  int d = drive == 0 ? v.current : DriveIndex(drive);
  if (d < 0 || !v.drives[d].mapped) return -1;
  struct statvfs sv;
  if (statvfs(v.drives[d].root.c_str(), &sv) != 0) return -1;
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t blocks = sv.f_bavail;
  uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
  if (unit != 0 && blocks > kMax / unit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * unit);
}

uint16_t SyncDirectoryOf(std::string_view dosPath) {
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  size_t slash = host.rfind('/');
  std::string dir = slash == 0 ? "/" : host.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, true);
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  // Some file systems cannot sync a directory; that is no failure of the caller's rename.
  if (rc != 0 && err != EINVAL && err != EROFS) return DosErrorFromErrno(err);
  return 0;
}

// --- file handles ---

File::~File() {
  Close();
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

uint16_t File::OpenHost(std::string_view dosPath, int flags) {
  Close();
  std::string host;
  if (uint16_t err = HostOf(dosPath, host)) return err;
  int fd = open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return DosErrorFromErrno(err);
  }
  bool writing = (flags & O_ACCMODE) != O_RDONLY;
  // A directory is no file; a file without write permission bits is read-only for everyone.
  if (S_ISDIR(st.st_mode) || (writing && !HasWriteBits(st))) {
    close(fd);
    return kErrAccessDenied;
  }
  if ((flags & O_CREAT) && !(flags & O_EXCL) && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    return DosErrorFromErrno(err);
  }
  fd_ = fd;
  return 0;
}

uint16_t File::Open(std::string_view dosPath, OpenMode mode) {
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  return OpenHost(dosPath, flags);
}

uint16_t File::Create(std::string_view dosPath) {
  return OpenHost(dosPath, O_RDWR | O_CREAT);
}

uint16_t File::CreateNew(std::string_view dosPath) {
  return OpenHost(dosPath, O_RDWR | O_CREAT | O_EXCL);
}

uint16_t File::Read(void* buf, uint32_t count, uint32_t& got) {
  got = 0;
  if (fd_ < 0) return kErrInvalidHandle;
  auto* p = static_cast<char*>(buf);
  while (got < count) {
    ssize_t n = read(fd_, p + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  return 0;
}

uint16_t File::Write(const void* buf, uint32_t count) {
  if (fd_ < 0) return kErrInvalidHandle;
  const auto* p = static_cast<const char*>(buf);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) return kErrDiskFull;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

uint16_t File::Seek(int64_t position) {
  if (fd_ < 0) return kErrInvalidHandle;
  if (position < 0) return 156;  // seek error
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return 0;
}

uint16_t File::Tell(int64_t& position) {
  if (fd_ < 0) return kErrInvalidHandle;
  off_t pos = lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return DosErrorFromErrno(errno);
  position = pos;
  return 0;
}

uint16_t File::Size(int64_t& size) {
  if (fd_ < 0) return kErrInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  size = st.st_size;
  return 0;
}

uint16_t File::Truncate() {
  int64_t pos = 0;
  if (uint16_t err = Tell(pos)) return err;
  if (ftruncate(fd_, static_cast<off_t>(pos)) != 0) return DosErrorFromErrno(errno);
  return 0;
}

uint16_t File::Sync() {
  if (fd_ < 0) return kErrInvalidHandle;
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return DosErrorFromErrno(errno);
  return 0;
}

uint16_t File::Close() {
  if (fd_ < 0) return 0;
  int rc = close(std::exchange(fd_, -1));
  return (rc != 0 && errno != EINTR) ? DosErrorFromErrno(errno) : 0;
}

uint16_t File::GetDateTime(uint32_t& dosDateTime) {
  if (fd_ < 0) return kErrInvalidHandle;
  struct stat st;
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  dosDateTime = DosDateTimeFromUnix(st.st_mtime);
  return 0;
}
}  // namespace platform
