#include "installer/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "archive/holder.h"
#include "installer/dialogue.h"
#include "installer/edition.h"
#include "installer/engine.h"
#include "installer/image.h"
#include "installer/packet.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/locks.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "report/errorscreen.h"
#include "report/fatal.h"
#include "settings/discovery.h"
#include "settings/settings.h"
#include "support/errors.h"
#include "support/file_queries.h"
#include "support/strings.h"
#include "support/timers.h"
#include "ui/keys_messages.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace installer {

int64_t CurrentDriveFreeSpace() {
  return platform::FreeSpace(0);
}

namespace {

constexpr std::string_view kEditionUnread = "ERROR : edition block could not be read !!";

// A packet is never installed under another edition's removals.
void ShowEditionRefused(const EditionReading& reading) {
  report::ShowFatalMessage("ERROR : " + EditionBlockMessage(reading) + " !!");
}

}  // namespace

bool ReadPacketEdition(const std::string& file, bool host, int64_t packetStart, Edition& edition) {
  EditionReading reading;
  if (ReadEditionAt(file, host, packetStart, reading).Failed()) {
    report::ShowFatalMessage(kEditionUnread);
    return false;
  }
  if (reading.Refused()) {
    ShowEditionRefused(reading);
    return false;
  }
  edition = reading.edition;
  return true;
}

std::string NoTerminalMessage(bool haveTerminal, const char* term) {
  // A terminal of any size may say TERM=dumb, or nothing: the screen then cannot place its
  // cursor there, which is what the user can mend.
  if (!haveTerminal) return kNoTerminalMessage;
  if (term == nullptr || *term == '\0') {
    return "quibinst: TERM is not set: the screen needs a type such as TERM=xterm\n";
  }
  if (std::string_view(term) == "dumb") {
    return "quibinst: TERM=dumb cannot draw the screen: set a type such as TERM=xterm\n";
  }
  return kNoTerminalMessage;
}

Modules::Runtime::Runtime() {
  platform::ResetDosView();
  platform::InstallFaultHandlers();
  // Said before the full screen hides the terminal, so that it is there when the run ends.
  if (const std::string note = settings::QuibVariableNote(); !note.empty()) {
    std::fprintf(stderr, "quibinst: %s\n", note.c_str());
  }
}

Modules::Screen::Screen(const Runtime&) {
  // Everything after this point draws on the screen: without a terminal there is nothing to
  // show the dialogue on, so say so plainly instead of running blind.
  started = platform::StartScreen(platform::PresenterKind::Terminal, 25);
  if (!started) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) ::close(tty);
    std::fputs(NoTerminalMessage(tty >= 0, std::getenv("TERM")).c_str(), stderr);
  }
}

Modules::Services::Services(const Screen& screen) : started(screen.started) {
  if (!started) return;
  support::StartSpeaker();
  support::CalibrateDelay();
  ui::StartScreenWriter();
  support::StartStrings();
  ui::ResetWindows(0x07, false);
  ui::StartKeyboard();
  report::StartErrorHandling();
  archive::ClearHooks();
}

Modules::Settings::Settings(const Services& services) : started(services.started) {
  if (!started) return;
  settings::StartEnvironment();
  settings::SettingsStartup();
}

Installer::ProgramPath::ProgramPath(const char* argv0) {
  platform::SetProgramPath(argv0);
}

Installer::Installer(const char* argv0) : program_(argv0) {}

// The data file in the current directory is this run's alone: a second installer started here
// would copy its packet over it and delete it under the first.  The directory stays locked
// until the program ends; one that another update holds is refused with a message.
bool Installer::HoldDataFileDirectory() {
  platform::DirectoryLock& lock = dataFileDirectory_;
  uint32_t holder = 0;
  if (lock.Held() || lock.Lock(".", false, &holder) != platform::kErrLocked) return true;
  std::string message = "ERROR : another update is running in " + platform::CurrentDirectory();
  if (holder != 0) message += " (process " + std::to_string(holder) + ")";
  report::ShowFatalMessage(message + " !!");
  return false;
}

namespace {

// The packet in the data file, its directory read in the packet list holder's sort mode: false
// after its fatal message (none for a packet without members).
bool OpenDataFile(const std::string& dataFile, Packet& packet) {
  const PacketOptions options{PacketAccess::ReadWrite, settings::PacketHolder()->sortMode};
  switch (packet.Open(dataFile, options)) {
    case PacketFailure::None:
      return packet.Directory().count != 0;
    case PacketFailure::EditionUnread:
      report::ShowFatalMessage(kEditionUnread);
      return false;
    case PacketFailure::EditionRefused:
      ShowEditionRefused(packet.EditionBlock());
      return false;
    case PacketFailure::Directory:
      report::ShowStatusReport(packet.Status());
      return false;
  }
  return false;
}

// The directory given on the command line in the path field's form ("C:\QUIB\"), seen
// through the DOS view as start-up left it, so that a private drive it needs stays mapped.
std::string OfferedPath(std::string_view proposed) {
  if (proposed.empty()) return {};
  std::string offered = platform::CollectionDirectoryPath(proposed);
  if (offered.back() != '\\') offered += '\\';
  return offered;
}

}  // namespace

