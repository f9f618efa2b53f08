// Test fixture of the installer tests: drive C: is a fresh temporary directory (or, for the
// fixtures that ask for it, the in-memory file system) and the process runs in C:\.
// Everything is removed and the previous drive map restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/dosfs.h"
#include "tests/common/archive_bytes.h"
#include "tests/common/test_drives.h"

namespace installer_test {

namespace fs = std::filesystem;

// The shared sandbox drive C:, with the installer tests' file helpers.
class TempDrive : public quibtest::TestDrives {
 protected:
  TempDrive() { UseRealFiles(); }

  fs::path Root() const { return C(); }

  void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    Touch(p, std::string(bytes.begin(), bytes.end()));
  }
  void WriteText(const fs::path& p, const std::string& text) { Touch(p, text); }
  std::vector<uint8_t> ReadBytes(const fs::path& p) const {
    const std::string bytes = Slurp(p);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  // Changes the trailer of an archive on the host.
  void ChangeTrailer(const fs::path& p, const std::function<void(archive::Trailer&)>& change) {
    std::string bytes = Slurp(p);
    archivetest::PatchTrailer(bytes, change);
    Touch(p, bytes);
  }

  // Every file of a directory by name, with its bytes.
  std::map<std::string, std::vector<uint8_t>> Files(const fs::path& dir) const {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const std::string& name : NamesIn(dir))
      out[name] = ReadBytes(dir / name);
    return out;
  }
};

}  // namespace installer_test
