// quibinst: the update installer.  The month's packet rides behind the program image.
#include "installer/startup.h"
#include "platform/runtime.h"
#include "support/fatal.h"

namespace {

int ExitCodeOf(installer::InstallerEnd end) {
  switch (end) {
    case installer::InstallerEnd::Finished:
      return 0;
    case installer::InstallerEnd::Fatal:
      return support::kFatalExitCode;
    case installer::InstallerEnd::NoTerminal:
      return installer::kNoTerminalExitCode;
  }
  return support::kFatalExitCode;
}

}  // namespace

int main(int /*argc*/, char** argv) {
  // Every ending goes through the exit chain: the settings file is written, the terminal
  // restored.
  platform::Halt(ExitCodeOf(installer::RunInstaller(argv[0])));
}