InstallerEnd Installer::RunInstaller(std::string_view proposed, InstallerReport& said) {
  if (!modules_.Started()) return InstallerEnd::NoTerminal;
  PrepareScreen();

  // The program is read through the DOS view, or by its host path when no drive holds it.
  const std::string program = platform::ProgramPath();
  const bool hostOnly = program.empty();
  const std::string source = hostOnly ? platform::ProgramHostPath() : program;
  const ImageSizes sizes = hostOnly ? ReadImageSizeHost(source) : ReadImageSize(source);
  Edition edition = DefaultEdition();
  if (sizes.fileSize > sizes.imageSize &&
      !ReadPacketEdition(source, hostOnly, sizes.imageSize, edition)) {
    return InstallerEnd::Fatal;
  }
  std::string dataFile = DataFileName(edition);

  // The program's length as it was measured; only a program that could not be read counts
  // with the length its directory entry lists.
  const int64_t length =
      sizes.fileSize != 0 || hostOnly ? sizes.fileSize : support::FileLength(program);
  const int64_t need = FreeSpaceNeed(length, sizes.imageSize);
  if (!FreeSpaceSuffices(CurrentDriveFreeSpace(), need)) {
    report::ShowFatalMessage(FreeSpaceMessage(need));
    return InstallerEnd::Fatal;
  }

  if (sizes.fileSize == sizes.imageSize) {
    dataFile = std::string(kFallbackPacket);
  } else if (!HoldDataFileDirectory()) {
    return InstallerEnd::Fatal;
  } else if (uint16_t st = CopyAppendedPacket(source, hostOnly, dataFile, sizes.imageSize)) {
    // A failed copy leaves no packet to install from.
    said.dataFileStatus = st;
    platform::ToHostPath(dataFile, said.dataFileHostPath);
    report::ShowFatalMessage("ERROR : " + dataFile + " could not be written !!");
    return InstallerEnd::Fatal;
  }

  if (!support::FilePresent(dataFile)) {
    std::string found;
    if (!settings::LocateFile(dataFile, found)) {
      report::ShowFatalMessage("ERROR : " + dataFile + " file not found !!");
      return InstallerEnd::Fatal;
    }
    dataFile = found;
  }
  // The packet's own block names the edition: the one read from the program for an appended
  // packet, the fallback packet's for the fallback packet.
  Packet packet;
  if (!OpenDataFile(dataFile, packet)) return InstallerEnd::Fatal;

  said.dialogueRan = true;
  const DialogueEnd end = RunDialogue(packet, OfferedPath(proposed), &said.dialogue);
  return end == DialogueEnd::Finished ? InstallerEnd::Finished : InstallerEnd::Fatal;
}

bool CarriedEdition(const std::string& hostProgram, Edition& edition, std::string& problem) {
  const ImageSizes sizes = ReadImageSizeHost(hostProgram);
  EditionReading reading;
  if (sizes.fileSize <= sizes.imageSize ||
      ReadEditionAt(hostProgram, true, sizes.imageSize, reading).Failed()) {
    return false;
  }
  if (reading.Refused()) {
    problem = EditionBlockMessage(reading);
    return false;
  }
  edition = reading.edition;
  return true;
}

namespace {

// Why a file could not be written, in the words of the host: a short write is a full disk;
// otherwise the creation is tried once more, exclusively, for the host's own reason.
std::string WriteFailureReason(const std::string& hostPath, uint16_t status) {
  if (status == platform::kErrDiskFull || status == kShortWrite) return std::strerror(ENOSPC);
  const int fd =
      ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(hostPath.c_str());
  return support::Trim(platform::Cp437ToUtf8(support::ErrorText(status)));
}

// "added 12, already present 3, removed 2 in /srv/quib (C:\QUIB\)".
std::string WhatWasDone(const DialogueReport& d) {
  const PassCounts& n = d.counts;
  std::string line = "added " + std::to_string(n.added) + ", already present " +
                     std::to_string(n.present) + ", removed " + std::to_string(n.removed);
  if (n.skipped != 0) line += ", skipped " + std::to_string(n.skipped);
  std::string host;
  const std::string shown = platform::Cp437ToUtf8(d.path);
  if (platform::ToHostPath(d.path, host) == 0 && !host.empty()) {
    line += " in " + host + " (" + shown + ")";
  } else {
    line += " in " + shown;
  }
  return line;
}

std::string DialogueLine(const DialogueReport& d) {
  using Outcome = DialogueReport::Outcome;
  switch (d.outcome) {
    case Outcome::NotConfirmed:
      return "nothing done: the path prompt was left without confirming";
    case Outcome::NoSuchPath:
      return "nothing done: " + platform::Cp437ToUtf8(d.path) + " does not exist";
    case Outcome::Completed:
      return WhatWasDone(d);
    case Outcome::Stopped:
      return "stopped by Esc after " + std::to_string(d.counts.visited) + " of " +
             std::to_string(d.total) + " members: " + WhatWasDone(d);
    case Outcome::Fatal:
      break;
  }
  return {};
}

}  // namespace

std::string EndingLine(std::string_view program, InstallerEnd end, const InstallerReport& report) {
  std::string said;
  if (report.dataFileStatus != 0) {
    said = "cannot write the data file " + report.dataFileHostPath + ": " +
           WriteFailureReason(report.dataFileHostPath, report.dataFileStatus) +
           " (the installer copies its packet there, into the current directory: run it from "
           "a directory you may write to)";
  } else if (end == InstallerEnd::Fatal) {
    said = platform::Cp437ToUtf8(report::LastFatalMessage());
    if (report.dialogueRan && report.dialogue.outcome == DialogueReport::Outcome::Fatal)
      said += "; before it: " + WhatWasDone(report.dialogue);
  } else if (end == InstallerEnd::Finished && report.dialogueRan) {
    said = DialogueLine(report.dialogue);
  }
  return said.empty() ? said : std::string(program) + ": " + said + "\n";
}

}  // namespace installer
