// The collection as readers outside the installer see it: which files are topic files, their
// titles and snippet headers, the snippets' bytes, no file kept open, and readers on several
// threads at once.
#include "catalog/collection.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/archive_bytes.h"
#include "tests/common/dos_drives.h"

namespace {

using archivetest::ArchiveBytes;
using archivetest::Bytes;
using archivetest::Member;
using archivetest::RawMember;
using archivetest::TextBytes;
using archivetest::WriteHostFile;
namespace fs = std::filesystem;

// Each test writes its own archives into Dir() and then looks at them through Collection, for
// finding topic files, and TopicReader, for their contents. The helpers use EXPECT rather than
// ASSERT because a gtest ASSERT returns from the function without a value, so it only fits
// functions returning void.
class CollectionTest : public quibtest::DosDrives {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because Dir() is built on the path C() gives.
    DosDrives::SetUp();
    fs::create_directories(Dir());
  }

  fs::path Dir() const { return C() / "quib"; }

  // Subject and keywords are derived from the name, so a test can tell whose header it got:
  // 0002.PAS must carry "Subject of 0002.PAS". The key is the caller's choice, as the tests look
  // snippets up by it.
  static RawMember Snippet(const std::string& name, Bytes text, uint32_t key) {
    RawMember m = Member(name, std::move(text), true);
    m.key = key;
    m.subject = "Subject of " + name;
    m.author = "Author \x8E";  // code page 437 bytes stay as stored
    m.keywords = "WORDS," + name;
    m.date = 0x2F1F;
    m.time = 0x6000;
    return m;
  }

  void Write(const std::string& name, const std::vector<RawMember>& members,
             const std::string& title = "TITLE") const {
    WriteHostFile(Dir() / name, ArchiveBytes(members, title));
  }

  // Keeps the order of ListTopicFiles and marks a known file with a trailing "+", so a single
  // vector comparison checks selection, order and the known flag.
  std::vector<std::string> TopicNames() const {
    catalog::Collection c;
    EXPECT_EQ(c.Open(Dir().string()), 0);
    std::vector<catalog::TopicFile> files;
    EXPECT_EQ(c.ListTopicFiles(files), 0);
    std::vector<std::string> names;
    for (const auto& f : files)
      names.push_back(f.name + (f.known ? "+" : ""));
    return names;
  }

  // The topic file of that name in the collection (case-blind).
  catalog::TopicFile TopicFileNamed(const std::string& name) const {
    // The Collection ends with this function, so tests that go on with the returned TopicFile also
    // show that a reader can use it without the Collection that found it.
    catalog::Collection c;
    EXPECT_EQ(c.Open(Dir().string()), 0);
    catalog::TopicFile file;
    EXPECT_EQ(c.FindTopicFile(name, file), 0) << name;
    return file;
  }

  // How many of this process's descriptors lead to a file of the collection directory.
  int OpenFilesInCollection() const {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return 0;
    // The links in /proc/self/fd give resolved paths, hence canonical(). The closing slash keeps a
    // sibling whose name merely begins like the directory's from being counted.
    const std::string prefix = fs::canonical(Dir()).string() + "/";
    while (dirent* e = readdir(d)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      // readlink writes no terminating NUL, so the string is cut to n bytes; it returns -1 for "."
      // and "..", which are no links. rfind with position 0 looks only at the start, which makes
      // it a prefix test.
      if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(prefix, 0) == 0) ++count;
    }
    closedir(d);
    return count;
  }
};

