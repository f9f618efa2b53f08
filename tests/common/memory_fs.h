// An in-memory host file system for tests that only need files to exist.
//
// Directories and regular files (no links), each with permission bits and a modification time;
// a current directory; a free-space figure the test sets.  Paths are absolute or relative to the
// current directory, '/' separated and case-sensitive like a Linux host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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
  void SetFreeSpace(int64_t bytes) { freeSpace_ = bytes; }
  bool Exists(const std::string& path) const;
  bool IsDirectory(const std::string& path) const;
  std::string Contents(const std::string& path) const;           // "" for a missing file
  std::vector<std::string> Names(const std::string& dir) const;  // in byte order

  std::string CurrentDirectory() override { return cwd_; }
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

  struct Node {
    bool directory = false;
    uint32_t permissions = 0644;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    uint64_t inode = 0;
    std::shared_ptr<std::string> data = std::make_shared<std::string>();
  };

 private:
  std::string Absolute(const std::string& path) const;
  // 0 when the parent of `abs` is an existing directory, else the errno a host would give.
  int ParentOk(const std::string& abs) const;
  Node& Add(const std::string& abs, bool directory);
  void Touched(const std::string& abs);  // marks the directory holding `abs` as changed

  std::map<std::string, Node> nodes_;  // by absolute path; "/" is the root
  std::string cwd_ = "/";
  int64_t freeSpace_ = int64_t(1) << 40;
  uint64_t nextInode_ = 1;
};

}  // namespace quibtest
