// Test fixture for the archive library: C: on the in-memory file system (or a fresh temporary
// directory, for the tests that need real files), which is also the current directory; the
// byte-by-byte helpers are in tests/common/archive_bytes.h.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/dosfs.h"
#include "tests/common/archive_bytes.h"
#include "tests/common/test_drives.h"

namespace archivetest {

// A sandbox drive C:, with the library's state reset around each test.
class ArchiveTest : public quibtest::TestDrives {
 protected:
  void SetUp() override {
    TestDrives::SetUp();
    ResetLibrary();
  }

  void TearDown() override {
    ResetLibrary();
    TestDrives::TearDown();
  }

  static void ResetLibrary() {
    archive::CloseArchive();
    archive::ClearHooks();
    archive::ClearRewriteTrailer();
    archive::SetStoreNamesWithoutDirectory(false);
    archive::SetArchiveStatus(support::Status::kOk);
  }

  fs::path Host(const std::string& name) const { return C() / name; }
  void Put(const std::string& name, const Bytes& bytes) { Touch(Host(name), bytes); }
  Bytes Get(const std::string& name) const { return Slurp(Host(name)); }

  // Names of the host directory's entries, sorted.
  std::vector<std::string> Listing() const { return NamesIn(C()); }

  // The member names of an archive in archive order ("" and the status on failure).
  std::vector<std::string> MemberNames(const std::string& archiveName) {
    std::vector<std::string> names;
    if (archive::OpenArchive(archiveName) != 0)
      return {"<open " + std::to_string(archive::ArchiveStatus()) + ">"};
    archive::DirList list;
    archive::NameList all;
    archive::ReadDirectory(list, all);
    for (auto* e = list.head; e != nullptr; e = e->next)
      names.emplace_back(e->header.Name());
    if (archive::ArchiveStatus() != 0 && archive::ArchiveStatus() != support::Status::kNoMembers) {
      names.push_back("<status " + std::to_string(archive::ArchiveStatus()) + ">");
    }
    archive::CloseArchive();
    return names;
  }

  // The unpacked bytes of one member (status in `status`).
  Bytes Extract(const archive::DirEntry& e, uint16_t& status) {
    Bytes out;
    archive::SetOutputSink(
        [&out](const uint8_t* b, uint16_t n) { out.append(reinterpret_cast<const char*>(b), n); });
    status = archive::ExtractMember(e);
    return out;
  }
};

}  // namespace archivetest
