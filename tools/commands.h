// The subcommands of `quib`.  Each takes the arguments after its own name and returns the
// process exit code.  The table in quib_main.cpp lists them; a new subcommand lives in its own
// cmd_*.cpp and gets a line there.
//
// How a command declares its options: its Cmd function begins with
//
//   ParsedArgs args;
//   if (int code = StartCommand("name", kHelp, argc, argv,
//                               {{"-d,--dir", true}, {"-k,--keep", false}, QUIB_VERBOSITY_OPTIONS},
//                               args);
//       code >= 0)
//     return code;
//
// one OptionSpec per option: its names, comma-separated, and whether it takes a value
// (tools/tool.h).  StartCommand parses them with the grammar every command shares (bundled
// short options, "-dDIR", "--dir=DIR", "--" ends the options, -h/--help prints kHelp, a usage
// error exits 2 with a "did you mean"); then args.Has("-k") or args.values["--dir"] (either
// name) and args.positional give what was asked.
#pragma once

namespace tools {

struct Command {
  const char* name;
  const char* summary;  // one line for "quib --help"
  int (*run)(int argc, char** argv);
  // Other names of the command, blank-separated: lhasa's one-letter commands.  "v=--long"
  // is an alias that puts an option before the user's arguments (quib v is quib list --long).
  const char* aliases = "";
};

int CmdList(int argc, char** argv);
int CmdTest(int argc, char** argv);
int CmdExtract(int argc, char** argv);
int CmdAdd(int argc, char** argv);
int CmdDelete(int argc, char** argv);
int CmdTitle(int argc, char** argv);
int CmdPacket(int argc, char** argv);
int CmdInstaller(int argc, char** argv);
int CmdInstall(int argc, char** argv);
int CmdIndex(int argc, char** argv);
int CmdSearch(int argc, char** argv);
int CmdServe(int argc, char** argv);

}  // namespace tools
