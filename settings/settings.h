// The settings module: the preferences shared with the reader program through READER.INI,
// and the module's start-up and exit duties (packet list holder, text buffer, start-up
// directory and text mode).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

// Sort names by mode (0..3): the list orders of the directory list holder.
inline constexpr const char* kSortNames[4] = {"NUMBER", "FROM", "SUBJECT", "DATE"};

// The settings values.  The colour scheme is the active scheme of the screen writer and the
// 43/50-line mode is the screen's; the others are held here.
struct SettingsValues {
  std::string fileName = "READER.INI";  // becomes a full path when found beside the program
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

}  // namespace settings
