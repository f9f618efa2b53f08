// quib packet MANIFEST OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "installer/image.h"
#include "installer/manifest.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

constexpr const char* kHelp =
    "Usage: quib packet MANIFEST OUT\n"
    "Builds the update packet OUT from the snippets MANIFEST lists (see\n"
    "demo/MANIFEST.md): one member per record, with the record's topic file,\n"
    "subject, author, keywords and date, and as snippet key the CRC-32 register of\n"
    "the snippet's bytes; the trailer carries the manifest's title and the member\n"
    "count.  A manifest's edition block (tag, month, obsolete snippets) goes into\n"
    "the packet as its edition block, in front of the first member.\n"
    "Every error is reported as MANIFEST:LINE: message, and OUT is then\n"
    "left as it was.  OUT may be neither the manifest nor one of its snippet files.\n";

// The DOS path of an output file named on the command line: its directory through the drive
// map, its name as written (so that a new file gets the case the user gave it).
std::string DosOutputPath(const std::string& hostPath) {
  namespace fs = std::filesystem;
  const fs::path p(hostPath);
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::string dir = DosDirectoryOf(parent.string(), name.size() + 1);
  if (dir.empty()) return {};
  if (dir.back() != '\\') dir += '\\';
  return dir + name;
}

}  // namespace

int RunPacket(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, {}, args, error)) return UsageError("packet", error);
  if (args.help) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (args.positional.size() != 2) return UsageError("packet", "expects MANIFEST and OUT");
  const std::string& manifestPath = args.positional[0];
  const std::string& out = args.positional[1];

  if (installer::SameHostFile(out, manifestPath)) {
    return FileError(out, "is the manifest itself; name another output file");
  }
  std::ifstream in(manifestPath, std::ios::binary);
  if (!in) return FileError(manifestPath, "cannot read the manifest");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::filesystem::path base = std::filesystem::path(manifestPath).parent_path();

  installer::Manifest manifest;
  std::vector<installer::ManifestMessage> messages;
  const bool ok =
      installer::ParseManifest(text, base.empty() ? "." : base.string(), manifest, messages);
  for (const installer::ManifestMessage& m : messages) {
    std::fprintf(stderr, "%s\n", installer::FormatManifestMessage(manifestPath, m).c_str());
  }
  if (!ok) return kExitArchiveError;
  for (const installer::ManifestRecord& rec : manifest.records) {
    const std::filesystem::path snippet = base / rec.file;
    if (installer::SameHostFile(out, snippet.string())) {
      return FileError(out, "is the snippet file " + rec.file + " of line " +
                                std::to_string(rec.fileLine) + "; name another output file");
    }
  }

  const std::string dos = DosOutputPath(out);
  if (dos.empty()) return FileError(out, "no drive of the DOS view holds this path");
  if (uint16_t status = installer::BuildPacket(manifest, dos)) return StatusError(out, status);
  std::printf("%s: %zu members, title \"%s\"", out.c_str(), manifest.records.size(),
              ToTerminal(manifest.title).c_str());
  if (manifest.edition) {
    std::printf(", edition %s (%s)", manifest.edition->tag.c_str(),
                ToTerminal(manifest.edition->month).c_str());
  }
  std::printf("\n");
  return kExitOk;
}

}  // namespace tools
