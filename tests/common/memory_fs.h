// An in-memory host file system for tests that only need files to exist.
//
// Directories and regular files (no links), each with permission bits and a modification time;
// a current directory; unnamed scratch files; a free-space figure the test sets.  Paths are
// absolute or relative to the current directory, '/' separated and case-sensitive like a Linux
// host.  An open file stays the file it opened when its name is renamed or deleted, as on a
// host.  Permission bits are kept and reported (CanWrite answers by them) but no open is
// refused for them: a test that needs a refusal runs on the real file system.  Safe for the
// threads of one test to use at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hostfs.h"

namespace quibtest {

class MemoryFileSystem : public platform::HostFileSystem {
 public:
  MemoryFileSystem();

  // Test set-up: a file (its parent directories are made), a directory (with its parents).
  void AddFile(const std::string& path, const std::string& contents = "x");
  void AddDirectory(const std::string& path);
  void SetPermissions(const std::string& path, uint32_t permissions);
  uint32_t Permissions(const std::string& path) const;     // 0 for a missing entry
  int64_t ModifiedSeconds(const std::string& path) const;  // 0 for a missing entry
  void SetFreeSpace(int64_t bytes) { freeSpace_ = bytes; }
  bool Exists(const std::string& path) const;
  bool IsDirectory(const std::string& path) const;
  std::string Contents(const std::string& path) const;           // "" for a missing file
  std::vector<std::string> Names(const std::string& dir) const;  // in byte order

  std::string CurrentDirectory() override {
    Guard guard(lock_);
    return cwd_;
  }
  int ChangeDirectory(const std::string& dir) override;
  int RealPath(const std::string& path, std::string& real) override;
  int Stat(const std::string& path, bool followLinks, platform::HostStat& out) override;
  int CanWrite(const std::string& path) override;
  int List(const std::string& dir, std::vector<platform::HostDirEntry>& out) override;
  int Open(const std::string& path, const platform::HostOpen& how,
           std::unique_ptr<platform::HostFile>& file) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to, bool noReplace) override;
  int MakeDirectory(const std::string& path) override;
  int RemoveDirectory(const std::string& path) override;
  int SetModified(const std::string& path, int64_t unixSeconds) override;
  int FreeSpace(const std::string& path, int64_t& bytes) override;
  int SyncDirectory(const std::string& dir) override;

  // One file or directory, shared by its name in the tree and the files open on it.
  struct Node {
    bool directory = false;
    uint32_t permissions = 0644;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    uint64_t inode = 0;
    std::string data;
  };

 private:
  using Guard = std::lock_guard<std::recursive_mutex>;
  std::shared_ptr<Node> Find(const std::string& abs) const;  // null when missing
  std::shared_ptr<Node> NewNode(bool directory);
  std::string Absolute(const std::string& path) const;
  // 0 when the parent of `abs` is an existing directory, else the errno a host would give.
  int ParentOk(const std::string& abs) const;
  Node& Add(const std::string& abs, bool directory);
  std::vector<std::string> NamesBelow(const std::string& abs) const;
  void Touched(const std::string& abs);  // marks the directory holding `abs` as changed

  mutable std::recursive_mutex lock_;  // held by every operation, of the tree and of its files
  std::map<std::string, std::shared_ptr<Node>> nodes_;  // by absolute path; "/" is the root
  std::string cwd_ = "/";
  int64_t freeSpace_ = int64_t(1) << 40;
  uint64_t nextInode_ = 1;
};

}  // namespace quibtest
