// quib test ARCHIVE...
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "codec/codec.h"
#include "platform/dosfs.h"
#include "tools/commands.h"
#include "tools/in_turn.h"
#include "tools/tool.h"
#include "tools/tool_scan.h"

namespace tools {

namespace {

// Checks archives by unpacking each member into a sink that discards the bytes, keeping only the
// resulting status. TestArchive prints a line per member, then hands the damaged count, together
// with the problems found by the scan, to ReportScan, whose exit code it returns. RunTest combines
// those codes and counts over the archives, and adds a summary line when there are several.
constexpr size_t kScreenWidth = 80;

constexpr const char* kHelp =
    "Usage: quib test ARCHIVE...\n"
    "Unpacks every member of ARCHIVE and checks it against its CRC; prints one line\n"
    "per member, \"NAME: Ok\" or \"NAME: \" and what is wrong.  Also reports bytes\n"
    "before the first member (an edition block is checked and not counted) and a\n"
    "trailer that is missing or counts the members wrongly.  Exit status 0 only when\n"
    "the archive and every member are sound.  ARCHIVE '-' is standard input.  With\n"
    "several ARCHIVEs each listing follows its name, then one summary; the exit\n"
    "status is the worst of them.\n";

}  // namespace

namespace {

// Unpacks the members of the current archive on every core, each thread with a decoder of its
// own, and hands each member's status to `report` in list order, as soon as it and every
// member before it are done.
template <typename Report>
void UnpackInTurn(const archive::DirList& list, Report report) {
  std::vector<const archive::DirEntry*> entries;
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next)
    entries.push_back(e);
  platform::File& file = archive::CurrentArchiveFile();
  std::vector<archive::Status> statuses(entries.size());
  auto makeWork = [&] {
    return [&, decoder = std::make_shared<codec::Decompressor>()](size_t i) {
      const archive::OutputSink discard = [](const uint8_t*, uint16_t) {};
      statuses[i] = archive::UnpackMember(*decoder, file, entries[i]->header,
                                          entries[i]->dataPosition, discard);
    };
  };
  RunInTurn(entries.size(), makeWork, [&](size_t i) { report(*entries[i], statuses[i]); });
}

// Tests one archive; `members` receives the number of members found.  Returns its exit code.
ExitCode TestArchive(const std::string& file, uint32_t& members, bool& read) {
  archive::DirList list;
  // A damaged header ends the directory read: the members before it are still tested.
  ArchiveScan scan;
  members = 0;
  read = false;
  if (Ending end = ScanArchive(file, list, scan)) return *end;
  read = true;

  int bad = 0;
  UnpackInTurn(list, [&bad](const archive::DirEntry& e, archive::Status status) {
    // A stored name may be 68 characters long: cut so that the line fits the screen.
    const std::string text = StatusText(status);
    const size_t room = kScreenWidth > text.size() + 2 ? kScreenWidth - text.size() - 2 : 0;
    std::printf("%s: %s\n", ToTerminal(CutToWidth(e.header.Name(), room)).c_str(), text.c_str());
    if (status != 0) ++bad;
  });
  archive::SetArchiveStatus(support::Status::kOk);
  archive::CloseArchive();
  if (scan.edition.state == installer::BlockState::Sound) {
    std::printf("Edition block %s: Ok\n", scan.edition.edition.tag.c_str());
  }
  FlushOutput();
  members = list.count;

  // Everything that keeps the archive from being sound, one line each.
  std::vector<std::string> problems = ScanProblems(list, scan);
  if (bad > 0) {
    problems.push_back(std::to_string(bad) + " of " + CountOf(list.count, "member") + " damaged");
  }
  return ReportScan(file, list, scan, problems);
}

}  // namespace

ExitCode CmdTest(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("test", kHelp, argc, argv, {}, args)) return *end;
  if (args.positional.empty()) return UsageError("test", "expects an ARCHIVE");
  const bool several = args.positional.size() > 1;
  ExitCode worst = kExitOk;
  uint64_t total = 0, unsound = 0, tested = 0;
  for (size_t i = 0; i < args.positional.size(); ++i) {
    // Each archive's drive letter, when it needs one, is given back for the next.
    platform::PrivateDriveScope scope;
    const std::string& file = args.positional[i];
    if (several) std::printf("%s%s:\n", i > 0 ? "\n" : "", file.c_str());
    uint32_t members = 0;
    bool read = false;
    const ExitCode code = TestArchive(file, members, read);
    worst = std::max(worst, code);
    unsound += read && code != kExitOk;
    tested += read;
    total += members;
  }
  if (several) {
    const uint64_t archives = tested;
    const std::string verdict = unsound == 0
                                    ? "all sound"
                                    : std::to_string(unsound) + " of " + std::to_string(archives) +
                                          (unsound == 1 ? " is" : " are") + " not sound";
    std::printf("\n%s, %s: %s%s\n", CountOf(archives, "archive").c_str(),
                CountOf(total, "member").c_str(), verdict.c_str(),
                UnreadNote(args.positional.size() - tested).c_str());
  }
  return worst;
}

}  // namespace tools
