// The subcommands of `quib`.  Each takes the arguments after its own name and returns the
// process exit code.  The table in quib_main.cpp lists them; a new subcommand lives in its own
// cmd_*.cpp and gets a line there.
#pragma once

namespace tools {

struct Command {
  const char* name;
  const char* summary;  // one line for "quib --help"
  int (*run)(int argc, char** argv);
};

int RunList(int argc, char** argv);
int RunTest(int argc, char** argv);
int RunExtract(int argc, char** argv);
int RunAdd(int argc, char** argv);
int RunDelete(int argc, char** argv);
int RunTitle(int argc, char** argv);
int RunPacket(int argc, char** argv);
int RunInstaller(int argc, char** argv);
int RunInstall(int argc, char** argv);

}  // namespace tools
