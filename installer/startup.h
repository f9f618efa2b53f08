// The installer's entry: every module's start-up in its fixed order, then the packet
// preparation (image size, free-space rule, copy of the appended packet into the data file,
// the fallback packet, the packet's directory) and the dialogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/dialogue.h"
#include "installer/edition.h"
#include "platform/locks.h"

namespace installer {

inline constexpr std::string_view kDataFileName = "QUIB9711.DDD";
inline constexpr std::string_view kFallbackPacket = "\\QUIB\\FILES\\GREPQUIB.QIB";

// Said on standard error, with exit code 1, when the installer finds no usable terminal
// (no /dev/tty, or one without the capabilities the screen needs, such as TERM=dumb).
inline constexpr const char* kNoTerminalMessage =
    "quibinst: needs a terminal (80 x 25 or larger)\n";
inline constexpr int kNoTerminalExitCode = 1;
// What the installer says when it cannot start its screen: kNoTerminalMessage without a
// terminal, and on one whose type `term` (the TERM variable; null when unset) is unset or
// "dumb", that the type is what stops it.
std::string NoTerminalMessage(bool haveTerminal, const char* term);

// The free space of the current drive for the free-space rule.
int64_t CurrentDriveFreeSpace();

// Every module started, in its fixed order, as the object is made: each stage is a member made
// from the stage before it, so that no module starts before those it uses.  First the DOS view
// and the runtime's fault trap, then the screen kit, then the speaker and delay, the screen
// writer, the string helpers, the window stack, keyboard and message boxes, the error trap and
// report and the archive library, and last the environment module and the settings module.
// Without a usable terminal it says so (NoTerminalMessage) and starts nothing after the screen
// kit.  The modules stop through the exit chain.
class Modules {
 public:
  Modules() = default;
  Modules(const Modules&) = delete;
  Modules& operator=(const Modules&) = delete;
  // False without a usable terminal.
  bool Started() const { return settings_.started; }

 private:
  struct Runtime {
    Runtime();
  };
  struct Screen {
    explicit Screen(const Runtime&);
    bool started = false;
  };
  struct Services {
    explicit Services(const Screen& screen);
    bool started = false;
  };
  struct Settings {
    explicit Settings(const Services& services);
    bool started = false;
  };
  Runtime runtime_;
  Screen screen_{runtime_};
  Services services_{screen_};
  Settings settings_{services_};
};

// The edition of the packet at `packetStart` of a file (the program with its appended packet):
// the one its edition block names, or the default edition without a block.  A block that is
// damaged or cut short is shown in a fatal message and answers false, before anything is
// written.
bool ReadPacketEdition(const std::string& file, bool host, int64_t packetStart, Edition& edition);

// How a run of the installer ended; the program's entry turns it into the exit code.
enum class InstallerEnd {
  Finished,    // the closing steps ran (exit code 0)
  Fatal,       // a fatal message was shown (report::kFatalExitCode)
  NoTerminal,  // kNoTerminalMessage was said (kNoTerminalExitCode)
};

// What a run tells the program's entry, for the line it says on standard error once the full
// screen is gone.
struct InstallerReport {
  bool dialogueRan = false;
  DialogueReport dialogue;
  // The data file could not be written: its host path and the status.
  std::string dataFileHostPath;
  uint16_t dataFileStatus = 0;
};

// One run of the installer, made at the program's entry: its making starts every module
// (Modules, after the program's path is known) and it holds what stays to the program's end, the
// lock on the data file's directory.  The program ends through the exit chain without taking it
// apart, so that the lock is held until the process is gone.
class Installer {
 public:
  explicit Installer(const char* argv0);
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // The run after the start-up: the packet preparation and the dialogue.  A non-empty
  // `proposed` directory (a host path, or a DOS path) is offered at the prompt instead of the
  // probe's finding.
  InstallerEnd RunInstaller(std::string_view proposed, InstallerReport& report);

 private:
  struct ProgramPath {
    explicit ProgramPath(const char* argv0);
  };
  bool HoldDataFileDirectory();

  ProgramPath program_;
  Modules modules_;
  platform::DirectoryLock dataFileDirectory_;
};

// The edition of the packet an installer program (a host path) carries; false when it carries
// none, or its edition block is damaged (`problem` then says how).
bool CarriedEdition(const std::string& hostProgram, Edition& edition, std::string& problem);

// The line said on standard error after a run that reached the dialogue or failed on the way
// ("" when there is nothing to say): what was done and where, the stop by Esc, why nothing was
// done, or the fatal message, each after "PROGRAM: ".
std::string EndingLine(std::string_view program, InstallerEnd end, const InstallerReport& report);

}  // namespace installer
