// The real host file system behind a class a test derives from to put a seam or a failure into
// one operation: every operation goes to the operating system unless overridden.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hostfs.h"

namespace quibtest {

class PassThroughFileSystem : public platform::HostFileSystem {
 public:
  std::string CurrentDirectory() override { return real.CurrentDirectory(); }
  int ChangeDirectory(const std::string& d) override { return real.ChangeDirectory(d); }
  int RealPath(const std::string& p, std::string& r) override { return real.RealPath(p, r); }
  int Stat(const std::string& p, bool follow, platform::HostStat& out) override {
    return real.Stat(p, follow, out);
  }
  int CanWrite(const std::string& p) override { return real.CanWrite(p); }
  int List(const std::string& d, std::vector<platform::HostDirEntry>& out) override {
    return real.List(d, out);
  }
  int Open(const std::string& p, const platform::HostOpen& how,
           std::unique_ptr<platform::HostFile>& f) override {
    return real.Open(p, how, f);
  }
  int Unlink(const std::string& p) override { return real.Unlink(p); }
  int Rename(const std::string& from, const std::string& to, bool noReplace) override {
    return real.Rename(from, to, noReplace);
  }
  int MakeDirectory(const std::string& p) override { return real.MakeDirectory(p); }
  int RemoveDirectory(const std::string& p) override { return real.RemoveDirectory(p); }
  int SetModified(const std::string& p, int64_t t) override { return real.SetModified(p, t); }
  int FreeSpace(const std::string& p, int64_t& b) override { return real.FreeSpace(p, b); }
  int SyncDirectory(const std::string& d) override { return real.SyncDirectory(d); }
  int RemoveTree(const std::string& d) override { return real.RemoveTree(d); }

 protected:
  platform::HostFileSystem& real = platform::RealFileSystem();
};

}  // namespace quibtest
