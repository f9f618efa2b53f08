// quib install PACKET DIR
#include <cstdio>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "installer/engine.h"
#include "installer/packet.h"
#include "platform/dosfs.h"
#include "support/paths.h"
#include "support/strings.h"
#include "tools/commands.h"
#include "tools/tool.h"
#include "tools/tool_edition.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib install [-q | -v] PACKET DIR\n"
    "Installs the update packet PACKET into the snippet collection in directory DIR,\n"
    "as the installer does after its dialogue.  PACKET may be an installer (the\n"
    "packet it carries is installed) or '-' for standard input.  The obsolete\n"
    "snippets of the packet's edition are removed (November 1997's when the packet\n"
    "carries no edition block), then every packet member whose snippet key is not\n"
    "yet in its topic file is added to it (a missing topic file is created with\n"
    "its category title).\n"
    "The summary \"added N, already present N, removed N\" goes to standard output;\n"
    "a long run shows a progress line on standard error when it is a terminal.\n"
    "Running it again adds nothing.\n"
    "\n"
    "  -q, --quiet    no progress and no summary: only errors\n"
    "  -v, --verbose  one line per member visited on standard error\n";

// The columns of the installer's progress line that show a member's topic file and subject.
constexpr int kMemberColumns = 58;

// "DIRS.QIB Make a path": what the installer's progress line shows of a member, without the
// blanks that fill its columns.
std::string MemberText(const archive::MemberHeader& header) {
  std::string text(header.Topic());
  text += ' ';
  text += header.Subject();
  return support::TrimTrail(support::PadRight(text, kMemberColumns));
}

// What quib install shows of the run: a progress line on a terminal for a long run, with -v a
// line per member on standard error, with -q nothing but errors.
class LineReporter : public installer::PassReporter {
 public:
  // The file a fatal status is reported for: the collection directory while the obsolete
  // snippets are removed, the packet during the install pass.
  LineReporter(const std::string& dir, const std::string& packet, Verbosity verbosity)
      : verbosity_(verbosity), progress_(!verbosity.quiet), file_(dir), packet_(packet) {}
  void ObsoleteNotice() override {
    if (verbosity_.verbose) std::fprintf(stderr, "Removing obsolete snippets\n");
  }
  void MemberVisited(uint32_t counter, uint32_t total, const archive::DirEntry& entry) override {
    topic_ = std::string(entry.header.Topic());
    if (verbosity_.quiet) return;
    // The counter is shown with the total.
    char count[32];
    std::snprintf(count, sizeof count, "%5u/%u ", static_cast<unsigned>(counter),
                  static_cast<unsigned>(total));
    const std::string text = count + ToTerminal(MemberText(entry.header));
    if (verbosity_.verbose) {
      std::fprintf(stderr, "%s\n", text.c_str());
    } else {
      progress_.Show(text);
    }
  }
  void Fatal(support::Status status) override {
    EndLine();
    if (topicFailed_) return;  // each topic file that failed has been named with its cause
    ReportFileError(
        topic_.empty() ? file_ : packet_,
        StatusText(status) + (topic_.empty() ? "" : " (while installing into " + topic_ + ")"));
  }
  void Refused(std::string_view message) override {
    EndLine();
    ReportFileError(file_, message);
  }
  void MemberSkipped(const archive::DirEntry& entry, std::string_view why) override {
    if (verbosity_.quiet) return;
    EndLine();
    std::fprintf(stderr, "quib: %s: %s skipped: %s\n", packet_.c_str(),
                 ToTerminal(entry.header.Name()).c_str(), ToTerminal(why).c_str());
  }
  void TopicNotWritten(std::string_view path, support::Status status) override {
    EndLine();
    topicFailed_ = true;
    std::string host;
    if (platform::ToHostPath(path, host) != 0) host = std::string(path);
    const std::string why = status == support::Status::kFileRenamed
                                ? "was replaced while the install ran; left as it is"
                                : "not written: " + StatusText(status);
    ReportFileError(ToTerminal(host), why);
  }
  void EndLine() { progress_.Clear(); }

 private:
  bool topicFailed_ = false;
  Verbosity verbosity_;
  ProgressLine progress_;
  std::string topic_;
  std::string file_;
  std::string packet_;
};

// Opens the packet PACKET (read from `packetFile`, `packetDos` in the DOS view): kGoOn, or the
// exit code after "quib: FILE: message".
Ending OpenPacket(const std::string& packet, const std::string& packetFile,
                  const std::string& packetDos, installer::Packet& opened) {
  switch (opened.Open(packetDos)) {
    case installer::PacketFailure::None:
      return kGoOn;
    case installer::PacketFailure::EditionUnread:
      return FileError(packetFile, "cannot read");
    case installer::PacketFailure::EditionRefused:
      return EditionRefused(packetFile, opened.EditionBlock());
    case installer::PacketFailure::Directory:
      break;
  }
  return StatusError(packet, opened.Status());
}

}  // namespace

ExitCode CmdInstall(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("install", kHelp, argc, argv, {QUIB_VERBOSITY_OPTIONS}, args))
    return *end;
  Verbosity verbosity;
  if (Ending end = ReadVerbosity("install", args, verbosity)) return *end;
  if (args.positional.size() != 2) return UsageError("install", "expects PACKET and DIR");
  const std::string& packet = args.positional[0];
  const std::string& dir = args.positional[1];
  // PACKET may be an installer (its packet is installed), or '-' for standard input.
  std::string packetFile = packet;
  if (packet != kStandardStream) {
    if (Ending end = CheckInputFile(packet)) return *end;
  }
  if (Ending end = ArchiveFileOf(packet, packetFile)) return *end;
  const std::string packetDos = DosPathOf(packetFile);
  if (packetDos.empty()) return StatusError(packet, support::Status::kPathNotFound);
  // Room for a topic file's name below DIR.
  const std::string dirDos = DosDirectoryOf(dir, 13);
  if (Ending end = CheckDirectory(dir)) return *end;
  if (dirDos.empty() || !support::IsDirectory(dirDos)) return FileError(dir, "no such directory");

  // The packet's edition names the snippets it retires; a damaged block stops everything.
  installer::Packet opened;
  if (Ending end = OpenPacket(packet, packetFile, packetDos, opened)) return *end;

  LineReporter reporter(dir, packet, verbosity);
  const installer::InstallOutcome outcome = installer::RunInstall(opened, dirDos, reporter);
  reporter.EndLine();
  const installer::PassCounts& counts = outcome.counts;

  // A run refused because another update holds the collection did nothing: no counts.
  if (!verbosity.quiet && outcome.status != support::Status::kUpdateRunning) {
    std::printf("added %u, already present %u, removed %u", counts.added, counts.present,
                counts.removed);
    if (counts.skipped != 0) std::printf(", skipped %u", counts.skipped);
    std::printf("\n");
  }
  // A topic file that could not be written (its members skipped) fails the command too.
  return outcome.status.Failed() || counts.unwritable != 0 ? kExitArchiveError : kExitOk;
}

}  // namespace tools
