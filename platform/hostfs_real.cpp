// The operating system's file system behind the host interface of the DOS view.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/dosfs_view.h"
#include "platform/hostfs.h"

namespace platform {
namespace {

// Carries out the host file operations with POSIX and Linux calls and returns 0 or the errno of
// the call that failed. OsFileSystem works on paths; its Open wraps a descriptor in a RealFile,
// which owns it until Close or destruction. Both Stat calls pass through StatOf, and reads and
// writes run in loops that join short transfers. Tree removal walks from parent descriptor to
// child, calling a process-wide hook before each directory is opened. NormaliseHostPath works on
// text alone, and the base class's RemoveTree uses only the interface, so both also serve a file
// system that is not the real one.
HostStat StatOf(const struct stat& st) {
  HostStat out;
  out.isDirectory = S_ISDIR(st.st_mode);
  out.isRegular = S_ISREG(st.st_mode);
  out.isPipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  out.isLink = S_ISLNK(st.st_mode);
  out.permissions = st.st_mode & 07777;
  out.size = st.st_size;
  out.modifiedSeconds = st.st_mtim.tv_sec;
  out.modifiedNanoseconds = st.st_mtim.tv_nsec;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.owner = st.st_uid;
  out.group = st.st_gid;
  return out;
}

// An unnamed file in `dir`: O_TMPFILE, or where the file system lacks it, a file of a fresh
// name that is unlinked at once.  The descriptor, or -1 with errno set.
int OpenScratch(const std::string& dir) {
  // Kernels without O_TMPFILE see an attempt to open a directory for writing and answer EISDIR;
  // file systems lacking it answer EOPNOTSUPP. Those errors lead to the named fallback, while
  // others, such as EACCES or ENOSPC, go back at once with errno untouched.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + "/quib-scratch-XXXXXX";
  // mkostemp writes the chosen letters over the XXXXXX in place, so it needs the mutable buffer.
  fd = mkostemp(name.data(), O_CLOEXEC);
  // The inode lives on without a name until the descriptor is closed.
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

int OpenFlags(const HostOpen& how) {
  int flags = how.write ? (how.read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (how.create) flags |= O_CREAT;
  // O_EXCL has a defined meaning here only together with O_CREAT, so `exclusive` without `create`
  // is ignored.
  if (how.create && how.exclusive) flags |= O_EXCL;
  if (how.noFollow) flags |= O_NOFOLLOW;
  // Never waits in the open: a FIFO without a writer would hold the program there for good.
  // (A regular file ignores the flag.)
  return flags | O_CLOEXEC | O_NONBLOCK;
}

// Reads until `count` bytes have arrived or the file ends, calling `readSome(got)` for each
// part (interrupted calls are repeated).  0 or the errno of a failed read.
template <typename ReadSome>
int ReadFully(size_t count, size_t& got, ReadSome readSome) {
  // Kept current after each part, so after an error it still tells how many bytes arrived. With
  // count 100 and a first read of 60, the next call gets 60 and asks for the remaining 40.
  got = 0;
  while (got < count) {
    ssize_t n = readSome(got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
}

// Writes until `count` bytes are written or a write takes none (a full disk), calling
// `writeSome(done)` for each part (interrupted calls are repeated).  0 or the errno.
template <typename WriteSome>
int WriteFully(size_t count, size_t& done, WriteSome writeSome) {
  done = 0;
  while (done < count) {
    ssize_t n = writeSome(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Not copyable, because two objects holding one descriptor would both close it, and the second
// close could hit an unrelated file that had been given the same number.
class RealFile : public HostFile {
 public:
  explicit RealFile(int fd) : fd_(fd) {}
  ~RealFile() override { Close(); }
  RealFile(const RealFile&) = delete;
  RealFile& operator=(const RealFile&) = delete;

  int Read(void* buf, size_t count, size_t& got) override {
    auto* p = static_cast<char*>(buf);
    return ReadFully(count, got, [&](size_t at) { return read(fd_, p + at, count - at); });
  }

  int Write(const void* buf, size_t count, size_t& done) override {
    const auto* p = static_cast<const char*>(buf);
    return WriteFully(count, done, [&](size_t at) { return write(fd_, p + at, count - at); });
  }

  int Seek(int64_t position) override {
    return lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
  }

  int Tell(int64_t& position) override {
    off_t pos = lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) return errno;
    position = pos;
    return 0;
  }

  int Stat(HostStat& out) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return errno;
    out = StatOf(st);
    return 0;
  }

  int Truncate(int64_t size) override {
    return ftruncate(fd_, static_cast<off_t>(size)) != 0 ? errno : 0;
  }

  int Sync() override { return fsync(fd_) != 0 ? errno : 0; }

  int SetPermissions(uint32_t permissions) override {
    return fchmod(fd_, static_cast<mode_t>(permissions)) != 0 ? errno : 0;
  }

  int SetOwner(uint32_t owner, uint32_t group) override {
    return fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0 ? errno : 0;
  }

  // pread takes its own offset, so the file position is never moved, where the base class has to
  // seek there and back. The offset grows with the bytes already read, as the buffer pointer does.
  int ReadAt(void* buf, size_t count, int64_t position, size_t& got) override {
    auto* p = static_cast<char*>(buf);
    return ReadFully(count, got, [&](size_t at) {
      return pread(fd_, p + at, count - at, static_cast<off_t>(position) + static_cast<off_t>(at));
    });
  }

  int WriteAt(const void* buf, size_t count, int64_t position, size_t& done) override {
    const auto* p = static_cast<const char*>(buf);
    return WriteFully(count, done, [&](size_t at) {
      return pwrite(fd_, p + at, count - at, static_cast<off_t>(position) + static_cast<off_t>(at));
    });
  }

  // Makes one kernel copy, which may be shorter than `count`; the caller goes on from position +
  // done. If 1000 bytes are asked for and 600 copied, the next call starts 600 further on.
  int CopyFrom(HostFile& source, int64_t position, size_t count, size_t& done) override {
    done = 0;
    auto* from = dynamic_cast<RealFile*>(&source);
    // Only a RealFile has a descriptor the kernel can copy from.
    if (from == nullptr) return ENOSYS;
    // A local offset, so the source's own position stays put; the null offset for the destination
    // makes the copy land at, and advance, this file's position.
    loff_t at = position;
    for (;;) {
      ssize_t n = copy_file_range(from->fd_, &at, fd_, nullptr, count, 0);
      if (n >= 0) {
        done = static_cast<size_t>(n);
        return 0;
      }
      if (errno == EINTR) continue;
      // Not between these files (another file system, an old kernel): through memory.
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
          errno == EBADF) {
        return ENOSYS;
      }
      return errno;
    }
  }

  int Close() override {
    if (fd_ < 0) return 0;
    // The member becomes -1 before the call, so a later Close or the destructor cannot close a
    // reused number, even when this close fails.
    int rc = close(std::exchange(fd_, -1));
    // On Linux the descriptor is already released when close reports EINTR, so that counts as
    // closed and is not retried.
    return (rc != 0 && errno != EINTR) ? errno : 0;
  }

 private:
  int fd_;
};

void (*g_treeRemovalHook)(const std::string&) = nullptr;

// Deletes entry `name` of the open directory `parentFd` (host path `path`, for the hook) with
// everything below it, walking by descriptors: each directory is opened from its parent without
// following a link, so that an entry swapped for a link meanwhile is deleted as the link it has
// become, and nothing outside the tree is ever reached.  A directory whose device differs from
// `device` is another file system: left alone (EXDEV).
int RemoveEntryAt(int parentFd, const char* name, const std::string& path, dev_t device) {
  struct stat st;
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parentFd, name, 0) != 0 ? errno : 0;
  // Runs between the check above and the open below, the very gap in which an entry could be
  // swapped.
  if (g_treeRemovalHook != nullptr) g_treeRemovalHook(path);
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // No longer a directory: whatever took its place is deleted itself.
    if (errno == ELOOP || errno == ENOTDIR) return unlinkat(parentFd, name, 0) != 0 ? errno : 0;
    return errno;
  }
  // Looks at the directory actually opened, not at what the name referred to earlier.
  if (fstat(fd, &st) != 0 || st.st_dev != device) {
    const int err = st.st_dev != device ? EXDEV : errno;
    close(fd);
    return err;
  }
  // On success the stream owns the descriptor, and closedir closes it; only the failure path
  // closes it by hand.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    close(fd);
    return err;
  }
  int first = 0;
  // The names are gathered before anything is deleted, since readdir need not give a consistent
  // listing while entries vanish.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string_view n(e->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  for (const std::string& n : names) {
    const int err = RemoveEntryAt(dirfd(dir), n.c_str(), path + "/" + n, device);
    // One failure does not stop the siblings from being deleted. With a mount point inside, the
    // rest goes, this directory stays, and EXDEV is reported.
    if (first == 0) first = err;
  }
  closedir(dir);
  if (first != 0) return first;
  // Fails with ENOTEMPTY if something was added after the listing was taken.
  return unlinkat(parentFd, name, AT_REMOVEDIR) != 0 ? errno : 0;
}

class OsFileSystem : public HostFileSystem {
 public:
  std::string CurrentDirectory() override {
    std::string buf(4096, '\0');
    // ERANGE means the path did not fit, so the buffer doubles: 4096, 8192 and so on. On other
    // errors, such as a deleted current directory, the answer is "/".
    while (getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) return "/";
      buf.resize(buf.size() * 2);
    }
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
  }

