// quib test ARCHIVE
#include <cstdio>

#include "archive/archive.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib test ARCHIVE\n"
    "Unpacks every member of ARCHIVE and checks it against its CRC; prints one line\n"
    "per member, \"NAME: Ok\" or \"NAME: \" and what is wrong.  Exit status 0 only when\n"
    "every member is sound.\n";

}  // namespace

int RunTest(int argc, char** argv) {
  ParsedArgs args;
  if (int code = StartCommand("test", kHelp, argc, argv, {}, args); code >= 0) return code;
  if (args.positional.size() != 1) return UsageError("test", "expects one ARCHIVE");
  const std::string& file = args.positional[0];
  archive::DirList list;
  // A damaged header ends the directory read: the members before it are still tested.
  std::string dos;
  if (int code = ResolveDosPath(file, dos)) return code;
  if (uint16_t status = OpenForReading(dos)) return StatusError(file, status);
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
  archive::CloseArchive();
  std::fflush(stdout);
  if (walkStatus != 0) return StatusError(file, walkStatus);
  if (bad > 0) {
    return FileError(
        file, std::to_string(bad) + " of " + std::to_string(list.count) + " members damaged");
  }
  return kExitOk;
}

}  // namespace tools
