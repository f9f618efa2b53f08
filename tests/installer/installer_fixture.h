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
#include "tests/common/dos_drives.h"

namespace installer_test {

namespace fs = std::filesystem;

// The shared sandbox drive C:, with the installer tests' file helpers.
class TempDrive : public quibtest::DosDrives {
 protected:
  fs::path Root() const { return C(); }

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
};

}  // namespace installer_test
