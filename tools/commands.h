// The subcommands of `quib`.  Each takes the arguments after its own name and returns the
// process exit code (tools/exit_code.h).  The table in quib_main.cpp lists them; a new subcommand
// lives in its own cmd_*.cpp and gets a line there.
//
// How a command declares its options: its Cmd function begins with
//
//   ParsedArgs args;
//   if (Ending end = StartCommand("name", kHelp, argc, argv,
//                                 {{"-d,--dir", true}, {"-k,--keep", false},
//                                 QUIB_VERBOSITY_OPTIONS}, args))
//     return *end;
//
// one OptionSpec per option: its names, comma-separated, and whether it takes a value
// (tools/tool.h).  StartCommand parses them with the grammar every command shares (bundled
// short options, "-dDIR", "--dir=DIR", "--" ends the options, -h/--help prints kHelp, a usage
// error exits 2 with a "did you mean"); then args.Has("-k") or args.values["--dir"] (either
// name) and args.positional give what was asked.
#pragma once

#include "tools/exit_code.h"

namespace tools {

struct Command {
  const char* name;
  const char* summary;  // one line for "quib --help"
  ExitCode (*run)(int argc, char** argv);
  // Other names of the command, blank-separated: lhasa's one-letter commands.  "v=--long"
  // is an alias that puts an option before the user's arguments (quib v is quib list --long).
  const char* aliases = "";
};

ExitCode CmdList(int argc, char** argv);
ExitCode CmdTest(int argc, char** argv);
ExitCode CmdExtract(int argc, char** argv);
ExitCode CmdAdd(int argc, char** argv);
ExitCode CmdDelete(int argc, char** argv);
ExitCode CmdTitle(int argc, char** argv);
ExitCode CmdPacket(int argc, char** argv);
ExitCode CmdInstaller(int argc, char** argv);
ExitCode CmdInstall(int argc, char** argv);
ExitCode CmdIndex(int argc, char** argv);
ExitCode CmdSearch(int argc, char** argv);
ExitCode CmdServe(int argc, char** argv);

}  // namespace tools