// Nine entries are made and five are listed. The order is by byte value, so "extra.qib" follows
// all the upper-case names. Only DOS.QIB is marked as known: extra.qib is built the same way, so
// being a sound archive does not make a file known.
TEST_F(CollectionTest, TopicFilesAreQibFilesAndOtherArchives) {
  Write("DOS.QIB", {Snippet("0001.PAS", "begin end.", 1)});
  Write("extra.qib", {Snippet("0001.PAS", "x", 2)});
  Write("NOTES", {Snippet("0001.PAS", "y", 3)});  // an archive by content
  // An archive without members: nothing but a zero byte and the trailer. It has no .QIB extension,
  // so its content must be what gets it listed.
  WriteHostFile(Dir() / "EMPTY.LZH", Bytes(1, '\0') + archivetest::TrailerBytes("E", 0));
  WriteHostFile(Dir() / "BROKEN.QIB", "not an archive");  // a topic file, damaged
  WriteHostFile(Dir() / "READER.INI", "C:\\QUIB\r\n");
  // The content is a valid archive here and in the hidden file below, yet both must stay out of
  // the list: for these names content does not count.
  WriteHostFile(Dir() / "DOS.)1(", ArchiveBytes({Snippet("0001.PAS", "old", 1)}));
  WriteHostFile(Dir() / ".hidden.qib", ArchiveBytes({Snippet("0001.PAS", "h", 1)}));
  fs::create_directories(Dir() / "SUB.QIB");
  EXPECT_EQ(TopicNames(), (std::vector<std::string>{"BROKEN.QIB", "DOS.QIB+", "EMPTY.LZH", "NOTES",
                                                    "extra.qib"}));
}

TEST_F(CollectionTest, ReadTopicGivesTitleAndHeaderFields) {
  Write("CRT.QIB",
        {Snippet("0001.PAS", TextBytes(900, 1), 0x11223344),
         Snippet("0002.PAS", "uses Crt;\r\n", 0x55667788)},
        "CRT ROUTINES");
  // The lower-case name must find CRT.QIB.
  const catalog::TopicFile file = TopicFileNamed("crt.qib");
  EXPECT_TRUE(file.known);
  catalog::TopicReader reader;
  catalog::Topic topic;
  ASSERT_EQ(reader.ReadTopic(file, topic), 0);
  EXPECT_EQ(topic.title, "CRT ROUTINES");
  EXPECT_EQ(topic.identity, file.identity);
  ASSERT_EQ(topic.snippets.size(), 2u);
  // The second snippet is the one checked, as its header can only be right if the reader got past
  // the 900-byte text of the first.
  const catalog::Snippet& s = topic.snippets[1];
  EXPECT_EQ(s.key, 0x55667788u);
  EXPECT_EQ(s.name, "0002.PAS");
  EXPECT_EQ(s.subject, "Subject of 0002.PAS");
  EXPECT_EQ(s.author, "Author \x8E");
  EXPECT_EQ(s.keywords, "WORDS,0002.PAS");
  EXPECT_EQ(s.date, 0x2F1F);
  EXPECT_EQ(s.time, 0x6000);
  // "uses Crt;" is 9 bytes and the line end 2 more. Ordinals count from 0, so the second snippet
  // has 1.
  EXPECT_EQ(s.size, 11u);
  EXPECT_EQ(s.ordinal, 1u);
  EXPECT_EQ(OpenFilesInCollection(), 0);
}

