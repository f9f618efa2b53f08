// A small program that starts the modules up to the settings module the way the installer
// does, prints the settings, and ends through the exit chain.  The READ-rule tests copy it
// under different names and directories and run it as a user would.
//
// With the arguments "elsewhere DIR" it starts up, moves into the directory DIR and is then
// stopped by SIGTERM, as a run is stopped while it works in another directory.
//
// With the argument "walk" it instead presses Ctrl-C and then searches the whole drive for a
// file that is nowhere: the walk must end the program through the exit chain.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "archive/holder.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "settings/discovery.h"
#include "settings/settings.h"
#include "support/strings.h"
#include "ui/screen_writer.h"

int main(int argc, char** argv) {
  platform::SetProgramPath(argv[0]);
  if (argc > 1 && std::strcmp(argv[1], "walk") == 0) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    platform::InstallFaultHandlers();
    platform::AddExitStep([] { std::printf("exit chain\n"); });
    std::raise(SIGINT);
    std::printf("found '%s'\n", settings::FindFile("NOWHERE.QIB").c_str());
    return 0;
  }
  platform::StartScreen(platform::PresenterKind::Headless, 25);
  support::StartStrings();
  ui::StartScreenWriter();
  settings::StartEnvironment();
  settings::SettingsStartup();
  const settings::SettingsValues& v = settings::Values();
  std::printf("PROGRAM=%s\n", platform::ProgramPath().c_str());
  std::printf("COLOR=%s\n", settings::SchemeName(ui::Colours()).c_str());
  std::printf("SORT=%d\n", v.sort);
  std::printf("HOLDERSORT=%d\n", settings::PacketHolder()->sortMode);
  std::printf("TEXTEXT=%s\n", v.textExt.c_str());
  std::printf("PRINTER=%s\n", v.printer.c_str());
  std::printf("QUIBDIR=%s\n", v.quibDir.c_str());
  std::printf("EXTRACTDIR=%s\n", v.extractDir.c_str());
  std::printf("FILE=%s\n", v.fileName.c_str());
  std::printf("ROW25=%s\n", platform::RowText(25).c_str());
  std::fflush(stdout);
  if (argc > 2 && std::strcmp(argv[1], "elsewhere") == 0) {
    platform::InstallFaultHandlers();
    if (platform::ChangeDirectory(argv[2]) != 0) return 3;
    std::raise(SIGTERM);
    platform::PollBreak();
    return 4;  // the break must have ended the program
  }
  platform::Halt(0);
}
