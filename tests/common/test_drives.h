// Test fixture: DOS drives C: and D: for the files of one test, on the in-memory file system
// unless the test needs a real one (links, permissions that refuse, full disks, other
// processes): then real temporary directories, as DosDrives makes them.
//
// A fixture picks the real file system with UseRealFiles() in its constructor (and a fixture
// derived from it the memory again with UseMemoryFiles()), or a test with a fixture of
// OnRealFiles<Fixture>.  In memory C: is /c and D: is /d.  Either way the DOS
// view starts in C:\ and is back on the real file system afterwards; the helpers below take
// host paths (below C() and D()) and work on whichever file system the test runs on.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dosfs.h"
#include "platform/hostfs.h"
#include "tests/common/dos_drives.h"
#include "tests/common/memory_fs.h"

namespace quibtest {

class TestDrives : public DosDrives {
 protected:
  void SetUp() override {
    if (real_) {
      DosDrives::SetUp();
      return;
    }
    memory_.AddDirectory(C());
    memory_.AddDirectory(D());
    const char* tmp = std::getenv("TMPDIR");  // where scratch files are made
    memory_.AddDirectory(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
    memory_.ChangeDirectory(C());
    platform::UseHostFileSystem(&memory_, "C=" + C().string() + ";D=" + D().string());
  }

  void TearDown() override {
    if (real_) {
      DosDrives::TearDown();
    } else {
      platform::ResetDosView();
    }
  }

  // Before SetUp only.
  void UseRealFiles() { real_ = true; }
  void UseMemoryFiles() { real_ = false; }
  bool OnRealFiles() const { return real_; }

  fs::path C() const { return real_ ? DosDrives::C() : fs::path("/c"); }
  fs::path D() const { return real_ ? DosDrives::D() : fs::path("/d"); }

  // A file (and its parent directories) with the given contents; its contents ("" when
  // missing).
  void Touch(const fs::path& p, const std::string& contents = "x") {
    if (real_) return DosDrives::Touch(p, contents);
    memory_.AddFile(p, contents);
  }
  std::string Slurp(const fs::path& p) const {
    return real_ ? DosDrives::Slurp(p) : memory_.Contents(p);
  }

  bool Exists(const fs::path& p) const {
    std::error_code ec;
    return real_ ? fs::exists(fs::symlink_status(p, ec)) : memory_.Exists(p);
  }
  bool IsHostDirectory(const fs::path& p) const {
    std::error_code ec;
    return real_ ? fs::is_directory(fs::symlink_status(p, ec)) : memory_.IsDirectory(p);
  }
  // A directory with its parents.
  void MakeDirs(const fs::path& p) {
    if (real_) {
      fs::create_directories(p);
    } else {
      memory_.AddDirectory(p);
    }
  }
  // Deletes a file or an empty directory (nothing when it is missing).
  void DeleteEntry(const fs::path& p) {
    std::error_code ec;
    if (real_) {
      fs::remove(p, ec);
    } else if (memory_.Unlink(p) == EISDIR) {
      memory_.RemoveDirectory(p);
    }
  }
  // Deletes a directory with everything below it, or a file.
  void DeleteTree(const fs::path& p) {
    std::error_code ec;
    if (real_) {
      fs::remove_all(p, ec);
    } else {
      memory_.RemoveTree(p);
    }
  }
  void MoveEntry(const fs::path& from, const fs::path& to) {
    if (real_) {
      fs::rename(from, to);
    } else {
      ASSERT_EQ(memory_.Rename(from, to, false), 0) << from << " -> " << to;
    }
  }
  // The names of a directory's entries, sorted.
  std::vector<std::string> NamesIn(const fs::path& dir) const {
    if (!real_) return memory_.Names(dir);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Permission bits (07777).
  uint32_t ModeOf(const fs::path& p) const {
    struct stat st;
    if (!real_) return memory_.Permissions(p);
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  void SetModeOf(const fs::path& p, uint32_t mode) {
    if (real_) {
      ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
    } else {
      memory_.SetPermissions(p, mode);
    }
  }
  int64_t ModifiedSecondsOf(const fs::path& p) const {
    struct stat st;
    if (!real_) return memory_.ModifiedSeconds(p);
    return stat(p.c_str(), &st) == 0 ? st.st_mtime : 0;
  }

  MemoryFileSystem& Fs() { return memory_; }  // the in-memory file system (in memory only)

 private:
  bool real_ = false;
  MemoryFileSystem memory_;
};

// The fixture on real temporary directories, for the tests of it that need them.
template <class Fixture>
class OnRealFiles : public Fixture {
 protected:
  OnRealFiles() { this->UseRealFiles(); }
};

}  // namespace quibtest
