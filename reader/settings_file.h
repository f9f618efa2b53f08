// READER.INI as the reader keeps it: read and written by the settings file's own rules, in the
// one file the installer shares.
//
// The file is looked for in the current directory, then beside the program, then in the
// per-user place ($XDG_CONFIG_HOME/quib/READER.INI, ~/.config/quib/READER.INI without it).  It
// is written back to where it was found, or, when none was found, to the per-user place.  The
// file keeps its nine lines: the reader's own state lives elsewhere (reader/state.h).
#pragma once

#include <string>

namespace reader {

struct SettingsPlace {
  std::string file;    // DOS path of the file read or to be written
  bool found = false;  // a file was read
  bool tall = false;   // 43/50=YES: at least 43 rows
};

// Reads the settings file into the settings module's values (the colour scheme becomes the
// active one); without a file the built-in defaults stay.
SettingsPlace LoadReaderSettings();
// Writes the nine lines; false when the file could not be written.
bool SaveReaderSettings(SettingsPlace& place);

}  // namespace reader
