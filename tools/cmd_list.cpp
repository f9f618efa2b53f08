// quib list ARCHIVE
#include <cstdio>

#include "archive/archive.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib list ARCHIVE\n"
    "Lists every member of ARCHIVE, one line each: name, method, packed and original size,\n"
    "date and time, snippet key, target topic file and subject; then the archive's title and\n"
    "member count as its trailer records them.\n";

}  // namespace

int RunList(int argc, char** argv) {
  ParsedArgs args;
  if (int code = StartCommand("list", kHelp, argc, argv, {}, args); code >= 0) return code;
  if (args.positional.size() != 1) return UsageError("list", "expects one ARCHIVE");
  const std::string& file = args.positional[0];
  archive::DirList list;
  if (int code = LoadArchive(file, list)) return code;

  std::printf("%-12s %-5s %10s %10s %-19s %-8s %-12s %s\n", "Name", "Meth", "Packed", "Original",
              "Date       Time", "Key", "Topic", "Subject");
  for (const archive::DirEntry* e = list.head; e != nullptr; e = e->next) {
    const archive::MemberHeader& h = e->header;
    std::printf("%-12s %-5s %10u %10u %s %08X %-12s %s\n", ToTerminal(h.Name()).c_str(),
                ToTerminal(h.Method()).c_str(), h.PackedSize(), h.OriginalSize(),
                FormatDateTime(h.Date(), h.Time()).c_str(), h.SnippetKey(),
                ToTerminal(h.Topic()).c_str(), ToTerminal(h.Subject()).c_str());
  }
  archive::Trailer trailer;
  archive::ReadTrailer(trailer);
  const uint16_t status = archive::ArchiveStatus();
  std::printf("Title: %s\nMembers: %u\n", ToTerminal(trailer.Title()).c_str(),
              static_cast<unsigned>(trailer.MemberCount()));
  archive::CloseArchive();
  if (status != 0) return FileError(file, "trailer: " + archive::StatusMessage(status));
  return kExitOk;
}

}  // namespace tools
