#include "installer/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "archive/archive.h"
#include "archive/format.h"
#include "archive/holder.h"
#include "installer/dialogue.h"
#include "installer/edition.h"
#include "installer/engine.h"
#include "installer/image.h"
#include "installer/tempdir.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/locks.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "report/errorscreen.h"
#include "report/fatal.h"
#include "settings/discovery.h"
#include "settings/settings.h"
#include "support/strings.h"
#include "support/timers.h"
#include "ui/keys_messages.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace installer {

int64_t CurrentDriveFreeSpace() {
  return platform::FreeSpace(0);
}

bool ReadPacketEdition(const std::string& file, bool host, int64_t packetStart, Edition& edition) {
  std::vector<uint8_t> head;
  if (ReadBytesAt(file, host, packetStart, archive::kFirstHeaderWindow, head) != 0) {
    report::ShowFatalMessage("ERROR : edition block could not be read !!");
    return false;
  }
  const EditionReading reading = ReadEditionBlock(head);
  // A packet is never installed under another edition's removals.
  if (reading.Refused()) {
    report::ShowFatalMessage("ERROR : " + EditionBlockMessage(reading) + " !!");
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

bool StartModules() {
  platform::ResetDosView();
  platform::InstallFaultHandlers();
  // Everything after this point draws on the screen: without a terminal there is nothing to
  // show the dialogue on, so say so plainly instead of running blind.
  if (!platform::StartScreen(platform::PresenterKind::Terminal, 25)) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) ::close(tty);
    std::fputs(NoTerminalMessage(tty >= 0, std::getenv("TERM")).c_str(), stderr);
    return false;
  }
  support::StartSpeaker();
  support::CalibrateDelay();
  ui::StartScreenWriter();
  support::StartStrings();
  ui::ResetWindows(0x07, false);
  ui::StartKeyboard();
  report::StartErrorHandling();
  archive::ClearHooks();
  settings::StartEnvironment();
  settings::SettingsStartup();
  return true;
}

namespace {

// The data file in the current directory is this run's alone: a second installer started here
// would copy its packet over it and delete it under the first.  The directory stays locked
// until the program ends; one that another update holds is refused with a message.
bool HoldDataFileDirectory() {
  static platform::DirectoryLock lock;
  uint32_t holder = 0;
  if (lock.Held() || lock.Lock(".", false, &holder) != platform::kErrLocked) return true;
  std::string message = "ERROR : another update is running in " + platform::CurrentDirectory();
  if (holder != 0) message += " (process " + std::to_string(holder) + ")";
  report::ShowFatalMessage(message + " !!");
  return false;
}

}  // namespace

InstallerEnd RunInstaller(const char* argv0) {
  platform::SetProgramPath(argv0);
  if (!StartModules()) return InstallerEnd::NoTerminal;
  // Earlier installers wrote their snippet files into private directories here: clear away
  // what interrupted runs left.
  RemoveStalePrivateDirectories();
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
  const int64_t length = sizes.fileSize != 0 || hostOnly ? sizes.fileSize : ui::FileLength(program);
  const int64_t need = FreeSpaceNeed(length, sizes.imageSize);
  if (!FreeSpaceSuffices(CurrentDriveFreeSpace(), need)) {
    report::ShowFatalMessage(FreeSpaceMessage(need));
    return InstallerEnd::Fatal;
  }

  if (sizes.fileSize == sizes.imageSize) {
    dataFile = std::string(kFallbackPacket);
  } else if (!HoldDataFileDirectory()) {
    return InstallerEnd::Fatal;
  } else if (CopyAppendedPacket(source, hostOnly, dataFile, sizes.imageSize) != 0) {
    // A failed copy leaves no packet to install from.
    report::ShowFatalMessage("ERROR : " + dataFile + " could not be written !!");
    return InstallerEnd::Fatal;
  }

  if (!ui::FilePresent(dataFile)) {
    std::string found;
    if (!settings::LocateFile(dataFile, found)) {
      report::ShowFatalMessage("ERROR : " + dataFile + " file not found !!");
      return InstallerEnd::Fatal;
    }
    dataFile = found;
  }
  // Without an appended packet, the fallback packet's own block names the edition.
  if (sizes.fileSize == sizes.imageSize && !ReadPacketEdition(dataFile, false, 0, edition)) {
    return InstallerEnd::Fatal;
  }

  archive::DirHolder* packet = settings::PacketHolder();
  archive::ReadHolderDirectory(dataFile, *packet);
  if (report::ShowStatusReport(archive::ArchiveStatus()) || packet->directory.count == 0)
    return InstallerEnd::Fatal;
  archive::CloseArchive();

  const DialogueEnd end = RunDialogue(dataFile, *packet, edition);
  return end == DialogueEnd::Finished ? InstallerEnd::Finished : InstallerEnd::Fatal;
}

}  // namespace installer
