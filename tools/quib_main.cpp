// quib: the snippet archive tool.  `quib COMMAND [ARGS...]`; `quib --help` lists the commands.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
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
               "\nPaths are host paths; '-' is standard input or output where a command says\n"
               "so.  'quib help COMMAND' or 'quib COMMAND --help' describes a command;\n"
               "'quib --version' shows the version.  See quib(1).\n"
               "Exit status: 0 success, 1 archive or file error, 2 usage error.\n");
}

const tools::Command* FindCommand(std::string_view name) {
  for (const tools::Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

int UnknownCommand(std::string_view name) {
  std::fprintf(stderr, "quib: unknown command '%.*s'\nTry 'quib --help'.\n",
               static_cast<int>(name.size()), name.data());
  return tools::kExitUsage;
}

// quib help [COMMAND]: the general help, or that command's own.
int RunHelp(int argc, char** argv) {
  if (argc == 0) {
    PrintHelp(stdout);
    return tools::kExitOk;
  }
  if (argc > 1) return tools::UsageError("help", "expects at most one COMMAND");
  const tools::Command* c = FindCommand(argv[0]);
  if (c == nullptr) return UnknownCommand(argv[0]);
  char help[] = "--help";
  char* args[] = {help, nullptr};
  return c->run(1, args);
}

int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return tools::kExitUsage;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h") return RunHelp(0, nullptr);
  if (name == "--version" || name == "-V") {
    std::printf("quib %s\n", QUIB_VERSION);
    return tools::kExitOk;
  }
  if (name == "help") return RunHelp(argc - 2, argv + 2);
  const tools::Command* c = FindCommand(name);
  return c != nullptr ? c->run(argc - 2, argv + 2) : UnknownCommand(name);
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
  return tools::FinishOutput(Dispatch(argc, argv));
}
