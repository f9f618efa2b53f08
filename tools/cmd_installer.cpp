// quib installer PACKET OUT
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "installer/image.h"
#include "platform/env.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp =
    "Usage: quib installer [--program QUIBINST] PACKET OUT\n"
    "Makes the installer OUT: the program image of the update installer quibinst\n"
    "(found beside this quib program or on the PATH, unless --program names it)\n"
    "with the packet PACKET appended.  PACKET must be an archive with members.  Run\n"
    "OUT in a terminal to install the packet into a snippet collection.\n";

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
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / "quibinst";
    if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, ec)) {
      return candidate;
    }
  }
  return beside;
}

}  // namespace

int RunInstaller(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--program", true}}, args, error)) {
    return UsageError("installer", error);
  }
  if (args.help) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (args.positional.size() != 2) return UsageError("installer", "expects PACKET and OUT");
  const std::string& packet = args.positional[0];
  const std::string& out = args.positional[1];
  const fs::path program =
      args.Has("--program") ? fs::path(args.values.at("--program")) : DefaultProgram();

  if (installer::SameHostFile(out, packet)) {
    return FileError(out, "is the packet itself; name another output file");
  }
  if (installer::SameHostFile(out, program.string())) {
    return FileError(out, "is the installer program itself; name another output file");
  }

  std::error_code missing;
  if (!fs::exists(program, missing)) {
    return FileError(program.string(),
                     args.Has("--program")
                         ? "not found"
                         : "not found beside quib or on the PATH; name the installer "
                           "program with --program");
  }

  // Only the program's own image is copied, should the file already carry a packet.
  const installer::ImageSizes sizes = installer::ReadImageSizeHost(program.string());
  if (sizes.imageSize <= 0) {
    return FileError(program.string(), "not an installer program (quibinst)");
  }
  std::vector<char> image, data;
  if (!ReadAll(program, image, sizes.imageSize)) return FileError(program.string(), "cannot read");
  if (!ReadAll(packet, data)) return FileError(packet, "cannot read");

  // The installer stops at once on a packet it cannot read or one without members: refuse
  // to make such an installer.
  {
    archive::DirList list;
    const int code = LoadArchive(packet, list);
    archive::CloseArchive();
    archive::SetArchiveStatus(0);
    if (code != 0) return code;
    if (list.count == 0) return FileError(packet, "the packet holds no members");
  }

  // Written beside OUT, then renamed over it in one step.
  const fs::path target(out);
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream o(temp, std::ios::binary | std::ios::trunc);
    o.write(image.data(), static_cast<std::streamsize>(image.size()));
    o.write(data.data(), static_cast<std::streamsize>(data.size()));
    o.close();
    if (!o) {
      std::error_code ec;
      fs::remove(temp, ec);
      return FileError(out, "cannot write");
    }
  }
  ::chmod(temp.c_str(), 0755);
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return FileError(out, "cannot write");
  }
  std::printf("%s: installer of %zu bytes carrying a packet of %zu bytes\n", out.c_str(),
              image.size() + data.size(), data.size());
  return kExitOk;
}

}  // namespace tools
