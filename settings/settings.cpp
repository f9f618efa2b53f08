// The settings module: READER.INI, and the start-up and exit duties of the module.
#include "settings/settings.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "archive/holder.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "settings/discovery.h"
#include "support/file_queries.h"
#include "support/paths.h"
#include "support/strings.h"
#include "ui/windows.h"

namespace settings {
namespace {

constexpr size_t kLineCapacity = 255;
constexpr size_t kTextExtCapacity = 8;
constexpr size_t kPrinterCapacity = 4;
constexpr uint8_t kSearchingAttr = 0x0F;

// Module-wide state of the settings module.
struct SettingsState {
  SettingsValues values;
  bool started = false;
  bool exitStepInstalled = false;
  std::unique_ptr<archive::DirHolder> packetHolder;
  std::string startupDir;
  uint16_t startupMode = 0;
  int printerPort = 1;  // the printer module's current port
};

SettingsState& State() {
  static SettingsState state;
  return state;
}

void SettingsExitStep() {
  SettingsExit();
}

// The number of parallel printers the BIOS equipment word reports (bits 14-15).  The host has
// no BIOS printer ports.
int EquipmentPrinterCount() {
  return 0;
}

bool IsYes(std::string_view v) {
  return v == "YES" || v == "TRUE";
}
bool IsNo(std::string_view v) {
  return v == "NO" || v == "FALSE";
}
const char* YesNo(bool b) {
  return b ? "YES" : "NO";
}

// A directory setting: the value when it is an existing directory or the root of a valid
// drive (and fits in a path text), otherwise the current directory.  Writing adds a backslash
// to a directory that ends in neither '\' nor ':', so a directory that fills the path text
// comes back one character longer: without that last backslash it names the same directory.
std::string DirectorySetting(std::string_view value) {
  if (value.size() == support::kPathCapacity + 1 && value.back() == '\\') value.remove_suffix(1);
  if (value.size() <= support::kPathCapacity && support::IsDirectory(value))
    return std::string(value);
  return platform::CurrentDirectory();
}

void SwitchTo8x8Font() {
  if (platform::EgaOrBetter())
    platform::SetTextMode(platform::VideoMode() | platform::kFont8x8Mode);
}

// Reads the text lines of an open file: each line ends at CR LF, LF or CR, is cut to 255
// characters, and the text ends at the first 1Ah (the end-of-file mark of text files).
std::vector<std::string> ReadTextLines(platform::File& file) {
  std::vector<std::string> lines;
  std::string line;
  bool inLine = false;
  bool lastWasCr = false;
  char buf[4096];
  uint32_t got = 0;
  bool done = false;
  while (!done && file.Read(buf, sizeof buf, got) == 0 && got > 0) {
    for (uint32_t i = 0; i < got; ++i) {
      char c = buf[i];
      if (c == '\x1A') {
        done = true;
        break;
      }
      if (c == '\n' && lastWasCr) {
        lastWasCr = false;
        continue;
      }
      lastWasCr = c == '\r';
      if (c == '\r' || c == '\n') {
        lines.push_back(std::move(line));
        line.clear();
        inLine = false;
        continue;
      }
      inLine = true;
      if (line.size() < kLineCapacity) line += c;
    }
  }
  if (inLine) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

const SettingsValues& Values() {
  return State().values;
}
SettingsValues& MutableValues() {
  return State().values;
}
archive::DirHolder* PacketHolder() {
  return State().packetHolder.get();
}
const std::string& StartupDirectory() {
  return State().startupDir;
}

bool ReadRule() {
  std::string path = platform::ProgramPath();
  // A program outside every drive still has a path; DOS reports paths in upper case.
  if (path.empty()) path = support::UpperCase(platform::ProgramHostPath());
  return path.find("READ") != std::string::npos;
}

std::string SchemeName(const ui::ColourScheme& scheme) {
  switch (scheme.NormalAttr) {
    case 0x78:
      return "LIGHTGRAY";
    case 0x1F:
      return "BLUE";
    case 0x3F:
      return "CYAN";
    case 0x4F:
      return "RED";
    case 0x5F:
      return "MAGENTA";
    case 0x2F:
      return "GREEN";
    default:
      return "";  // the monochrome scheme has no name; reading "COLOR=" back changes nothing
  }
}

std::string NormalisePrinter(std::string_view value, int currentPort, int printerCount, int& port) {
  port = currentPort;
  if (value.substr(0, 3) == "LPT" && value.size() >= 4 && value[3] >= '1' && value[3] <= '3' &&
      printerCount >= 2) {
    int digit = value[3] - '0';
    port = (digit >= 2 && digit <= printerCount) ? digit : 1;
  }
  return "LPT" + std::to_string(port);
}

SettingsLine ParseSettingsLine(std::string_view text) {
  std::string line(text.substr(0, kLineCapacity));
  for (char& c : line) {
    if (c == ';' || c == '[') c = '{';
    if (c == ']') c = '}';
  }
  // Comments and bracketed sections go.  A closing bracket with no opening one before it is
  // dropped on its own.
  for (;;) {
    size_t open = line.find('{');
    if (open == std::string::npos) {
      size_t stray = line.find('}');
      if (stray == std::string::npos) break;
      line.erase(stray, 1);
      continue;
    }
    size_t close = line.find('}', open);
    line.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  line = support::Trim(line);  // trailing blanks and control characters, leading blanks

  SettingsLine parsed;
  size_t eq = line.find('=');
  parsed.key = support::UpperCase(line.substr(0, eq));
  if (eq != std::string::npos) parsed.value = line.substr(eq + 1);
  return parsed;
}

void ApplySettingsLine(const SettingsLine& line) {
  if (line.key.empty()) return;
  SettingsValues& v = State().values;
  const std::string value = support::UpperCase(line.value);
  const std::string& key = line.key;
  if (key == "COLOR") {
    if (const ui::ColourScheme* scheme = ui::FindScheme(value)) ApplyColourScheme(*scheme);
  } else if (key == "43/50") {
    if (IsYes(value)) SwitchTo8x8Font();
  } else if (key == "QUIBADDS") {
    if (IsNo(value)) v.quibAdds = false;
  } else if (key == "SHOWSTATS") {
    if (IsYes(value)) v.showStats = true;
  } else if (key == "USEPKUNZIP") {
    if (IsNo(value)) v.usePkunzip = false;
  } else if (key == "SORT") {
    static constexpr std::string_view kFirst = "NFSD";
    size_t mode = value.empty() ? std::string::npos : kFirst.find(value[0]);
    if (mode != std::string::npos) v.sort = static_cast<uint8_t>(mode);
  } else if (key == "TEXTEXT") {
    if (!value.empty()) v.textExt = value.substr(0, kTextExtCapacity);
  } else if (key == "PRINTER") {
    if (!value.empty()) v.printer = value.substr(0, kPrinterCapacity);
  } else if (key == "QUIBDIR") {
    v.quibDir = DirectorySetting(value);
  } else if (key == "EXTRACTDIR") {
    v.extractDir = DirectorySetting(value);
  }
}

void ApplyColourScheme(const ui::ColourScheme& scheme) {
  ui::SetColourScheme(scheme);  // the monochrome rule applies here
  if (archive::DirHolder* holder = PacketHolder()) {
    archive::SetHolderSortMode(*holder, State().values.sort);
  }
}

std::string UserSettingsHostPath() {
  const std::string dir = platform::UserDirectory("XDG_CONFIG_HOME", ".config");
  return dir.empty() ? "" : dir + "/READER.INI";
}

std::string UserSettingsFile(bool create) {
  const std::filesystem::path host = UserSettingsHostPath();
  std::error_code ec;
  if (host.empty()) return "";
  if (create) std::filesystem::create_directories(host.parent_path(), ec);
  if (!create && !std::filesystem::is_regular_file(host, ec)) return "";
  std::string dos = platform::FromHostPath(host.string());
  if (!dos.empty() && dos.size() <= support::kPathCapacity) return dos;
  const char letter = platform::MapPrivateDrive(host.parent_path().string());
  return letter == 0 ? "" : std::string(1, letter) + ":\\READER.INI";
}

void ApplyFileDefaults() {
  SettingsValues& v = State().values;
  ApplyColourScheme(*ui::FindScheme("CYAN"));
  v.quibAdds = true;
  v.showStats = false;
  v.usePkunzip = false;
  v.textExt = "PAS";
  v.printer = "LPT1";
  v.sort = 0;
}

void ReadSettings() {
  SettingsValues& v = State().values;
  v.quibDir = v.extractDir = platform::CurrentDirectory();
  if (support::FilePresent(v.fileName)) {
    // Found in the current directory: its full path is kept, so that the exit step writes it
    // back there whatever the current directory is when the program ends.
    std::string full;
    if (support::ExpandFullPath(v.fileName, full)) v.fileName = full;
  } else {
    ui::WriteAt(ui::Cell{platform::ScreenRows(), 1}, kSearchingAttr, "..Searching for QUIB ..");
    v.fileName = support::JoinPath(support::ProgramDirectory(), "READER.INI");
    // Neither here nor beside the program: the per-user file the reader keeps, when there is
    // one (a program directory the user may not write to keeps no settings file).
    if (!support::FilePresent(v.fileName)) {
      const std::string user = UserSettingsFile(false);
      if (!user.empty()) v.fileName = user;
    }
  }
  if (!support::FilePresent(v.fileName)) {
    ProbeArchiveDirectory(v.quibDir);
    return;
  }
  ApplyFileDefaults();

  platform::File file;
  if (file.Open(v.fileName, platform::OpenMode::Read) != 0) return;
  std::vector<std::string> lines = ReadTextLines(file);
  file.Close();
  for (const std::string& line : lines)
    ApplySettingsLine(ParseSettingsLine(line));
}

std::vector<std::string> SettingsFileLines() {
  const SettingsValues& v = State().values;
  return {
      "COLOR=" + SchemeName(ui::Colours()),
      std::string("43/50=") + YesNo(platform::Font8x8()),
      std::string("SORT=") + kSortNames[v.sort & 3],
      "TEXTEXT=" + v.textExt,
      "EXTRACTDIR=" + support::EnsureTrailingBackslash(v.extractDir),
      "PRINTER=" + v.printer,
      "QUIBDIR=" + support::EnsureTrailingBackslash(v.quibDir),
      std::string("QUIBADDS=") + YesNo(v.quibAdds),
      std::string("SHOWSTATS=") + YesNo(v.showStats),
  };
}

support::Status WriteSettings() {
  SettingsValues& v = State().values;
  if (!support::FilePresent(v.fileName)) {
    // Beside the reader program, or in the root of the current drive when it is nowhere.
    v.fileName = support::JoinPath(FindFile("READER.EXE"), "READER.INI");
  }
  if (v.fileName.empty()) return support::Status::kPathNotFound;
  platform::File file;
  if (uint16_t err = file.Create(v.fileName)) return support::Status(err);
  std::string text;
  for (const std::string& line : SettingsFileLines())
    text += line + "\r\n";
  uint16_t err = file.Write(text.data(), static_cast<uint32_t>(text.size()));
  if (err == 0) err = file.Close();
  return support::Status(err);
}

void SettingsStartup() {
  SettingsState& s = State();
  if (!s.exitStepInstalled) {
    platform::AddExitStep(SettingsExitStep);
    s.exitStepInstalled = true;
  }
  s.started = true;
  s.packetHolder = archive::NewHolder(s.values.sort);
  s.startupMode = platform::CurrentTextMode();
  if (ReadRule()) ReadSettings();

  std::string quib = GetEnvValue("QUIB");
  std::string full;
  if (support::DirExists(quib) && support::ExpandFullPath(quib, full))
    s.values.quibDir = support::EnsureTrailingBackslash(full);

  s.startupDir = platform::CurrentDirectory();
  support::RemoveChars(s.values.textExt, support::CharSet::Of("*."));
  s.values.printer =
      NormalisePrinter(s.values.printer, s.printerPort, EquipmentPrinterCount(), s.printerPort);
  ui::ApplyMonochromeRule();
}

void SettingsExit() {
  SettingsState& s = State();
  if (!s.started) return;
  s.started = false;
  ui::CloseAllPlain();
  // An exit hook has nobody to tell of a settings file it could not write.
  if (ReadRule()) (void)WriteSettings();
  archive::DisposeHolder(s.packetHolder);
  platform::SetTextMode(s.startupMode);
  ui::ShowCursor();
  if (!s.startupDir.empty()) {
    platform::SelectDrive(s.startupDir[0]);
    platform::ChangeDirectory(s.startupDir);
  }
}

}  // namespace settings
