// Test fixture: DOS drives on an in-memory file system, for tests that only need files to
// exist.  C: is /c and D: is /d; the process's DOS view starts in C:\.  Afterwards the DOS view
// is back on the real file system.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "tests/common/memory_fs.h"

namespace quibtest {

class MemoryDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.AddDirectory("/c");
    fs_.AddDirectory("/d");
    fs_.ChangeDirectory("/c");
    platform::UseHostFileSystem(&fs_, "C=/c;D=/d");
  }

  void TearDown() override { platform::ResetDosView(); }

  static std::filesystem::path C() { return "/c"; }
  static std::filesystem::path D() { return "/d"; }

  // A file (and its parent directories) with the given contents; a directory with its parents.
  void Touch(const std::filesystem::path& p, const std::string& contents = "x") {
    fs_.AddFile(p.string(), contents);
  }
  void MakeDirs(const std::filesystem::path& p) { fs_.AddDirectory(p.string()); }
  std::string Slurp(const std::filesystem::path& p) const { return fs_.Contents(p.string()); }
  bool Exists(const std::filesystem::path& p) const { return fs_.Exists(p.string()); }

  MemoryFileSystem& Fs() { return fs_; }

 private:
  MemoryFileSystem fs_;
};

}  // namespace quibtest
