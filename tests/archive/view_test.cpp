// An archive works in the file view it is given: every name it looks up and every file it opens
// by name goes through that view, and other archives (the default one among them) keep theirs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/handle.h"
#include "archive_fixture.h"
#include "platform/file_view.h"

namespace archivetest {
namespace {

// The process view, counting the operations asked of it, with a rename over the archive that
// can be made to fail.
class CountingView : public platform::DosView {
 public:
  uint16_t Open(platform::File& file, std::string_view path, platform::OpenMode mode,
                platform::Links links) override {
    ++asked["Open"];
    return DosView::Open(file, path, mode, links);
  }
  uint16_t CreateNew(platform::File& file, std::string_view path) override {
    ++asked["CreateNew"];
    return DosView::CreateNew(file, path);
  }
  uint16_t ReplaceFile(std::string_view from, std::string_view to) override {
    ++asked["ReplaceFile"];
    return replaceFails != 0 ? replaceFails : DosView::ReplaceFile(from, to);
  }
  uint16_t FindFirst(platform::DirSearch& search, std::string_view pattern, uint8_t attrMask,
                     platform::FoundEntry& out) override {
    ++asked["FindFirst"];
    return DosView::FindFirst(search, pattern, attrMask, out);
  }
  uint16_t DeleteFile(std::string_view path) override {
    ++asked["DeleteFile"];
    return DosView::DeleteFile(path);
  }

  std::map<std::string, int> asked;
  uint16_t replaceFails = 0;
};

class ViewTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    Put("T.QIB", ArchiveBytes({Member("0001.PAS", "one")}));
    Put("0002.PAS", "two");
  }
};

TEST_F(ViewTest, ARewriteOpensAndReplacesThroughTheArchivesView) {
  CountingView view;
  archive::Archive a(view);
  ASSERT_EQ(a.Open("T.QIB"), 0);
  ASSERT_EQ(a.AddFileByName("0002.PAS"), 0);
  EXPECT_GE(view.asked["Open"], 2);       // the archive, and the file added
  EXPECT_EQ(view.asked["FindFirst"], 1);  // the directory of the file added
  EXPECT_EQ(view.asked["CreateNew"], 1);
  EXPECT_EQ(view.asked["ReplaceFile"], 1);
  EXPECT_EQ(MemberNames("T.QIB"), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
}

TEST_F(ViewTest, OtherArchivesKeepTheirOwnView) {
  CountingView view;
  archive::Archive a(view);
  ASSERT_EQ(a.Open("T.QIB"), 0);
  view.asked.clear();
  Put("U.QIB", ArchiveBytes({Member("0001.PAS", "one")}));
  ASSERT_EQ(archive::OpenArchive("U.QIB"), 0);
  ASSERT_EQ(archive::AddFileByName("0002.PAS"), 0);
  EXPECT_TRUE(view.asked.empty());
  EXPECT_EQ(archive::ArchiveStatus(), 0);
  EXPECT_EQ(a.LastStatus(), 0);
}

TEST_F(ViewTest, AFailedReplaceLeavesTheArchiveAndNoNewFile) {
  const Bytes before = Get("T.QIB");
  // A read-only archive: its new file takes the read-only bits before the rename, and must be
  // made deletable again, through the view, when the rename fails.
  SetModeOf(Host("T.QIB"), 0444);
  CountingView view;
  view.replaceFails = platform::kErrDiskFull;
  archive::Archive a(view);
  ASSERT_EQ(a.OpenForReading("T.QIB"), 0);
  EXPECT_EQ(a.AddFileByName("0002.PAS"), support::Status::kDiskFull);
  EXPECT_EQ(a.LastStatus(), support::Status::kDiskFull);
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(Get("T.QIB") == before);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"0002.PAS", "T.QIB"}));
  EXPECT_GE(view.asked["Open"], 3);  // the archive, the file added and the new file
  EXPECT_EQ(view.asked["DeleteFile"], 1);
  SetModeOf(Host("T.QIB"), 0644);
}

}  // namespace
}  // namespace archivetest