TEST_F(CollectionTest, TextsComeBackAsStoredAndNothingStaysOpen) {
  // The literal is split after \x81 because b and e are hex digits and would be taken into the
  // escape. The 0x1A at the end must come back too, not end the text.
  const Bytes text =
      "{ \xB0\xB1\xB2 box \xC9\xCD\xBB }\r\nwriteln('\x81"
      "ber');\r\n\x1A";
  Write("MISC.QIB", {Snippet("0001.PAS", text, 9), Snippet("0002.PAS", TextBytes(5000, 2), 10)});
  const catalog::TopicFile file = TopicFileNamed("MISC.QIB");
  catalog::TopicReader reader;
  catalog::Topic topic;
  std::vector<Bytes> seen;
  ASSERT_EQ(reader.ReadTopicTexts(file, topic,
                                  [&](const catalog::Snippet&, std::string_view t, uint16_t st) {
                                    EXPECT_EQ(st, 0);
                                    // The view is copied, so the comparison below does not depend
                                    // on it staying valid after the callback.
                                    seen.emplace_back(t);
                                  }),
            0);
  EXPECT_EQ(seen, (std::vector<Bytes>{text, TextBytes(5000, 2)}));
  std::string one;
  EXPECT_EQ(reader.ReadText(topic, topic.snippets[0], one), 0);
  EXPECT_EQ(one, text);
  // Key 10 belongs to the second snippet; key 11, asked for next, is in no member and gives status
  // 2.
  EXPECT_EQ(reader.ReadText(file, 10, "", one), 0);
  EXPECT_EQ(one, TextBytes(5000, 2));
  EXPECT_EQ(reader.ReadText(file, 11, "", one), 2);
  EXPECT_EQ(OpenFilesInCollection(), 0);
}

TEST_F(CollectionTest, AReplacedFileIsReadAgainByKey) {
  Write("MISC.QIB", {Snippet("0001.PAS", "one", 1), Snippet("0002.PAS", "two", 2)});
  const catalog::TopicFile file = TopicFileNamed("MISC.QIB");
  catalog::TopicReader reader;
  catalog::Topic topic;
  ASSERT_EQ(reader.ReadTopic(file, topic), 0);
  // A new file under the name (as a rewrite renames it in), the second snippet now first.
  WriteHostFile(Dir() / "MISC.NEW", ArchiveBytes({Snippet("0002.PAS", "two", 2)}));
  // The rename replaces the old file, while topic still describes it. Snippet 2 has moved from
  // second to first place and must be found all the same; snippet 1 is gone and gives 2, as does
  // any snippet once the file itself is removed.
  fs::rename(Dir() / "MISC.NEW", Dir() / "MISC.QIB");
  std::string text;
  EXPECT_EQ(reader.ReadText(topic, topic.snippets[1], text), 0);
  EXPECT_EQ(text, "two");
  EXPECT_EQ(reader.ReadText(topic, topic.snippets[0], text), 2);
  fs::remove(Dir() / "MISC.QIB");
  EXPECT_EQ(reader.ReadText(topic, topic.snippets[1], text), 2);
}

TEST_F(CollectionTest, ADamagedTopicKeepsTheSnippetsBeforeTheDamage) {
  Bytes bytes = ArchiveBytes({Snippet("0001.PAS", "one", 1), Snippet("0002.PAS", "two", 2)});
  // The name also occurs in the subject and keywords that Snippet() makes, so rfind takes the last
  // occurrence, and 187 bytes before it is the start of the second member. The distance depends on
  // the layout ArchiveBytes writes and on those strings.
  const size_t second = bytes.rfind("0002.PAS") - 187;
  bytes[second + 2] = 'x';  // its method magic
  WriteHostFile(Dir() / "MISC.QIB", bytes);
  WriteHostFile(Dir() / "FAQ.QIB", "no archive at all");
  catalog::Collection c;
  ASSERT_EQ(c.Open(Dir().string()), 0);
  std::vector<catalog::TopicFile> files;
  ASSERT_EQ(c.ListTopicFiles(files), 0);
  ASSERT_EQ(files.size(), 2u);
  catalog::TopicReader reader;
  catalog::Topic topic;
  EXPECT_EQ(reader.ReadTopic(files[1], topic), 9964);
  ASSERT_EQ(topic.snippets.size(), 1u);
  EXPECT_EQ(topic.snippets[0].name, "0001.PAS");
  // FAQ.QIB sorts before MISC.QIB, so it is files[0]. The same topic object is passed again: the
  // snippet left from the previous read must be cleared even though this read fails.
  EXPECT_EQ(reader.ReadTopic(files[0], topic), 9965);
  EXPECT_TRUE(topic.snippets.empty());
}

