// quib test ARCHIVE
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib test ARCHIVE\n"
    "Unpacks every member of ARCHIVE and checks it against its CRC; prints one line\n"
    "per member, \"NAME: Ok\" or \"NAME: \" and what is wrong.  Also reports bytes\n"
    "before the first member and a trailer that is missing or counts the members\n"
    "wrongly.  Exit status 0 only when the archive and every member are sound.\n";

}  // namespace

int RunTest(int argc, char** argv) {
  ParsedArgs args;
  if (int code = StartCommand("test", kHelp, argc, argv, {}, args); code >= 0) return code;
  if (args.positional.size() != 1) return UsageError("test", "expects one ARCHIVE");
  const std::string& file = args.positional[0];
  archive::DirList list;
  // A damaged header ends the directory read: the members before it are still tested.
  std::string dos;
  if (int code = ResolveArchivePath(file, dos)) return code;
  if (uint16_t status = OpenForReading(dos)) return StatusError(file, status);
  const int64_t first = archive::FirstHeaderPosition();
  archive::NameList all;
  archive::ReadDirectory(list, all);
  uint16_t walkStatus = archive::ArchiveStatus();
  if (walkStatus == archive::kStatusNoMembers) walkStatus = 0;

  int bad = 0;
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    archive::SetArchiveStatus(0);
    archive::SetOutputSink([](const uint8_t*, uint16_t) {});
    const uint16_t status = archive::ExtractMember(*e);
    std::printf("%s: %s\n", ToTerminal(e->header.Name()).c_str(),
                archive::StatusMessage(status).c_str());
    if (status != 0) ++bad;
  }
  archive::SetArchiveStatus(0);
  archive::Trailer trailer;
  archive::ReadTrailer(trailer);
  const uint16_t trailerStatus = archive::ArchiveStatus();
  archive::CloseArchive();
  std::fflush(stdout);

  // Everything that keeps the archive from being sound, one line each.
  std::vector<std::string> problems;
  if (walkStatus != 0) problems.push_back(archive::StatusMessage(walkStatus));
  if (first > 0) {
    // Bytes the reader skips: a prefix, or a first member whose header is damaged.
    problems.push_back(CountOf(static_cast<uint64_t>(first), "byte") +
                       (first == 1 ? " stands" : " stand") + " before the first member");
  }
  if (trailerStatus != 0) {
    problems.push_back("trailer: " + archive::StatusMessage(trailerStatus));
  } else if (walkStatus == 0 && trailer.MemberCount() != static_cast<uint16_t>(list.count)) {
    problems.push_back("trailer records " + CountOf(trailer.MemberCount(), "member") + ", " +
                       std::to_string(list.count) + " found");
  }
  if (bad > 0) {
    problems.push_back(std::to_string(bad) + " of " + CountOf(list.count, "member") + " damaged");
  }
  for (const std::string& p : problems)
    FileError(file, p);
  return problems.empty() ? kExitOk : kExitArchiveError;
}

}  // namespace tools