  int ChangeDirectory(const std::string& dir) override {
    return chdir(dir.c_str()) != 0 ? errno : 0;
  }

  int RealPath(const std::string& path, std::string& real) override {
    char* r = realpath(path.c_str(), nullptr);
    if (r == nullptr) return errno;
    real = r;
    std::free(r);
    return 0;
  }

  int Stat(const std::string& path, bool followLinks, HostStat& out) override {
    struct stat st;
    int rc = followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (rc != 0) return errno;
    out = StatOf(st);
    return 0;
  }

  int CanWrite(const std::string& path) override {
    return access(path.c_str(), W_OK) != 0 ? errno : 0;
  }

  int List(const std::string& dir, std::vector<HostDirEntry>& out) override {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return errno;
    out.clear();
    while (dirent* e = readdir(d)) {
      std::string_view n(e->d_name);
      if (n == "." || n == "..") continue;
      // A link to a directory, or a file system that reports DT_UNKNOWN, gives false here, so
      // false does not prove that the entry is no directory.
      out.push_back(HostDirEntry{std::string(n), e->d_type == DT_DIR});
    }
    closedir(d);
    return 0;
  }

  int Open(const std::string& path, const HostOpen& how, std::unique_ptr<HostFile>& file) override {
    // A scratch open takes `path` as the directory and ignores the other options.
    int fd = how.scratch ? OpenScratch(path) : open(path.c_str(), OpenFlags(how), 0666);
    if (fd < 0) return errno;
    file = std::make_unique<RealFile>(fd);
    return 0;
  }

