// quibinst: the update installer.  The month's packet rides behind the program image.
#include <cstdio>
#include <string_view>

#include "installer/startup.h"
#include "platform/runtime.h"
#include "report/fatal.h"

namespace {

int ExitCodeOf(installer::InstallerEnd end) {
  switch (end) {
    case installer::InstallerEnd::Finished:
      return 0;
    case installer::InstallerEnd::Fatal:
      return report::kFatalExitCode;
    case installer::InstallerEnd::NoTerminal:
      return installer::kNoTerminalExitCode;
  }
  return report::kFatalExitCode;
}

constexpr const char* kHelp =
    "Usage: quibinst [--help | --version]\n"
    "The update installer of a QUIB snippet collection.  Run in a terminal of at\n"
    "least 80 x 25, it finds the collection's directory (READER.INI, a CRT.QIB\n"
    "probe, the QUIB variable, the PATH, a walk of the current drive) and asks you\n"
    "to confirm it: Enter confirms, Esc or Down leaves without touching anything.\n"
    "It then removes the snippets this update supersedes and files every snippet\n"
    "of the packet it carries into its topic file; Esc stops after the current one.\n"
    "\n"
    "Environment: QUIB (the collection directory), QUIB_DRIVES (the drive map, as\n"
    "'C=/srv/quib;D=/mnt/usb'), NO_COLOR, QUIB_SOUND=off.  See quibinst(1).\n"
    "Exit status: 0 finished or left, 1 an error or no terminal, 255 Ctrl-C.\n";

// quibinst reads no arguments; these two alone answer without touching the terminal or any
// file.  The exit code after one was given and answered, otherwise -1.
int AnswerInformationOption(int argc, char** argv) {
  if (argc != 2) return -1;
  const std::string_view arg = argv[1];
  if (arg == "--help") {
    std::fputs(kHelp, stdout);
  } else if (arg == "--version") {
    std::printf("quibinst %s\n", QUIB_VERSION);
  } else {
    return -1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = AnswerInformationOption(argc, argv); code >= 0) return code;
  // Every ending goes through the exit chain: the settings file is written, the terminal
  // restored.
  platform::Halt(ExitCodeOf(installer::RunInstaller(argv[0])));
}
