// A host file system behind a class a test derives from to put a seam or a failure into one
// operation: every operation goes to the file system it is made on (the operating system's
// unless another is given, such as the in-memory one) unless overridden.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"

namespace quibtest {

class PassThroughFileSystem : public platform::HostFileSystem {
 public:
  explicit PassThroughFileSystem(platform::HostFileSystem& on = platform::RealFileSystem())
      : inner(on) {}

  std::string CurrentDirectory() override { return inner.CurrentDirectory(); }
  int ChangeDirectory(const std::string& d) override { return inner.ChangeDirectory(d); }
  int RealPath(const std::string& p, std::string& r) override { return inner.RealPath(p, r); }
  int Stat(const std::string& p, bool follow, platform::HostStat& out) override {
    return inner.Stat(p, follow, out);
  }
  int CanWrite(const std::string& p) override { return inner.CanWrite(p); }
  int List(const std::string& d, std::vector<platform::HostDirEntry>& out) override {
    return inner.List(d, out);
  }
  int Open(const std::string& p, const platform::HostOpen& how,
           std::unique_ptr<platform::HostFile>& f) override {
    return inner.Open(p, how, f);
  }
  int Unlink(const std::string& p) override { return inner.Unlink(p); }
  int Rename(const std::string& from, const std::string& to, bool noReplace) override {
    return inner.Rename(from, to, noReplace);
  }
  int MakeDirectory(const std::string& p) override { return inner.MakeDirectory(p); }
  int RemoveDirectory(const std::string& p) override { return inner.RemoveDirectory(p); }
  int SetModified(const std::string& p, int64_t t) override { return inner.SetModified(p, t); }
  int FreeSpace(const std::string& p, int64_t& b) override { return inner.FreeSpace(p, b); }
  int SyncDirectory(const std::string& d) override { return inner.SyncDirectory(d); }
  int RemoveTree(const std::string& d) override { return inner.RemoveTree(d); }

 protected:
  platform::HostFileSystem& inner;
};

}  // namespace quibtest