  int Unlink(const std::string& path) override { return unlink(path.c_str()) != 0 ? errno : 0; }

  int Rename(const std::string& from, const std::string& to, bool noReplace) override {
    if (!noReplace) return rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
    // The kernel checks and renames in one step, so no file can appear at `to` in between. A
    // missing system call is reported as EINVAL, the same code the kernel gives when the file
    // system lacks the flag.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      return errno == ENOSYS ? EINVAL : errno;
    }
    return 0;
  }

  int MakeDirectory(const std::string& path) override {
    return mkdir(path.c_str(), 0777) != 0 ? errno : 0;
  }

  int RemoveDirectory(const std::string& path) override {
    return rmdir(path.c_str()) != 0 ? errno : 0;
  }

  int SetModified(const std::string& path, int64_t unixSeconds) override {
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the second element, the modification time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(unixSeconds);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 ? errno : 0;
  }

  int FreeSpace(const std::string& path, int64_t& bytes) override {
    struct statvfs sv;
    if (statvfs(path.c_str(), &sv) != 0) return errno;
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t blocks = sv.f_bavail;
    uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
    // Dividing first avoids overflow in the product. With 4096-byte units, 1000 blocks give
    // 4096000 bytes, while more than 2251799813685247 blocks are reported as the largest int64_t.
    bytes = (unit != 0 && blocks > kMax / unit) ? std::numeric_limits<int64_t>::max()
                                                : static_cast<int64_t>(blocks * unit);
    return 0;
  }

  int SyncDirectory(const std::string& dir) override {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = fsync(fd);
    // Saved before close, which may change errno.
    int err = errno;
    close(fd);
    return rc != 0 ? err : 0;
  }

  int RemoveTree(const std::string& dir) override {
    const size_t slash = dir.rfind('/');
    // Needs a '/' with a name after it: "/", "a" and "/a/" are refused with EINVAL, while "/a"
    // splits into parent "/" and entry "a".
    if (slash == std::string::npos || slash + 1 == dir.size()) return EINVAL;
    const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
    const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return errno;
    struct stat st;
    int err = fstat(parentFd, &st) != 0 ? errno : 0;
    // The parent's device is the reference, so `dir` is itself left alone when it is a mount
    // point.
    if (err == 0) err = RemoveEntryAt(parentFd, dir.c_str() + slash + 1, dir, st.st_dev);
    close(parentFd);
    return err;
  }
};

}  // namespace

// Works without asking the file system: "/a/b/../c//d/." becomes "/a/c/d". If b is a symbolic
// link, the result can differ from where the kernel would go.
std::string NormaliseHostPath(std::string_view path, std::string_view cwd) {
  std::string full =
      (!path.empty() && path[0] == '/') ? std::string(path) : dosview::JoinHost(cwd, path);
  std::vector<std::string_view> parts;
  // The parts are views into `full`, which must therefore stay unchanged until the result is
  // built.
  std::string_view rest(full);
  while (!rest.empty()) {
    std::string_view part = dosview::TakePart(rest, "/");
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and is dropped, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string r;
  for (std::string_view p : parts) {
    r += '/';
    r += p;
  }
  return r.empty() ? "/" : r;
}

void SetTreeRemovalHook(void (*hook)(const std::string& hostPath)) {
  g_treeRemovalHook = hook;
}

int HostFileSystem::RemoveTree(const std::string& dir) {
  HostStat st;
  // Asks about the link itself, so a link to a directory goes to Unlink and its target is not
  // entered.
  if (int err = Stat(dir, false, st)) return err;
  if (!st.isDirectory) return Unlink(dir);
  std::vector<HostDirEntry> entries;
  if (int err = List(dir, entries)) return err;
  int first = 0;
  for (const HostDirEntry& e : entries) {
    const int err = RemoveTree(dosview::JoinHost(dir, e.name));
    if (first == 0) first = err;
  }
  return first != 0 ? first : RemoveDirectory(dir);
}

HostFileSystem& RealFileSystem() {
  static OsFileSystem real;
  return real;
}

}  // namespace platform
