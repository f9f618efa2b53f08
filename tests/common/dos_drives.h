// Test fixture: a sandbox of real temporary directories mapped as DOS drives.
//
// C: is <temp>/c and D: is <temp>/d; the process starts in C:\.  Everything is removed and
// the original host directory and drive map are restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dosfs.h"

namespace quibtest {

namespace fs = std::filesystem;

class DosDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quib-dosfs-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = fs::canonical(tmpl);
    fs::create_directories(base_ / "c");
    fs::create_directories(base_ / "d");
    old_cwd_ = fs::current_path();
    const char* old = std::getenv("QUIB_DRIVES");
    had_drives_ = old != nullptr;
    if (had_drives_) old_drives_ = old;
    MapDrives("C=" + C().string() + ";D=" + D().string());
    ASSERT_EQ(chdir(C().c_str()), 0);
    platform::ResetDosView();
  }

  void TearDown() override {
    for (const auto& [name, value] : kept_env_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    kept_env_.clear();
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    // Read-only files and directories must be writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(base_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(base_, ec);
    if (had_drives_) {
      setenv("QUIB_DRIVES", old_drives_.c_str(), 1);
    } else {
      unsetenv("QUIB_DRIVES");
    }
    platform::ResetDosView();
  }

  void MapDrives(const std::string& map) { setenv("QUIB_DRIVES", map.c_str(), 1); }

  // Environment variables the test changes: their values are put back afterwards.
  void KeepEnv(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* v = std::getenv(name);
      kept_env_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
  }

  fs::path C() const { return base_ / "c"; }
  fs::path D() const { return base_ / "d"; }
  const fs::path& Base() const { return base_; }

  // Creates a host file (and its parent directories) with the given contents.
  static void Touch(const fs::path& p, const std::string& contents = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
  }

  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path base_;
  fs::path old_cwd_;
  bool had_drives_ = false;
  std::string old_drives_;
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_env_;
};

}  // namespace quibtest
