// quib installer PACKET OUT, quib installer --show INSTALLER
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "archive/format.h"
#include "installer/edition.h"
#include "installer/image.h"
#include "platform/env.h"
#include "publish/obsolete_list.h"
#include "publish/same_file.h"
#include "tools/commands.h"
#include "tools/tool.h"
#include "tools/tool_edition.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp =
    "Usage: quib installer [--program QUIBINST] [EDITION] PACKET OUT\n"
    "       quib installer --show INSTALLER\n"
    "Makes the installer OUT: the program image of the update installer quibinst\n"
    "(found beside this quib program or on the PATH, unless --program names it)\n"
    "with the packet PACKET appended.  PACKET must be an archive with members.  Run\n"
    "OUT in a terminal to install the packet into a snippet collection.\n"
    "\n"
    "The installer is of the edition the packet's edition block names (see\n"
    "quib-manifest(5)), or November 1997's when it has none.  EDITION replaces it,\n"
    "for a packet made elsewhere; the three options go together:\n"
    "  --edition TAG     four digits, year and month, such as 9712\n"
    "  --month TEXT      the month of the help screen, such as \"December, 1997\"\n"
    "  --obsolete FILE   the snippets the update retires, one a line: the topic file\n"
    "                    and the key in hexadecimal; '#' starts a comment; 'none'\n"
    "                    retires nothing\n"
    "--show tells which edition INSTALLER is: tag, month and obsolete snippets.\n";

// A negative limit reads the whole file. Otherwise exactly that many bytes are read from the
// start, and a shorter file is a failure: with a limit of 10 and a file of 7 bytes, gcount() is 7
// and the result is false.
bool ReadAll(const fs::path& p, std::vector<char>& data, std::streamsize limit = -1) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  if (limit < 0) {
    data.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    data.resize(static_cast<size_t>(limit));
    in.read(data.data(), limit);
    if (in.gcount() != limit) return false;
  }
  return !in.bad();
}

// The installer program quib uses without --program: the quibinst beside this quib (the build
// tree and an installed bin directory both hold them side by side), else the first on the PATH.
fs::path DefaultProgram() {
  const fs::path beside = fs::path(platform::ProgramHostPath()).parent_path() / "quibinst";
  std::error_code ec;
  if (fs::exists(beside, ec)) return beside;
  const char* path = std::getenv("PATH");
  // An unset PATH counts as an empty one, so the loop is not entered.
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // Takes one entry off the front for each turn: "/usr/bin::/opt" yields "/usr/bin", then an
    // empty entry, which is searched as the current directory, then "/opt".
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / "quibinst";
    // Execute permission alone is not enough, because a directory can have it too; the candidate
    // must also be a regular file.
    if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, ec)) {
      return candidate;
    }
  }
  // Nothing was found, so this path does not exist; RunInstaller tests for that and uses it in its
  // message.
  return beside;
}

// quib installer --show INSTALLER.
ExitCode ShowInstaller(const ParsedArgs& args) {
  if (args.positional.size() != 1) return UsageError("installer", "--show expects one INSTALLER");
  const std::string& file = args.positional[0];
  if (Ending end = CheckInputFile(file)) return *end;
  const installer::ImageSizes sizes = installer::ReadImageSizeHost(file);
  if (sizes.imageSize <= 0) return FileError(file, "not an installer program (quibinst)");
  if (sizes.fileSize <= sizes.imageSize) {
    std::printf("%s: installer of %lld bytes carrying no packet\n", file.c_str(),
                static_cast<long long>(sizes.fileSize));
    PrintEdition(installer::DefaultEdition(), ", the installer's own (no edition block)");
    return kExitOk;
  }
  installer::EditionReading reading;
  if (Ending end = ReadEditionOf(file, sizes.imageSize, reading)) return *end;
  std::printf("%s: installer of %lld bytes carrying a packet of %lld bytes\n", file.c_str(),
              static_cast<long long>(sizes.fileSize),
              static_cast<long long>(sizes.fileSize - sizes.imageSize));
  PrintEdition(reading.edition, reading.state == installer::BlockState::Sound
                                    ? ""
                                    : ", the installer's own (no edition block)");
  return kExitOk;
}

// The edition of --edition, --month and --obsolete.  kGoOn, or the exit code after a message.
Ending EditionFromOptions(const ParsedArgs& args, installer::Edition& edition) {
  const int given = args.Has("--edition") + args.Has("--month") + args.Has("--obsolete");
  if (given != 3) return UsageError("installer", "--edition, --month and --obsolete go together");
  edition.tag = args.values.at("--edition");
  if (std::string p = installer::TagProblem(edition.tag); !p.empty()) {
    return UsageError("installer", p);
  }
  if (!FromTerminal(args.values.at("--month"), edition.month)) {
    return UsageError("installer", "--month holds a character code page 437 does not have");
  }
  if (std::string p = installer::MonthProblem(edition.month); !p.empty()) {
    return UsageError("installer", p);
  }
  const std::string& list = args.values.at("--obsolete");
  // "none" retires nothing; a file of that name is named "./none".
  if (list == "none") {
    edition.obsolete.clear();
    return kGoOn;
  }
  std::vector<char> text;
  if (Ending end = CheckInputFile(list)) return *end;
  if (!ReadAll(list, text)) return FileError(list, "cannot read");
  std::vector<std::string> errors;
  if (!publish::ParseObsoleteFile(std::string_view(text.data(), text.size()), list,
                                  edition.obsolete, errors)) {
    for (const std::string& e : errors)
      std::fprintf(stderr, "%s\n", e.c_str());
    return kExitArchiveError;
  }
  return kGoOn;
}

