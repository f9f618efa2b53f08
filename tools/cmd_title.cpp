// quib title ARCHIVE [TITLE]
#include <cstdio>
#include <span>

#include "archive/archive.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib title ARCHIVE [TITLE]\n"
    "Shows the title of ARCHIVE, or sets it to TITLE (at most 65 characters).\n"
    "Setting it keeps the member count the trailer records (recounts it when there\n"
    "is none), and writes a new archive that replaces the old one when complete, as\n"
    "every change does.\n";

}  // namespace

// Shows and sets through one path: both load the archive and read its trailer, and only then does
// the number of operands decide whether to print the title or rewrite the file.
ExitCode CmdTitle(int argc, char** argv) {
  ParsedArgs args;
  // No option but help is declared, so a TITLE such as -new must come after "--" or it is refused
  // as unknown.
  if (Ending end = StartCommand("title", kHelp, argc, argv, {}, args)) return *end;
  if (args.positional.empty() || args.positional.size() > 2) {
    return UsageError("title", "expects an ARCHIVE and at most one TITLE");
  }
  std::string title;
  const bool setting = args.positional.size() == 2;
  if (setting) {
    if (!FromTerminal(args.positional[1], title)) {
      return UsageError("title", "TITLE is not a code page 437 text");
    }
    // Measured after the conversion, when each character is one byte: 65 pass, 66 are refused,
    // however many bytes the UTF-8 text took.
    if (title.size() > archive::trl::kTitleCapacity) {
      return UsageError("title", "TITLE is longer than 65 characters");
    }
  }
  const std::string& file = args.positional[0];
  archive::DirList list;
  // Setting takes the directory lock and needs a writable file; showing needs neither.
  if (Ending end = LoadArchive(file, list, setting)) return *end;
  archive::Trailer trailer;
  archive::ReadTrailer(trailer);
  // Kept in a local because the shared status is reset below, while the choice of count still
  // depends on this result.
  const archive::Status readStatus = archive::ArchiveStatus();
  if (!setting) {
    archive::CloseArchive();
    if (readStatus.Failed()) return FileError(file, "trailer: " + TrailerStatusText(readStatus));
    std::printf("%s\n", ToTerminal(trailer.Title()).c_str());
    return kExitOk;
  }
  // When setting, a trailer that could not be read does not end the command.
  archive::SetArchiveStatus(support::Status::kOk);
  // 0 asks for the recount that the help text promises.
  const uint16_t count = readStatus.Ok() ? trailer.MemberCount() : 0;
  trailer.SetTitle(title);
  // The members are copied as they stand into a new file with the new trailer, which takes the
  // archive's name only when complete: the archive is never changed in place.
  archive::SetRewriteTrailer(trailer, count);
  const int64_t first = archive::FirstHeaderPosition();
  // The members end where the last one's packed data ends: data at 100 with 50 packed bytes gives
  // 150. Without members the range is empty.
  const int64_t end =
      list.tail == nullptr ? first : list.tail->dataPosition + list.tail->header.PackedSize();
  const archive::RewritePiece members{first, static_cast<uint64_t>(end - first), {}, list.count};
  const archive::Status status = archive::RewriteWith(std::span(&members, 1));
  if (status.Failed()) return StatusError(file, status);
  return kExitOk;
}

}  // namespace tools
