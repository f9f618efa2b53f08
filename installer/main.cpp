// quibinst: the update installer.  The month's packet rides behind the program image.
#include <cstdio>
#include <string>
#include <string_view>

#include "installer/edition.h"
#include "installer/startup.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/env.h"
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
    "The update installer of a QUIB snippet collection.  Run in a terminal of at\n"
    "least 80 x 25, it finds the collection's directory (READER.INI, a CRT.QIB\n"
    "probe, the QUIB variable, the PATH, a walk of the current drive), or takes\n"
    "DIR, and asks you to confirm it: Enter confirms, Esc or Down leaves without\n"
    "touching anything.  It then removes the snippets this update supersedes and\n"
    "files every snippet of the packet it carries into its topic file; Esc stops\n"
    "after the current one.  It copies its packet into QUIB<tag>.DDD in the\n"
    "current directory first, which must be writable.  Once it has left the full\n"
    "screen it says on standard error what was done.\n"
    "\n"
    "Environment: QUIB (the collection directory), QUIB_DRIVES (the drive map, as\n"
    "'C=/srv/quib;D=/mnt/usb'), NO_COLOR, QUIB_SOUND=off.  See quibinst(1).\n"
    "Exit status: 0 finished or left, 1 an error or no terminal, 255 Ctrl-C.\n";

// The program's own name, as the user called it.
std::string ProgramName(const char* argv0) {
  const std::string_view path = argv0 != nullptr && *argv0 != 0 ? argv0 : "quibinst";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// What the program carries: "the edition 9712 (December, 1997)", or what it carries instead.
std::string CarriedText(const char* argv0) {
  platform::SetProgramPath(argv0);
  installer::Edition edition;
  std::string problem;
  if (installer::CarriedEdition(platform::ProgramHostPath(), edition, problem)) {
    return "the edition " + edition.tag + " (" + platform::Cp437ToUtf8(edition.month) + ")";
  }
  return problem.empty() ? "no packet (it installs the fallback packet)"
                         : "a packet whose edition block is bad: " + problem;
}

// --help and --version answer without touching the terminal or any file; the exit code after
// one was given and answered, otherwise -1.
int AnswerInformationOption(const std::string& name, const char* argv0, std::string_view arg) {
  if (arg == "--help" || arg == "-h") {
    std::printf("Usage: %s [DIR | --help | --version]\n", name.c_str());
    std::fputs(kHelp, stdout);
    std::printf("This installer carries %s.\n", CarriedText(argv0).c_str());
  } else if (arg == "--version") {
    std::printf("%s (quibinst %s), carrying %s\n", name.c_str(), QUIB_VERSION,
                CarriedText(argv0).c_str());
  } else {
    return -1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The directory given on the command line, any host path (or a DOS one); false, said on
// standard error, when the DOS view cannot reach it.
bool ProposedPath(const std::string& name, std::string_view dir, std::string& proposed) {
  if (!dir.empty() && dir[0] == '-') {
    std::fprintf(stderr, "%s: unknown option '%.*s'; see %s --help\n", name.c_str(),
                 static_cast<int>(dir.size()), dir.data(), name.c_str());
    return false;
  }
  platform::ResetDosView();
  // A DOS path is taken as it is; a host path that the view cannot reach comes back unchanged.
  const bool dosForm =
      (dir.size() >= 2 && dir[1] == ':') || dir.find('\\') != std::string_view::npos;
  if (!dosForm && platform::CollectionDirectoryPath(dir) == dir) {
    std::fprintf(stderr, "%s: %.*s: no drive of the drive map holds it\n", name.c_str(),
                 static_cast<int>(dir.size()), dir.data());
    return false;
  }
  proposed = dir;
  return true;
}

std::string& EndingText() {
  static std::string text;
  return text;
}

// The last exit step: the full screen is gone by then, so the line stays in the terminal.
void SayHowItEnded() {
  std::fputs(EndingText().c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = ProgramName(argv[0]);
  if (argc == 2) {
    if (int code = AnswerInformationOption(name, argv[0], argv[1]); code >= 0) return code;
  }
  if (argc > 2) {
    std::fprintf(stderr, "%s: one directory at most; see %s --help\n", name.c_str(), name.c_str());
    return 1;
  }
  std::string proposed;
  if (argc == 2 && !ProposedPath(name, argv[1], proposed)) return 1;

  // Registered before the screen's own step, so that it runs after the screen is given back.
  platform::AddExitStep(SayHowItEnded);
  installer::Installer installer(argv[0]);
  installer::InstallerReport report;
  const installer::InstallerEnd end = installer.RunInstaller(proposed, report);
  EndingText() = installer::EndingLine(name, end, report);
  // Every ending goes through the exit chain: the settings file is written, the terminal
  // restored.
  platform::Halt(ExitCodeOf(end));
}