TEST_F(CollectionTest, ADirectoryBeyondTheDrivesIsReachedThroughAPrivateDrive) {
  const fs::path outside = Base() / "outside" / std::string(70, 'd');
  fs::create_directories(outside);
  WriteHostFile(outside / "DOS.QIB", ArchiveBytes({Snippet("0001.PAS", "far", 1)}));
  catalog::Collection c;
  ASSERT_EQ(c.Open(outside.string()), 0);
  // The drive letter may be any, so only the rest is compared: the directory must appear as the
  // root of a drive, which hides the 70-character name.
  EXPECT_EQ(c.DosDirectory().substr(1), ":\\");
  catalog::TopicFile file;
  ASSERT_EQ(c.FindTopicFile("DOS.QIB", file), 0);
  std::string text;
  catalog::TopicReader reader;
  EXPECT_EQ(reader.ReadText(file, 1, "0001.PAS", text), 0);
  EXPECT_EQ(text, "far");
  EXPECT_EQ(c.Open((Base() / "missing").string()), 3);
}

TEST_F(CollectionTest, ReadersOnSeveralThreadsReadTheirOwnTopics) {
  std::vector<std::string> names = {"ANSI.QIB", "CRT.QIB", "Math.Qib", "dos.qib"};  // listed so
  std::vector<std::vector<Bytes>> texts(names.size());
  for (size_t t = 0; t < names.size(); ++t) {
    std::vector<RawMember> members;
    for (int i = 0; i < 10; ++i) {
      // Sizes run from 1500 to 3450 bytes (i = 9, t = 3) and the seeds from 0 to 39 without
      // repeats. Names and keys are the same in all four files, so a text from the wrong topic
      // shows up only by its bytes.
      texts[t].push_back(TextBytes(1500 + 211 * i + 17 * t, static_cast<int>(t * 10 + i)));
      members.push_back(Snippet("00" + std::to_string(10 + i) + ".PAS", texts[t].back(), i + 1));
    }
    Write(names[t], members);
  }
  catalog::Collection c;
  ASSERT_EQ(c.Open(Dir().string()), 0);
  std::vector<catalog::TopicFile> files;
  ASSERT_EQ(c.ListTopicFiles(files), 0);
  ASSERT_EQ(files.size(), names.size());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < files.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The rest is shared by
    // reference: files and texts are only read, wrong is atomic, and each thread has its own
    // reader, topic and result.
    threads.emplace_back([&, t] {
      catalog::TopicReader reader;
      const std::vector<Bytes>& expected = texts[t];
      for (int round = 0; round < 25; ++round) {
        catalog::Topic topic;
        std::vector<Bytes> seen;
        reader.ReadTopicTexts(
            files[t], topic,
            [&](const catalog::Snippet&, std::string_view s, uint16_t) { seen.emplace_back(s); });
        if (seen != expected) ++wrong;
      }
    });
  }
  // All threads must have ended before the count is read and before the locals they refer to go
  // away.
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(OpenFilesInCollection(), 0);
}

// Printable and control bytes alike become one character each, which may take several bytes: the
// three box bytes give nine. Only the line controls shown in the first case pass unchanged, while
// 0x01, 0x1A and 0x7F turn into the code page's pictures.
TEST(ToUtf8, EveryByteIsOneCharacterAndLineControlsStay) {
  struct Case {
    std::string cp437, utf8;
  } cases[] = {
      {"begin\r\n\tend.\f", "begin\r\n\tend.\f"},
      {"\x81\x8E\xE1", "\xC3\xBC\xC3\x84\xC3\x9F"},              // u-umlaut, A-umlaut, sharp s
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // box corners
      {std::string("\x01\x1A\x7F", 3), "\xE2\x98\xBA\xE2\x86\x92\xE2\x8C\x82"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(catalog::ToUtf8(c.cp437), c.utf8) << c.cp437;
}

}  // namespace
