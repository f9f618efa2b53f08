// quib packet MANIFEST OUT
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "publish/manifest.h"
#include "publish/same_file.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

// Turns a manifest into an update packet: its text is read whole, parsed into records, checked
// against the output name, then handed to publish::BuildPacket with a DOS path for the result.
// CmdPacket runs these steps in order and returns at the first that fails, so no check on OUT
// comes after building has begun. For OUT '-' the packet is built in a file first and then copied
// to standard output, while the report lines move to standard error.
constexpr const char* kHelp =
    "Usage: quib packet [-q | -v] MANIFEST OUT\n"
    "Builds the update packet OUT from the snippets MANIFEST lists (see\n"
    "quib-manifest(5)): one member per record, with the record's topic file,\n"
    "subject, author, keywords and date, and as snippet key the CRC-32 register of\n"
    "the snippet's bytes; the trailer carries the manifest's title and the member\n"
    "count.  A manifest's edition block (tag, month, obsolete snippets) goes into\n"
    "the packet as its edition block, in front of the first member.\n"
    "Every error is reported as MANIFEST:LINE: message, and OUT is then\n"
    "left as it was.  OUT may be neither the manifest nor one of its snippet files.\n"
    "MANIFEST '-' reads standard input (snippet files relative to the current\n"
    "directory); OUT '-' writes the packet to standard output, and the summary line\n"
    "to standard error.\n"
    "\n"
    "  -q, --quiet    no summary line: only errors and warnings\n"
    "  -v, --verbose  one line per member before the summary: NAME -> TOPIC: subject\n";

// The DOS path of an output file named on the command line: its directory through the drive
// map, its name as written (so that a new file gets the case the user gave it).
std::string DosOutputPath(const std::string& hostPath) {
  namespace fs = std::filesystem;
  const fs::path p(hostPath);
  const std::string name = p.filename().string();
  // A path such as "out/" has an empty file name, and "." and ".." name directories. The empty
  // result tells the caller that there is no usable path.
  if (name.empty() || name == "." || name == "..") return {};
  const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
  // The second argument counts the name and the backslash that joins it to the directory: 8 for
  // "NEW.QIB".
  std::string dir = DosDirectoryOf(parent.string(), name.size() + 1);
  if (dir.empty()) return {};
  // A drive's root such as "C:\" already ends in a backslash and must not get a second one;
  // "C:\OUT" needs it.
  if (dir.back() != '\\') dir += '\\';
  return dir + name;
}

}  // namespace

