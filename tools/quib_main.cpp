// quib: the snippet archive tool.  `quib COMMAND [ARGS...]`; `quib --help` lists the commands.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalog/categories.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/runtime.h"
#include "tools/commands.h"
#include "tools/tool.h"

namespace {

constexpr tools::Command kCommands[] = {
    {"list", "list the members of an archive and its title", tools::CmdList, "l v=--long"},
    {"test", "unpack every member and check its CRC", tools::CmdTest, "t"},
    {"extract", "write members as files, or to standard output", tools::CmdExtract, "x e"},
    {"add", "add files as members, creating the archive when needed", tools::CmdAdd, "a"},
    {"delete", "delete members by name or mask", tools::CmdDelete, "d"},
    {"title", "show or set the archive's title", tools::CmdTitle},
    {"packet", "build an update packet from a manifest", tools::CmdPacket},
    {"installer", "make an installer carrying a packet", tools::CmdInstaller},
    {"install", "install a packet into a collection, without the screen", tools::CmdInstall},
    {"index", "build or refresh the words table of a collection", tools::CmdIndex},
    {"search", "search the snippets of a collection, best first", tools::CmdSearch},
    {"serve", "show the collection in a web browser, on this machine", tools::CmdServe},
};

// One other name of a command, and the option it stands for ("" for a plain alias).
struct Alias {
  std::string name;
  std::string option;
};

std::vector<Alias> AliasesOf(const tools::Command& c) {
  std::vector<Alias> aliases;
  std::string_view rest = c.aliases;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (word.empty()) continue;
    const size_t eq = word.find('=');
    aliases.push_back({std::string(word.substr(0, eq)),
                       eq == std::string_view::npos ? "" : std::string(word.substr(eq + 1))});
  }
  return aliases;
}

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: quib COMMAND [OPTIONS] ARGS...\n"
               "Works on QUIB snippet archives (.QIB files).\n\nCommands:\n");
  for (const tools::Command& c : kCommands) {
    std::string names = c.name;
    for (const Alias& a : AliasesOf(c))
      names += ", " + a.name;
    std::fprintf(out, "  %-14s %s\n", names.c_str(), c.summary);
  }
  std::fprintf(out,
               "\nv is list --long.  Options bundle (-kq) and take their values as -dDIR,\n"
               "-d DIR or --dir=DIR; '--' ends them.  Paths are host paths; '-' is standard\n"
               "input or output where a command says so.  'quib help COMMAND' or\n"
               "'quib COMMAND --help' describes a command, 'quib help topics' lists the\n"
               "topic files; 'quib --version' shows the version.  See quib(1) and\n"
               "quib-manifest(5).\n"
               "Exit status: 0 success, 1 archive or file error, 2 usage error.\n");
}

// The command a name calls, and the option its alias stands for.
const tools::Command* FindCommand(std::string_view name, std::string* option = nullptr) {
  for (const tools::Command& c : kCommands) {
    if (name == c.name) return &c;
    for (const Alias& a : AliasesOf(c)) {
      if (name != a.name) continue;
      if (option != nullptr) *option = a.option;
      return &c;
    }
  }
  return nullptr;
}

tools::ExitCode UnknownCommand(std::string_view name) {
  std::vector<std::string> names{"help"};
  for (const tools::Command& c : kCommands)
    names.emplace_back(c.name);
  const std::string near = tools::Nearest(name, names);
  std::fprintf(stderr, "quib: unknown command '%.*s'\n", static_cast<int>(name.size()),
               name.data());
  if (!near.empty()) std::fprintf(stderr, "Did you mean 'quib %s'?\n", near.c_str());
  std::fprintf(stderr, "Try 'quib --help'.\n");
  return tools::kExitUsage;
}

// Runs the command with the arguments after its name, the alias's option first.
tools::ExitCode RunCommand(const tools::Command& c, const std::string& option, int argc,
                           char** argv) {
  if (option.empty()) return c.run(argc, argv);
  std::string first = option;
  std::vector<char*> args{first.data()};
  args.insert(args.end(), argv, argv + argc);
  args.push_back(nullptr);
  return c.run(argc + 1, args.data());
}

// quib help topics: the topic files the installer knows, with the title it gives a new one;
// quib-manifest(5) holds the same table.
tools::ExitCode PrintTopics() {
  std::printf(
      "The topic files of a collection, and the title the installer gives each one it\n"
      "creates (a manifest's topic names one of them):\n\n");
  for (std::string_view name : catalog::TopicFileNames()) {
    std::printf("  %-12.*s  %s\n", static_cast<int>(name.size()), name.data(),
                tools::ToTerminal(catalog::CategoryTitle(name)).c_str());
  }
  return tools::kExitOk;
}

// quib help [COMMAND | topics]: the general help, that command's own, or the topic files.
tools::ExitCode RunHelp(int argc, char** argv) {
  if (argc == 0) {
    PrintHelp(stdout);
    return tools::kExitOk;
  }
  if (argc > 1) return tools::UsageError("help", "expects at most one COMMAND");
  if (std::string_view(argv[0]) == "topics") return PrintTopics();
  const tools::Command* c = FindCommand(argv[0]);
  if (c == nullptr) return UnknownCommand(argv[0]);
  char help[] = "--help";
  char* args[] = {help, nullptr};
  return c->run(1, args);
}

tools::ExitCode Dispatch(int argc, char** argv) {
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
  std::string option;
  const tools::Command* c = FindCommand(name, &option);
  return c != nullptr ? RunCommand(*c, option, argc - 2, argv + 2) : UnknownCommand(name);
}

}  // namespace

int main(int argc, char** argv) {
  // What the command keeps to its end; the program ends through the exit chain or by returning
  // from here, either way with the session's spool removed.
  tools::Session session;
  // Ctrl-C, SIGTERM and SIGHUP end a command at its next safe point through the exit chain,
  // which deletes the temporary file of a rewrite in progress; the archive stays as it was.
  // Then the process dies by the signal, so that a shell loop around quib stops too.
  platform::InstallFaultHandlers();
  platform::EndBreaksBySignal();
  platform::SetProgramPath(argv[0]);
  // The DOS view moves the host's current directory when no drive holds it: read it first.
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  platform::ResetDosView();
  tools::EnterCurrentDirectory(cwd);
  return tools::FinishOutput(Dispatch(argc, argv)).Code();
}
