// Test fixture of the installer tests: drive C: is a fresh temporary directory and the
// process runs in C:\.  Everything is removed and the previous drive map restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosfs.h"

namespace installer_test {

namespace fs = std::filesystem;

class TempDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quib-inst-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = fs::canonical(tmpl);
    oldCwd_ = fs::current_path();
    const char* old = std::getenv("QUIB_DRIVES");
    hadDrives_ = old != nullptr;
    if (hadDrives_) oldDrives_ = old;
    setenv("QUIB_DRIVES", ("C=" + root_.string()).c_str(), 1);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    platform::ResetDosView();
  }

  void TearDown() override {
    std::error_code ec;
    fs::current_path(oldCwd_, ec);
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(root_, ec);
    if (hadDrives_) {
      setenv("QUIB_DRIVES", oldDrives_.c_str(), 1);
    } else {
      unsetenv("QUIB_DRIVES");
    }
    platform::ResetDosView();
  }

  const fs::path& Root() const { return root_; }

  static void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static void WriteText(const fs::path& p, const std::string& text) {
    WriteBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
  }
  static std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path root_;
  fs::path oldCwd_;
  bool hadDrives_ = false;
  std::string oldDrives_;
};

}  // namespace installer_test