namespace {

// The manifest's text, from its file or, for '-', from standard input.  False after reporting.
bool ReadManifestText(const std::string& manifestPath, std::string& text) {
  // Only the reading uses the substitute file; the error below names manifestPath, so the user
  // sees the operand as typed.
  const std::string file = manifestPath == kStandardStream ? StandardInputFile() : manifestPath;
  if (file.empty() || CheckInputFile(file)) return false;
  std::ifstream in(file, std::ios::binary);
  // The comma operator drops the result of ReportFileError and yields false, which this bool
  // function needs.
  if (!in) return ReportFileError(manifestPath, "cannot read the manifest"), false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Refuses an OUT that would overwrite one of the snippet files; kGoOn when it is none.
Ending CheckOutputIsNoInput(const std::string& out, const std::filesystem::path& base,
                            const publish::Manifest& manifest) {
  if (out == kStandardStream) return kGoOn;
  for (const publish::ManifestRecord& rec : manifest.records) {
    // An empty base leaves rec.file relative to the current directory, and an absolute rec.file
    // replaces base altogether.
    const std::filesystem::path snippet = base / rec.file;
    if (publish::SameHostFile(out, snippet.string())) {
      return FileError(out, "is the snippet file " + rec.file + " of line " +
                                std::to_string(rec.fileLine) + "; name another output file");
    }
  }
  return kGoOn;
}

// "OUT: 16 members, title "T"[, edition TAG (MONTH)]", on standard error when the packet
// itself goes to standard output.
void PrintSummary(const std::string& out, const publish::Manifest& manifest) {
  FILE* stream = out == kStandardStream ? stderr : stdout;
  std::fprintf(stream, "%s: %s, title \"%s\"", out.c_str(),
               CountOf(manifest.records.size(), "member").c_str(),
               ToTerminal(manifest.title).c_str());
  if (manifest.edition) {
    std::fprintf(stream, ", edition %s (%s)", manifest.edition->tag.c_str(),
                 ToTerminal(manifest.edition->month).c_str());
  }
  std::fprintf(stream, "\n");
}

// With -v: one line per record, "NAME -> TOPIC: subject", on the summary's stream.
void PrintRecords(const std::string& out, const publish::Manifest& manifest) {
  FILE* stream = out == kStandardStream ? stderr : stdout;
  for (const publish::ManifestRecord& rec : manifest.records) {
    std::fprintf(stream, "%s -> %s: %s\n", ToTerminal(rec.memberName).c_str(),
                 ToTerminal(rec.topic).c_str(), ToTerminal(rec.subject).c_str());
  }
}

}  // namespace

ExitCode CmdPacket(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("packet", kHelp, argc, argv, {QUIB_VERBOSITY_OPTIONS}, args))
    return *end;
  Verbosity verbosity;
  if (Ending end = ReadVerbosity("packet", args, verbosity)) return *end;
  // From here on both operands exist, so the two references below are valid; they stay so because
  // args is not changed again.
  if (args.positional.size() != 2) return UsageError("packet", "expects MANIFEST and OUT");
  const std::string& manifestPath = args.positional[0];
  const std::string& out = args.positional[1];
  // A packet is bytes, not text: as tar does, it is never written to a terminal.
  if (out == kStandardStream && ::isatty(STDOUT_FILENO) == 1) {
    return UsageError("packet", "refusing to write a packet to a terminal; name OUT or redirect");
  }

  // This needs only the two names, so it runs before anything is read. A '-' on either side is a
  // stream without a path to compare.
  if (out != kStandardStream && manifestPath != kStandardStream &&
      publish::SameHostFile(out, manifestPath)) {
    return FileError(out, "is the manifest itself; name another output file");
  }
  std::string text;
  if (!ReadManifestText(manifestPath, text)) return kExitArchiveError;
  // "pkg/list" gives "pkg", but a bare "list" gives an empty path, which is passed to the parser
  // as ".".
  const std::filesystem::path base = manifestPath == kStandardStream
                                         ? std::filesystem::path()
                                         : std::filesystem::path(manifestPath).parent_path();

  publish::Manifest manifest;
  std::vector<publish::ManifestMessage> messages;
  const bool ok =
      publish::ParseManifest(text, base.empty() ? "." : base.string(), manifest, messages);
  // Messages are printed before the result is tested, because a manifest that parses can still
  // carry warnings. They appear with -q too.
  for (const publish::ManifestMessage& m : messages) {
    std::fprintf(stderr, "%s\n", publish::FormatManifestMessage(manifestPath, m).c_str());
  }
  if (!ok) return kExitArchiveError;
  // This has to follow the parsing, since the snippet names come from the manifest's records.
  if (Ending end = CheckOutputIsNoInput(out, base, manifest)) return *end;
  if (out != kStandardStream) {
    if (Ending end = CheckNamedOutput(out)) return *end;
  }

  const std::string target = out == kStandardStream ? StandardOutputFile() : out;
  if (target.empty()) return kExitArchiveError;
  const std::string dos = DosOutputPath(target);
  if (dos.empty()) return FileError(out, "no drive of the DOS view holds this path");
  // The packet is named by its DOS path, but the work directory is derived from the host path.
  if (const support::Status status = publish::BuildPacket(manifest, dos, WorkParentFor(target));
      status.Failed()) {
    return StatusError(out, status);
  }
  // Copying waits for a successful build, so a failed one sends no part of a packet down the pipe.
  if (out == kStandardStream && !CopyToStandardOutput(target)) return kExitArchiveError;
  if (verbosity.verbose) PrintRecords(out, manifest);
  if (!verbosity.quiet) PrintSummary(out, manifest);
  return kExitOk;
}

}  // namespace tools
