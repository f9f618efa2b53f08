// The scan that list, test and extract make of an archive asks every question of the file it
// opened, never of its name: a rewrite that renames a new file over the name meanwhile changes
// nothing of what the scan reports.
#include "tools/tool_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/archive_bytes.h"
#include "tests/common/dos_drives.h"
#include "tests/common/passthrough_fs.h"

namespace {

using archivetest::ArchiveBytes;
using archivetest::Member;
namespace fs = std::filesystem;

// The real file system, where a rewrite lands the moment the reader has opened the archive:
// the first read-only open of `archive` renames `next` over it.
class RewriteAfterOpen : public quibtest::PassThroughFileSystem {
 public:
  std::string archive, next;
  int Open(const std::string& p, const platform::HostOpen& how,
           std::unique_ptr<platform::HostFile>& f) override {
    const int err = inner.Open(p, how, f);
    if (err == 0 && p == archive && !how.write && !next.empty()) {
      inner.Rename(next, archive, false);
      next.clear();
    }
    return err;
  }
};

using Scan = quibtest::DosDrives;

TEST_F(Scan, AnArchiveRewrittenRightAfterItsOpeningReadsAsTheFileOpened) {
  archivetest::WriteHostFile(C() / "T.QIB",
                             ArchiveBytes({Member("A.PAS", "one"), Member("B.PAS", "two")}));
  // What the rewrite puts in its place: a member more, so a larger file.
  archivetest::WriteHostFile(C() / "T.)2(",
                             ArchiveBytes({Member("A.PAS", "one"), Member("B.PAS", "two"),
                                           Member("C.PAS", std::string(500, 'c'))}));
  RewriteAfterOpen seam;
  seam.archive = fs::canonical(C()).string() + "/T.QIB";
  seam.next = fs::canonical(C()).string() + "/T.)2(";
  const std::string map = "C=" + C().string() + ";D=" + D().string();
  platform::UseHostFileSystem(&seam, map);
  archive::DirList list;
  tools::ArchiveScan scan;
  const tools::Ending ended = tools::ScanArchive("T.QIB", list, scan);
  const std::vector<std::string> problems = tools::ScanProblems(list, scan);
  archive::CloseArchive();
  platform::UseHostFileSystem(nullptr, map);
  ASSERT_FALSE(ended);  // the command goes on
  EXPECT_TRUE(seam.next.empty()) << "the rewrite never landed";
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_EQ(
      scan.fileSize,
      static_cast<int64_t>(ArchiveBytes({Member("A.PAS", "one"), Member("B.PAS", "two")}).size()));
}

}  // namespace
