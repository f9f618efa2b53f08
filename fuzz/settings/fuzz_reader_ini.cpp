// Fuzz target: any bytes as a whole READER.INI, read by the settings module's start-up and
// written back by its exit step, on a private drive.  (The program's own name holds READ, so
// the file is read and written as the reader program's is.)  After every input:
//   - every setting is within its capacity;
//   - the exit step wrote exactly the nine lines, where the file was found;
//   - those lines, read by a second start-up, give the same settings, but for what the
//     settings file cannot carry (see SameAfterRoundTrip).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_kit.h"
#include "platform/screen.h"
#include "settings/discovery.h"
#include "settings/settings.h"
#include "support/paths.h"
#include "support/strings.h"
#include "ui/screen_writer.h"

namespace {

namespace fs = std::filesystem;
using fuzzkit::Require;

fs::path g_work;  // C:\WORK, the current directory, where READER.INI lies

struct Seen {
  settings::SettingsValues values;
  std::string scheme;  // the colour scheme's name
  bool font8x8 = false;
  std::vector<std::string> lines;  // what the exit step is to write
};

// Start-up, a look at the settings, exit (which writes the file).
Seen StartAndExit() {
  settings::MutableValues() = settings::SettingsValues();
  ui::SetColourScheme(ui::kLightGrayScheme);
  settings::SettingsStartup();
  Seen seen{settings::Values(), settings::SchemeName(ui::Colours()), platform::Font8x8(),
            settings::SettingsFileLines()};
  settings::SettingsExit();
  return seen;
}

void RequireWithinCapacities(const settings::SettingsValues& v) {
  Require(v.sort <= 3, "SORT out of range");
  Require(v.textExt.size() <= 8, "TEXTEXT longer than 8: " + v.textExt);
  Require(v.printer.size() <= 4, "PRINTER longer than 4: " + v.printer);
  Require(v.quibDir.size() <= support::kPathCapacity, "QUIBDIR too long: " + v.quibDir);
  Require(v.extractDir.size() <= support::kPathCapacity, "EXTRACTDIR too long: " + v.extractDir);
  Require(v.fileName == "C:\\WORK\\READER.INI", "the settings file moved: " + v.fileName);
  Require(v.textExt.find_first_of("*.") == std::string::npos, "TEXTEXT kept '*' or '.'");
}

// The text extension as a written line gives it back: start-up's removal of '*' and '.' can
// leave it empty, which a settings file cannot say (an empty value keeps the default), and a
// value cut to 8 characters can end in blanks, which reading trims.
std::string TextExtAfterRoundTrip(const std::string& textExt) {
  const std::string trimmed = support::TrimTrail(textExt);
  return trimmed.empty() ? "PAS" : trimmed;
}

// A directory is written with a trailing backslash, which a directory that fills the path text
// has no room for once read back.
std::string DirectoryAfterRoundTrip(const std::string& dir) {
  return support::EnsureTrailingBackslash(dir).substr(0, support::kPathCapacity);
}

void RequireSameAfterRoundTrip(const Seen& first, const Seen& second) {
  const settings::SettingsValues &a = first.values, &b = second.values;
  Require(a.sort == b.sort, "SORT did not come back");
  Require(TextExtAfterRoundTrip(a.textExt) == b.textExt, "TEXTEXT did not come back: " + a.textExt);
  Require(a.printer == b.printer, "PRINTER did not come back");
  Require(DirectoryAfterRoundTrip(a.quibDir) == b.quibDir,
          "QUIBDIR did not come back: " + a.quibDir + " / " + b.quibDir);
  Require(DirectoryAfterRoundTrip(a.extractDir) == b.extractDir,
          "EXTRACTDIR did not come back: " + a.extractDir + " / " + b.extractDir);
  Require(a.quibAdds == b.quibAdds && a.showStats == b.showStats, "a flag did not come back");
  Require(first.scheme == second.scheme, "COLOR did not come back");
  Require(first.font8x8 == second.font8x8, "43/50 did not come back");
}

void RequireWritten(const Seen& seen) {
  std::string expected;
  for (const std::string& line : seen.lines)
    expected += line + "\r\n";
  Require(seen.lines.size() == 9, "not nine lines");
  Require(fuzzkit::ReadFile(g_work / "READER.INI") == expected, "the written file differs");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path drive = fuzzkit::MakePrivateDrive("settings");
  g_work = drive / "WORK";
  fs::create_directories(g_work / "SUB");
  fs::create_directories(drive / "TOPICS");
  unsetenv("QUIB");
  setenv("PATH", "", 1);
  platform::StartScreen(platform::PresenterKind::Headless, 25);
  support::StartStrings();
  ui::StartScreenWriter();
  settings::StartEnvironment();
  if (!settings::ReadRule()) fuzzkit::Fail("the target's own path must hold READ");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::InDirectory in(g_work);
  fuzzkit::WriteFile(g_work / "READER.INI",
                     std::string_view(reinterpret_cast<const char*>(data), size));
  const Seen first = StartAndExit();
  RequireWithinCapacities(first.values);
  RequireWritten(first);
  const Seen second = StartAndExit();
  RequireWithinCapacities(second.values);
  RequireWritten(second);
  RequireSameAfterRoundTrip(first, second);
  return 0;
}
