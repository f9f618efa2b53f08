// Archive handles on different threads read at the same time without seeing each other's
// state, and the default archive of the procedural calls stays the main thread's.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "archive/handle.h"
#include "archive_fixture.h"

namespace archivetest {
namespace {

using ThreadsTest = ArchiveTest;

// The unpacked texts of every member, read through a handle of its own.
std::vector<Bytes> ReadAll(const std::string& name) {
  archive::Archive a;
  std::vector<Bytes> texts;
  if (a.OpenForReading(name) != 0) return {"<open " + std::to_string(a.LastStatus()) + ">"};
  archive::DirList list;
  archive::NameList all;
  (void)a.ReadDirectory(list, all);  // what it read is what is compared
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    Bytes text;
    a.SetOutputSink([&text](const uint8_t* b, uint16_t n) {
      text.append(reinterpret_cast<const char*>(b), n);
    });
    if (a.ExtractMember(*e) != 0) text = "<status " + std::to_string(a.LastStatus()) + ">";
    texts.push_back(text);
  }
  return texts;
}

TEST_F(ThreadsTest, HandlesOnTwoThreadsReadTheirOwnArchives) {
  std::vector<RawMember> first, second;
  std::vector<Bytes> firstTexts, secondTexts;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "00" + std::to_string(10 + i) + ".PAS";
    firstTexts.push_back(TextBytes(3000 + 97 * i, i));
    secondTexts.push_back(NoiseBytes(2500 + 31 * i, 7 + i));
    first.push_back(Member(name, firstTexts.back(), true));
    second.push_back(Member(name, secondTexts.back(), true));
  }
  Put("FIRST.QIB", ArchiveBytes(first));
  Put("Second.qib", ArchiveBytes(second));  // found case-blind: the name tables are shared
  // The default archive of this thread is open all along, on a third file.
  Put("THIRD.QIB", ArchiveBytes({Member("0001.PAS", "third")}));
  ASSERT_EQ(archive::OpenArchiveForReading("THIRD.QIB"), 0);

  std::atomic<int> wrong{0};
  auto reader = [&wrong](const std::string& name, const std::vector<Bytes>& expected) {
    for (int round = 0; round < 40; ++round) {
      if (ReadAll(name) != expected) ++wrong;
    }
  };
  std::thread a(reader, "FIRST.QIB", firstTexts);
  std::thread b(reader, "SECOND.QIB", secondTexts);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(archive::ArchiveIsOpen());
  EXPECT_EQ(archive::ArchiveName(), "THIRD.QIB");
  EXPECT_EQ(archive::ArchiveStatus(), 0);
}

// Two archives rewritten on two threads at once, each adding its own files: each ends with its
// members and with the status of its own last add.
TEST_F(ThreadsTest, ArchivesOnTwoThreadsRewriteAtTheSameTime) {
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i)
    names.push_back("00" + std::to_string(10 + i) + ".PAS");
  for (const char* dir : {"A", "B"}) {
    Put(std::string(dir) + "/T.QIB", ArchiveBytes({Member("0001.PAS", "old")}));
    for (size_t i = 0; i < names.size(); ++i)
      Put(std::string(dir) + "/" + names[i], TextBytes(2000 + 53 * i, static_cast<int>(i)));
  }
  auto adder = [&names](const std::string& dir, archive::Status& last) {
    for (const std::string& name : names) {
      archive::Archive a;
      a.SetStoreNamesWithoutDirectory(true);
      if (a.Open(dir + "\\T.QIB") != 0) break;
      if ((last = a.AddFileByName(dir + "\\" + name)) != 0) break;
    }
  };
  archive::Status first(1), second(1);
  std::thread a(adder, "A", std::ref(first));
  std::thread b(adder, "B", std::ref(second));
  a.join();
  b.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  std::vector<std::string> expected = {"0001.PAS"};
  expected.insert(expected.end(), names.begin(), names.end());
  for (const char* dir : {"A", "B"}) {
    EXPECT_EQ(MemberNames(std::string(dir) + "\\T.QIB"), expected) << dir;
  }
}

}  // namespace
}  // namespace archivetest
