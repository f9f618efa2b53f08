// quib: the snippet archive tool.  `quib COMMAND [ARGS...]`; `quib --help` lists the commands.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/runtime.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace {

constexpr tools::Command kCommands[] = {
    {"list", "list the members of an archive and its title", tools::RunList},
    {"test", "unpack every member and check its CRC", tools::RunTest},
    {"extract", "write members as files, or to standard output", tools::RunExtract},
    {"add", "add files as members, creating the archive when needed", tools::RunAdd},
    {"delete", "delete members by name or mask", tools::RunDelete},
    {"title", "show or set the archive's title", tools::RunTitle},
    {"packet", "build an update packet from a manifest", tools::RunPacket},
    {"installer", "make an installer carrying a packet", tools::RunInstaller},
    {"install", "install a packet into a collection, without the screen", tools::RunInstall},
};

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: quib COMMAND [OPTIONS] ARGS...\n"
               "Works on QUIB snippet archives (.QIB files).\n\nCommands:\n");
  for (const tools::Command& c : kCommands)
    std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\nPaths are host paths.  'quib COMMAND --help' describes a command.\n"
               "Exit status: 0 success, 1 archive or file error, 2 usage error.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C, SIGTERM and SIGHUP end a command at its next safe point through the exit chain,
  // which deletes the temporary file of a rewrite in progress; the archive stays as it was.
  platform::InstallFaultHandlers();
  platform::SetProgramPath(argv[0]);
  // The DOS view moves the host's current directory when no drive holds it: read it first.
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  platform::ResetDosView();
  tools::EnterCurrentDirectory(cwd);
  if (argc < 2) {
    PrintHelp(stderr);
    return tools::kExitUsage;
  }
  const char* name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
      std::strcmp(name, "help") == 0) {
    PrintHelp(stdout);
    return tools::kExitOk;
  }
  for (const tools::Command& c : kCommands) {
    if (std::strcmp(name, c.name) == 0) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "quib: unknown command '%s'\nTry 'quib --help'.\n", name);
  return tools::kExitUsage;
}