// The bytes appended to the program: the packet, or with `edition` the packet with that
// edition's block in place of whatever stood before its first member.
Ending AppendedBytes(const std::string& packet, const std::vector<char>& data,
                     const installer::Edition* edition, std::vector<char>& out,
                     std::string& editionNote) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (edition == nullptr) {
    const installer::EditionReading reading = installer::ReadEditionBlock(bytes, data.size());
    if (reading.Refused()) {
      return FileError(packet, ToTerminal(installer::EditionBlockMessage(reading)));
    }
    if (reading.state == installer::BlockState::Sound) {
      editionNote = ", edition " + reading.edition.tag;
    }
    out = data;
    return kGoOn;
  }
  const int64_t first = archive::FindFirstHeader(bytes, data.size());
  if (first < 0) return FileError(packet, "the packet holds no members");
  const std::vector<uint8_t> block = installer::EncodeEditionBlock(*edition);
  out.assign(block.begin(), block.end());
  out.insert(out.end(), data.begin() + first, data.end());
  editionNote = ", edition " + edition->tag;
  return kGoOn;
}

}  // namespace

// Writes the installer into a new file beside OUT, made exclusively (no link or file already
// there is written through), flushed, then renamed over OUT in one step.
bool WriteInstaller(const std::string& out, const std::vector<char>& image,
                    const std::vector<char>& appended) {
  const fs::path target(out);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, image.data(), image.size()) &&
            WriteAll(fd, appended.data(), appended.size()) && ::fchmod(fd, 0755) == 0 &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), out.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

ExitCode CmdInstaller(int argc, char** argv) {
  ParsedArgs args;
  if (Ending end = StartCommand("installer", kHelp, argc, argv,
                                {{"--program", true},
                                 {"--edition", true},
                                 {"--month", true},
                                 {"--obsolete", true},
                                 {"--show", false}},
                                args)) {
    return *end;
  }
  if (args.Has("--show")) return ShowInstaller(args);
  if (args.positional.size() != 2) return UsageError("installer", "expects PACKET and OUT");
  installer::Edition edition;
  const bool overridden = args.Has("--edition") || args.Has("--month") || args.Has("--obsolete");
  if (overridden) {
    if (Ending end = EditionFromOptions(args, edition)) return *end;
  }
  const std::string& packet = args.positional[0];
  const std::string& out = args.positional[1];
  const fs::path program =
      args.Has("--program") ? fs::path(args.values.at("--program")) : DefaultProgram();

  if (publish::SameHostFile(out, packet)) {
    return FileError(out, "is the packet itself; name another output file");
  }
  if (publish::SameHostFile(out, program.string())) {
    return FileError(out, "is the installer program itself; name another output file");
  }
  if (Ending end = CheckNamedOutput(out)) return *end;

  if (Ending end = CheckInputFile(packet)) return *end;
  std::error_code missing;
  if (!args.Has("--program") && !fs::exists(program, missing)) {
    return FileError(program.string(),
                     "not found beside quib or on the PATH; name the installer program with "
                     "--program");
  }
  if (Ending end = CheckInputFile(program.string())) return *end;

  // Only the program's own image is copied, should the file already carry a packet.
  const installer::ImageSizes sizes = installer::ReadImageSizeHost(program.string());
  if (sizes.imageSize <= 0) {
    return FileError(program.string(), "not an installer program (quibinst)");
  }
  std::vector<char> image, data, appended;
  if (!ReadAll(program, image, sizes.imageSize)) return FileError(program.string(), "cannot read");
  if (!ReadAll(packet, data)) return FileError(packet, "cannot read");

  // The installer stops at once on a packet it cannot read or one without members: refuse
  // to make such an installer.
  {
    archive::DirList list;
    const Ending loaded = LoadArchive(packet, list);
    archive::CloseArchive();
    archive::SetArchiveStatus(support::Status::kOk);
    if (loaded) return *loaded;
    if (list.count == 0) return FileError(packet, "the packet holds no members");
  }
  std::string editionNote;
  if (Ending end =
          AppendedBytes(packet, data, overridden ? &edition : nullptr, appended, editionNote))
    return *end;

  if (!WriteInstaller(out, image, appended)) return FileError(out, "cannot write");
  std::printf("%s: installer of %zu bytes carrying a packet of %zu bytes%s\n", out.c_str(),
              image.size() + appended.size(), appended.size(), editionNote.c_str());
  return kExitOk;
}

}  // namespace tools
