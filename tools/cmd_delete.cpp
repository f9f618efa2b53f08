// quib delete ARCHIVE NAME...
#include <cstdio>
#include <vector>

#include "archive/archive.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

// Deletes members from an archive in two passes: the loaded directory is first checked against
// each NAME, and only when all of them match does the rewrite start. The archive calls share one
// current archive, so both paths after loading close it.
constexpr const char* kHelp =
    "Usage: quib delete ARCHIVE NAME...\n"
    "Deletes the members the NAMEs select (wildcards * and ? allowed).  The archive\n"
    "is rewritten in one step; its title is kept and its member count recounted.\n"
    "Nothing is changed when a NAME selects no member.\n";

}  // namespace

ExitCode CmdDelete(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("delete", kHelp, argc, argv, {}, args)) return *end;
  // Guarantees that positional[0] and at least one NAME exist for the lines below.
  if (args.positional.size() < 2) return UsageError("delete", "expects an ARCHIVE and NAMEs");
  archive::NameList masks;
  std::vector<std::string> names(args.positional.begin() + 1, args.positional.end());
  if (Ending end = AddMasks("delete", names, masks)) return *end;
  const std::string& file = args.positional[0];
  archive::DirList list;
  if (Ending end = LoadArchive(file, list, true)) return *end;

  // Every NAME must select a member, or nothing is done.
  bool allUsed = true;
  // Counts along with m so that names[i] is the text to report; this needs masks to hold one node
  // per NAME, in the same order.
  size_t i = 0;
  for (const archive::NameNode* m = masks.head; m != nullptr; m = m->next, ++i) {
    bool used = false;
    for (const archive::DirEntry* e = list.head; e != nullptr && !used; e = e->next) {
      used = archive::NodeMatches(*m, e->header.Name());
    }
    // The loop goes on after a miss, so two unmatched NAMEs give two messages.
    if (!used) {
      ReportStatusError(file + ": " + names[i], support::Status::kFileNotFound);
      allUsed = false;
    }
  }
  if (!allUsed) {
    archive::CloseArchive();
    return kExitArchiveError;
  }
  archive::Trailer trailer;
  archive::ReadTrailer(trailer);
  archive::SetArchiveStatus(support::Status::kOk);
  archive::SetRewriteTrailer(trailer, 0);
  const archive::Status status = archive::DeleteMembers(masks);
  // Closed before the status is tested, so a failed deletion closes it too.
  archive::CloseArchive();
  if (status.Failed()) return StatusError(file, status);
  return kExitOk;
}

}  // namespace tools
