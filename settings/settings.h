// The settings module: the preferences shared with the reader program through READER.INI,
// and the module's start-up and exit duties (packet list holder, start-up
// directory and text mode).
//
// READER.INI is read at start-up and written at exit only when the program's own path holds
// "READ" (ReadRule).  Otherwise the built-in defaults apply and no file is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"
#include "ui/screen_writer.h"

namespace archive {
struct DirHolder;
}

namespace settings {

// Sort names by mode (0..3): the list orders of the directory list holder.
inline constexpr const char* kSortNames[4] = {"NUMBER", "FROM", "SUBJECT", "DATE"};

// The settings values.  The colour scheme is the active scheme of the screen writer and the
// 43/50-line mode is the screen's; the others are held here.
struct SettingsValues {
  std::string fileName = "READER.INI";  // becomes its full path when it is found
  uint8_t sort = 0;
  std::string textExt = "PAS";  // at most 8 characters
  std::string extractDir;
  std::string printer = "LPT1";  // at most 4 characters
  std::string quibDir;
  bool quibAdds = true;
  bool showStats = false;
  bool usePkunzip = false;
};

const SettingsValues& Values();
SettingsValues& MutableValues();

// The module's start-up, run last of all module start-ups; installs SettingsExit as an exit
// step (once per process).
void SettingsStartup();
// The exit hook: closes all windows, writes READER.INI under the READ rule, releases the
// packet list holder, restores the text mode, the cursor and the start-up
// directory.  Does nothing when the module is not started.
void SettingsExit();
void ReadSettings();
// The values a settings file starts from when one is read (the CYAN scheme, QUIBADDS, ...);
// ReadSettings applies them before the file's lines.
void ApplyFileDefaults();
// Writes the nine lines to the settings file read at start-up, or when there was none, to
// READER.INI beside the reader program (or in the root of the current drive): 0, 3 when there
// is no name for it, or the status of its creation or write.
[[nodiscard]] support::Status WriteSettings();
// Makes the scheme the active one (the monochrome rule applies), and sets the packet list
// holder's sort mode to the current SORT value.
void ApplyColourScheme(const ui::ColourScheme& scheme);

// The per-user settings file that the reader keeps: $XDG_CONFIG_HOME/quib/READER.INI, or
// ~/.config/quib/READER.INI.  UserSettingsHostPath gives its host path ("" without a home);
// UserSettingsFile its DOS path, "" when it does not exist (unless `create`, which makes its
// directory) or no drive holds it.  Read under the READ rule when there is no READER.INI in the
// current directory or beside the program.
std::string UserSettingsHostPath();
std::string UserSettingsFile(bool create);

// True when the program's own path holds "READ" (case-sensitive; paths are upper case).
bool ReadRule();

// State owned by the module between start-up and exit.
archive::DirHolder* PacketHolder();  // nullptr outside start-up .. exit
const std::string& StartupDirectory();

// --- the parts of reading and writing that need no files ---

// One settings line taken apart: comments (from ';') and bracketed sections removed, blanks
// trimmed, split at the first '='.  The key is upper-cased; the value is as written.
struct SettingsLine {
  std::string key;
  std::string value;
};
SettingsLine ParseSettingsLine(std::string_view line);
// Applies one parsed line through the key table (the value is upper-cased first).  Lines with
// an empty key, unknown keys and unknown values change nothing.
void ApplySettingsLine(const SettingsLine& line);
// The nine lines WriteSettings writes, without their line ends.
std::vector<std::string> SettingsFileLines();
// The colour name of a scheme by its NormalAttr ("" for the monochrome scheme).
std::string SchemeName(const ui::ColourScheme& scheme);
// The printer rule of start-up: the text "LPT" + port, and the port to use.
std::string NormalisePrinter(std::string_view value, int currentPort, int printerCount, int& port);

}  // namespace settings
