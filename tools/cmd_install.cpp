// quib install PACKET DIR
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "archive/holder.h"
#include "installer/engine.h"
#include "installer/tempdir.h"
#include "platform/dosfs.h"
#include "settings/paths.h"
#include "support/strings.h"
#include "tools/commands.h"
#include "tools/tool.h"
#include "tools/tool_edition.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib install PACKET DIR\n"
    "Installs the update packet PACKET into the snippet collection in directory DIR,\n"
    "as the installer does after its dialogue: the obsolete snippets of the packet's\n"
    "edition are removed (November 1997's when the packet carries no edition block),\n"
    "then every packet member whose snippet key is not yet in its topic file is\n"
    "added to it (a missing topic file is created with its category title).\n"
    "Progress goes to standard error, the summary \"added N, already present N,\n"
    "removed N\" to standard output.  Running it again adds nothing.\n";

// The installer's text for an archive status without the "ERROR : " its message boxes
// begin with: quib reports it as "quib: FILE: message".
std::string StatusText(uint16_t status) {
  constexpr std::string_view kPrefix = "ERROR : ";
  std::string text = archive::StatusReportText(status);
  if (std::string_view(text).substr(0, kPrefix.size()) == kPrefix) text.erase(0, kPrefix.size());
  return text;
}

// The width of the counter that begins the installer's progress line.
constexpr size_t kCounterWidth = 4;

// A plain progress line on standard error: rewritten in place on a terminal, one line per
// member otherwise.
class LineReporter : public installer::PassReporter {
 public:
  // The file a fatal status is reported for: the collection directory while the obsolete
  // snippets are removed, the packet during the install pass.
  LineReporter(const std::string& dir, const std::string& packet)
      : tty_(::isatty(STDERR_FILENO) == 1), file_(dir), packet_(packet) {}
  void ObsoleteNotice() override { std::fprintf(stderr, "Removing obsolete snippets\n"); }
  void MemberVisited(uint16_t counter, uint32_t total, const archive::DirEntry& entry) override {
    topic_ = std::string(entry.header.Topic());
    // The installer's progress line without its counter, which is shown with the total: the
    // line is cut before it is trimmed, since a blank topic and subject trim it to the counter.
    const std::string line =
        installer::ProgressLine(counter, entry.header.Topic(), entry.header.Subject());
    const std::string rest = support::TrimTrail(line.substr(std::min(kCounterWidth, line.size())));
    std::fprintf(stderr, "%s%5u/%u %s%s", tty_ ? "\r" : "", static_cast<unsigned>(counter),
                 static_cast<unsigned>(total), ToTerminal(rest).c_str(), tty_ ? "" : "\n");
    std::fflush(stderr);
    pending_ = tty_;
  }
  void Fatal(uint16_t status) override {
    EndLine();
    FileError(
        topic_.empty() ? file_ : packet_,
        StatusText(status) + (topic_.empty() ? "" : " (while installing into " + topic_ + ")"));
  }
  void EndLine() {
    if (pending_) std::fputc('\n', stderr);
    pending_ = false;
  }

 private:
  bool tty_;
  bool pending_ = false;
  std::string topic_;
  std::string file_;
  std::string packet_;
};

}  // namespace

int RunInstall(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, {}, args, error)) return UsageError("install", error);
  if (args.help) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (args.positional.size() != 2) return UsageError("install", "expects PACKET and DIR");
  const std::string& packet = args.positional[0];
  const std::string& dir = args.positional[1];
  const std::string packetDos = DosPathOf(packet);
  if (packetDos.empty()) return StatusError(packet, archive::kStatusPathNotFound);
  // Room for a topic file's name below DIR.
  const std::string dirDos = DosDirectoryOf(dir, 13);
  if (dirDos.empty() || !settings::IsDirectory(dirDos)) {
    uint16_t attr = 0;
    const bool exists = !dirDos.empty() && platform::GetAttributes(dirDos, attr) == 0;
    return FileError(dir, exists ? "not a directory" : "no such directory");
  }

  auto holder = archive::NewHolder(archive::kSortNumber);
  archive::ReadHolderDirectoryForReading(packetDos, *holder);
  const uint16_t status = archive::ArchiveStatus();
  archive::CloseArchive();
  if (status != 0) {
    archive::DisposeHolder(holder);
    return FileError(packet, StatusText(status));
  }
  // The packet's edition names the snippets it retires; a damaged block stops everything.
  installer::EditionReading edition;
  if (int code = ReadEditionOf(packet, 0, edition)) {
    archive::DisposeHolder(holder);
    return code;
  }

  // The pass writes its snippet files into a private directory in the current directory:
  // clear away what interrupted runs left there.
  installer::RemoveStalePrivateDirectories();
  LineReporter reporter(dir, packet);
  const installer::InstallOutcome outcome = installer::RunInstall(
      {holder->directory, packetDos}, dirDos, edition.edition.obsolete, reporter);
  reporter.EndLine();
  archive::DisposeHolder(holder);
  const installer::PassCounts& counts = outcome.counts;

  std::printf("added %u, already present %u, removed %u", counts.added, counts.present,
              counts.removed);
  if (counts.skipped != 0) std::printf(", skipped %u", counts.skipped);
  std::printf("\n");
  return outcome.status != 0 ? kExitArchiveError : kExitOk;
}

}  // namespace tools
