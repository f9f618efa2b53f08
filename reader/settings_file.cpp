#include "reader/settings_file.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/screen.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "support/strings.h"
#include "ui/keys_messages.h"
#include "ui/screen_writer.h"

namespace reader {
namespace {

constexpr size_t kLineCapacity = 255;

// A host path as a DOS path: through the drive map, else through a drive of its own.
std::string DosPathOf(const std::filesystem::path& host) {
  std::string dos = platform::FromHostPath(host.string());
  if (!dos.empty()) return dos;
  const char letter = platform::MapPrivateDrive(host.parent_path().string());
  if (letter == 0) return "";
  return std::string(1, letter) + ":\\" + host.filename().string();
}

std::string ProgramDirectoryFile() {
  std::string program = platform::ProgramPath();
  const size_t cut = program.find_last_of("\\:");
  if (cut == std::string::npos) return "";
  return settings::JoinPath(program.substr(0, cut + 1), "READER.INI");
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

std::string UserSettingsHostPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config != nullptr && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "/") / ".config";
  }
  return (base / "quib" / "READER.INI").string();
}

SettingsPlace LoadReaderSettings() {
  SettingsPlace place;
  std::string full;
  const std::string candidates[] = {
      settings::ExpandFullPath("READER.INI", full) ? full : std::string(), ProgramDirectoryFile(),
      DosPathOf(UserSettingsHostPath())};
  for (const std::string& name : candidates) {
    if (name.empty() || !ui::FilePresent(name)) continue;
    place.file = name;
    place.found = true;
    break;
  }
  if (!place.found) {
    place.file = candidates[2];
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
  if (place.file.empty()) place.file = DosPathOf(UserSettingsHostPath());
  if (place.file.empty()) return false;
  if (!place.found && place.file == DosPathOf(UserSettingsHostPath())) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(UserSettingsHostPath()).parent_path(),
                                        ec);
  }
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
