#include "reader/settings_file.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/screen.h"
#include "settings/settings.h"
#include "support/file_queries.h"
#include "support/paths.h"
#include "support/strings.h"
#include "ui/screen_writer.h"

namespace reader {
namespace {

constexpr size_t kLineCapacity = 255;

std::string ProgramDirectoryFile() {
  std::string program = platform::ProgramPath();
  const size_t cut = program.find_last_of("\\:");
  if (cut == std::string::npos) return "";
  return support::JoinPath(program.substr(0, cut + 1), "READER.INI");
}

// The lines of a text file: each ends at CR LF, LF or CR, is cut to 255 characters, and the
// text ends at the first 1Ah.
std::vector<std::string> ReadLines(const std::string& dosPath) {
  std::vector<std::string> lines;
  platform::File file;
  if (file.Open(dosPath, platform::OpenMode::Read) != 0) return lines;
  std::string text, line;
  char buf[4096];
  uint32_t got = 0;
  while (file.Read(buf, sizeof buf, got) == 0 && got > 0 && text.size() < (1u << 20))
    text.append(buf, got);
  file.Close();
  text = text.substr(0, text.find('\x1A'));
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else if (line.size() < kLineCapacity) {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

SettingsPlace LoadReaderSettings() {
  SettingsPlace place;
  std::string full;
  const std::string candidates[] = {
      support::ExpandFullPath("READER.INI", full) ? full : std::string(), ProgramDirectoryFile(),
      settings::UserSettingsFile(false)};
  for (const std::string& name : candidates) {
    if (name.empty() || !support::FilePresent(name)) continue;
    place.file = name;
    place.found = true;
    break;
  }
  if (!place.found) {  // built-in defaults; written, when it is, to the per-user place
    settings::MutableValues().extractDir = platform::CurrentDirectory();
    return place;
  }
  settings::MutableValues().quibDir = settings::MutableValues().extractDir =
      platform::CurrentDirectory();
  settings::ApplyFileDefaults();
  for (const std::string& line : ReadLines(place.file)) {
    settings::SettingsLine parsed = settings::ParseSettingsLine(line);
    // 43/50 asks for at least that many rows: the screen follows the terminal whatever it is.
    if (parsed.key == "43/50") {
      const std::string value = support::UpperCase(parsed.value);
      if (value == "YES" || value == "TRUE") place.tall = true;
      continue;
    }
    settings::ApplySettingsLine(parsed);
  }
  settings::SettingsValues& v = settings::MutableValues();
  v.fileName = place.file;
  // As the settings module's start-up leaves it: *.PAS is stored as PAS.
  support::RemoveChars(v.textExt, support::CharSet::Of("*."));
  return place;
}

bool SaveReaderSettings(SettingsPlace& place) {
  if (place.file.empty()) place.file = settings::UserSettingsFile(true);
  if (place.file.empty()) return false;
  platform::File file;
  if (file.Create(place.file) != 0) return false;
  std::string text;
  for (const std::string& line : settings::SettingsFileLines())
    text += line + "\r\n";
  const bool ok = file.Write(text.data(), static_cast<uint32_t>(text.size())) == 0;
  file.Close();
  place.found = place.found || ok;
  return ok;
}

}  // namespace reader
