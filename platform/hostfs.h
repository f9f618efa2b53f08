// The host operations the DOS view is built on, behind one interface.
//
// The DOS view (dosfs.h) reaches the host file system only through a HostFileSystem: the real
// one (RealFileSystem) calls the operating system; a test may put an in-memory one in its place
// with UseHostFileSystem.  Paths here are host paths ('/' separated, case as stored).  Every
// operation returns 0 or an errno value, which the DOS view maps to its DOS codes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What the DOS view asks of an entry.
struct HostStat {
  bool isDirectory = false;
  bool isRegular = false;
  bool isLink = false;
  bool isPipe = false;       // a FIFO or a socket: reading it waits for someone to write
  uint32_t permissions = 0;  // the permission bits (07777)
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t owner = 0;  // user and group ids
  uint32_t group = 0;
};

// One name of a directory listing ("." and ".." are never listed).
struct HostDirEntry {
  std::string name;
  bool knownDirectory = false;  // the listing itself says it is a directory (a hint only)
};

// How a file is opened.
struct HostOpen {
  bool read = true;
  bool write = false;
  bool create = false;     // create when missing
  bool exclusive = false;  // with create: fail with EEXIST when the name exists
  bool noFollow = false;   // a symbolic link as the last component is not followed (ELOOP)
  bool scratch = false;    // an unnamed file for reading and writing in the directory named,
                           // which nobody else can open and which goes when it is closed
};

// An open file.  Destroying it closes it.
class HostFile {
 public:
  virtual ~HostFile() = default;
  virtual int Read(void* buf, size_t count, size_t& got) = 0;  // got < count only at the end
  virtual int Write(const void* buf, size_t count, size_t& done) = 0;  // done = 0: disk full
  virtual int Seek(int64_t position) = 0;
  virtual int Tell(int64_t& position) = 0;
  virtual int Stat(HostStat& out) = 0;
  virtual int Truncate(int64_t size) = 0;
  virtual int Sync() = 0;
  virtual int SetPermissions(uint32_t permissions) = 0;
  // Gives the file this owner and group (EPERM when this process may not).
  virtual int SetOwner(uint32_t owner, uint32_t group) {
    (void)owner, (void)group;
    return EPERM;
  }
  virtual int Close() = 0;  // a second Close does nothing

  // Reads at `position` without moving the file position; got < count only at the end.
  virtual int ReadAt(void* buf, size_t count, int64_t position, size_t& got) {
    int64_t at = 0;
    if (int err = Tell(at)) return err;
    int err = Seek(position);
    if (err == 0) err = Read(buf, count, got);
    const int back = Seek(at);
    return err != 0 ? err : back;
  }
  // Writes at `position` without moving the file position (all bytes; done = 0: disk full).
  virtual int WriteAt(const void* buf, size_t count, int64_t position, size_t& done) {
    int64_t at = 0;
    if (int err = Tell(at)) return err;
    int err = Seek(position);
    if (err == 0) err = Write(buf, count, done);
    const int back = Seek(at);
    return err != 0 ? err : back;
  }
  // Appends up to `count` bytes of `source` from `position` at this file's position, inside
  // the host's kernel; `done` is how many (0 at the source's end).  ENOSYS when the host cannot
  // copy between these two files: the caller copies through memory then.
  virtual int CopyFrom(HostFile& source, int64_t position, size_t count, size_t& done) {
    (void)source, (void)position, (void)count;
    done = 0;
    return ENOSYS;
  }
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  virtual std::string CurrentDirectory() = 0;  // absolute
  virtual int ChangeDirectory(const std::string& dir) = 0;
  // The path with every symbolic link resolved; fails when it does not exist.
  virtual int RealPath(const std::string& path, std::string& real) = 0;

  // `followLinks` false reports a link itself (lstat), true what it points at (stat).
  virtual int Stat(const std::string& path, bool followLinks, HostStat& out) = 0;
  virtual int CanWrite(const std::string& path) = 0;  // 0 when this process may write it
  virtual int List(const std::string& dir, std::vector<HostDirEntry>& out) = 0;

  // Opens (or creates with mode 0666 less the umask) the file; `file` is set on success.
  virtual int Open(const std::string& path, const HostOpen& how,
                   std::unique_ptr<HostFile>& file) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // `noReplace`: fail with EEXIST when `to` exists (EINVAL where the host cannot tell).
  virtual int Rename(const std::string& from, const std::string& to, bool noReplace) = 0;
  virtual int MakeDirectory(const std::string& path) = 0;
  virtual int RemoveDirectory(const std::string& path) = 0;
  virtual int SetModified(const std::string& path, int64_t unixSeconds) = 0;

  // Bytes available to this process on the file system holding `path`.
  virtual int FreeSpace(const std::string& path, int64_t& bytes) = 0;
  // Flushes directory `dir` itself (its entries) to disk.
  virtual int SyncDirectory(const std::string& dir) = 0;

  // Deletes directory `dir` with everything below it.  A symbolic link anywhere in the tree
  // (`dir` itself included) is deleted, never followed, and a directory on another file system
  // (a mount point) is left with what it holds.  0 once `dir` is gone.
  virtual int RemoveTree(const std::string& dir);
};

// Called by the real file system's RemoveTree with each subdirectory's host path just before
// it is entered: the seam through which a test swaps the entry for something else.  Null: none.
void SetTreeRemovalHook(void (*hook)(const std::string& hostPath));

// Lexical normalisation of a host path: absolute (relative to `cwd`), "." and ".." resolved,
// no doubled or trailing '/'.
std::string NormaliseHostPath(std::string_view path, std::string_view cwd);

// The operating system's file system.
HostFileSystem& RealFileSystem();

// The file system the DOS view uses: the real one unless a test chose another.
HostFileSystem& CurrentFileSystem();

// Puts the DOS view on `fs` (nullptr: the real file system) with the drive map `driveMap`
// (the QUIB_DRIVES form, "C=/srv/quib;D=/mnt/usb"; empty: C: is "/"), reading the current drive
// and directory from the file system's current directory.  `fs` must outlive its use.
void UseHostFileSystem(HostFileSystem* fs, std::string_view driveMap);

}  // namespace platform
