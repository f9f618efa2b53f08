// quib list, test and extract on archives with a damaged member header: every member before
// the damage is listed and written, then the damage is reported with exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "tests/common/archive_bytes.h"

namespace {

namespace fs = std::filesystem;
using archivetest::Bytes;
using e2e::ShellQuote;

using DamagedArchive = e2e::E2E;

// Three stored members A.PAS, B.PAS (its data ends in a zero byte, which reads as an end byte
// when B's packed size is one short) and C.PAS, each header 194 bytes long.
constexpr size_t kHeader = 194;
constexpr size_t kA = 0, kB = kA + kHeader + 300, kC = kB + kHeader + 200;
constexpr size_t kEnd = kC + kHeader + 100;
constexpr size_t kSize = kEnd + 1 + 129;

Bytes SoundArchive() {
  Bytes b(200, 'b');
  b.back() = '\0';
  return archivetest::ArchiveBytes({archivetest::Member("A.PAS", Bytes(300, 'a')),
                                    archivetest::Member("B.PAS", b),
                                    archivetest::Member("C.PAS", Bytes(100, 'c'))});
}

// Sets the packed size of the header at `at`; with `fix` its checksum agrees again.
void SetPackedSize(Bytes& file, size_t at, uint32_t size, bool fix) {
  archive::MemberHeader h;
  std::copy_n(file.begin() + at, kHeader - 2, h.bytes.begin());
  std::copy_n(file.begin() + at + kHeader - 2, 2, h.bytes.begin() + archive::hdr::kCrc);
  const uint8_t checksum = h.Checksum();
  h.SetPackedSize(size);
  h.SetChecksum(fix ? archive::HeaderChecksum(h) : checksum);
  std::copy_n(h.bytes.begin(), kHeader - 2, file.begin() + at);
}

std::string Listed(const std::vector<std::string>& names, const std::string& title = "T") {
  // Columns as wide as their values; the members have no topic and no subject.
  std::string out =
      names.empty() ? "Name Size Date       Subject\n" : "Name  Size Date       Subject\n";
  for (const std::string& n : names) {
    const char* size = n == "A.PAS" ? " 300" : n == "B.PAS" ? " 200" : " 100";
    out += n + " " + size + " 2003-08-31\n";
  }
  return out + "Title: " + title + "\nMembers: " + std::to_string(names.size()) + "\n";
}

std::vector<std::string> Written(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DamagedArchive, ListAndExtractGiveEveryMemberBeforeTheDamageThenReportIt) {
  const std::string at = "quib: t.qib: member header at byte ";
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::vector<std::string> listed;  // names list shows, and the count it gives
    std::string listErr;
    std::vector<std::string> written;  // files extract leaves
    std::string extractErr;            // what extract says besides listErr
    std::string title = "T";
  } cases[] = {
      {"sound", [](Bytes&) {}, {"A.PAS", "B.PAS", "C.PAS"}, "", {"A.PAS", "B.PAS", "C.PAS"}, ""},
      {"B's packed size 0xFFFFFFFF",
       [](Bytes& f) { SetPackedSize(f, kB, 0xFFFFFFFF, true); },
       {"A.PAS", "B.PAS"},
       at + std::to_string(kB + kHeader + 0xFFFFFFFFull) +
           ", after 2 members: beyond the end of the file (" + std::to_string(kSize) + " bytes)\n",
       {"A.PAS", "B.PAS"},  // a stored member's data is its original size
       ""},
      {"B's packed size 0xFFFFFFFF, checksum not fixed",
       [](Bytes& f) { SetPackedSize(f, kB, 0xFFFFFFFF, false); },
       {"A.PAS"},
       at + std::to_string(kB) + ", after 1 member: Bad archive file format\n",
       {"A.PAS"},
       ""},
      {"B's packed size one short: B's last byte reads as the end byte",
       [](Bytes& f) { SetPackedSize(f, kB, 199, true); },
       {"A.PAS", "B.PAS"},
       "quib: t.qib: " + std::to_string(kSize - (kC - 1) - 130) +
           " bytes stand between the end byte and the trailer\n"
           "quib: t.qib: trailer records 3 members, 2 found\n",
       {"A.PAS"},
       "quib: t.qib: B.PAS: Attempt to read beyond end of file\n"},
      {"B's packed size one long",
       [](Bytes& f) { SetPackedSize(f, kB, 201, true); },
       {"A.PAS", "B.PAS"},
       at + std::to_string(kC + 1) + ", after 2 members: Bad archive file format\n",
       {"A.PAS", "B.PAS"},
       ""},
      {"C's method magic",
       [](Bytes& f) { f[kC + 2] = 'x'; },
       {"A.PAS", "B.PAS"},
       at + std::to_string(kC) + ", after 2 members: Bad archive file format\n",
       {"A.PAS", "B.PAS"},
       ""},
      {"cut short inside C's header",
       [](Bytes& f) { f.resize(kC + 100); },
       {"A.PAS", "B.PAS"},
       at + std::to_string(kC) + ", after 2 members: Attempt to read beyond end of file\n" +
           "quib: t.qib: trailer: none at the end of the file\n",
       {"A.PAS", "B.PAS"},
       "",
       "UNTITLED"},
      {"A's checksum",
       [](Bytes& f) { f[kA + 1] ^= 1; },
       {},
       at + "0, after 0 members: Bad archive file format\n",
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = SoundArchive();
    c.damage(file);
    archivetest::WriteHostFile(Root() / "t.qib", file);
    const int failed = c.listErr.empty() ? 0 : 1;
    std::string out, err;
    EXPECT_EQ(Quib("list t.qib", out, err), failed);
    EXPECT_EQ(out, Listed(c.listed, c.title));
    EXPECT_EQ(err, c.listErr);

    const fs::path dir = Root() / "out";
    fs::remove_all(dir);
    fs::create_directory(dir);
    EXPECT_EQ(Quib("extract -d out t.qib", out, err), failed);
    EXPECT_EQ(Written(dir), c.written);
    EXPECT_EQ(err, c.extractErr + c.listErr);
    // test names the same damage after the members it could check.
    EXPECT_EQ(Quib("test t.qib", out, err), failed);
    EXPECT_EQ(err.substr(0, c.listErr.size()), c.listErr);
  }
}

TEST_F(DamagedArchive, ListReportsATrailerThatCountsWrongly) {
  Bytes file = SoundArchive();
  file[file.size() - 2] = 5;
  archivetest::WriteHostFile(Root() / "t.qib", file);
  std::string out, err;
  EXPECT_EQ(Quib("list t.qib", out, err), 1);
  EXPECT_EQ(out, Listed({"A.PAS", "B.PAS", "C.PAS"}));
  EXPECT_EQ(err, "quib: t.qib: trailer records 5 members, 3 found\n");
}

}  // namespace

TEST_F(DamagedArchive, CountsBeyondTheTrailersSixteenBitsAreTheMembersFound) {
  // 70,000 empty members; the trailer's field holds the count's low 16 bits, as the format
  // has it.
  constexpr uint32_t kMembers = 70000;
  Bytes file;
  for (uint32_t i = 0; i < kMembers; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05u.PAS", i);
    file += archivetest::MemberBytes(archivetest::Member(name, ""));
  }
  file += '\0';
  file += archivetest::TrailerBytes("MANY", static_cast<uint16_t>(kMembers));
  archivetest::WriteHostFile(Root() / "t.qib", file);
  const std::string note =
      "quib: t.qib: note: 70000 members, more than the 65535 that the trailer's count can "
      "record; it records 4464\n";
  std::string out, err;
  EXPECT_EQ(Quib("list t.qib", out, err), 0);
  EXPECT_NE(out.find("\nTitle: MANY\nMembers: 70000\n"), std::string::npos);
  EXPECT_EQ(err, note);
  EXPECT_EQ(Quib("test t.qib", out, err), 0);
  EXPECT_EQ(err, note);
}
